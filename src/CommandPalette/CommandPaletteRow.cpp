/*
 * Feeds the palette's results to a list view and paints them. The model keeps the ranked entries
 * and the highlighted position but reports only part of the rows, growing that part as the list
 * scrolls or the highlight moves on. The delegate reads the entries straight from this model, so
 * it works with no other model type. Its size hint and its painting both rest on the same height
 * function, and the layout in paintRow must stay in step with it.
 */
#include "CommandPalette/CommandPaletteRow.h"

#include "CommandPalette/CommandPalettePaint.h"
#include "FileSystemDomain/FileNameDisplay.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace kestrova {

namespace {

// One-line texts, never clipped to their line (low descenders stay whole).
constexpr int kLeadingText = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip;
constexpr int kTrailingText = Qt::AlignRight | Qt::AlignVCenter | Qt::TextDontClip;
constexpr int kTitlePixelSize = 12;
constexpr int kSubtitlePixelSize = 10;
constexpr int kDetailPixelSize = 10;
constexpr int kLineSpacing = 3;
constexpr int kMinimumSlack = 8;
constexpr double kIconRadius = 6;
constexpr int kSymbolPixelSize = 13;
constexpr double kBadgePadding = 5;

QFont titleFont(bool isSelected)
{
    return CommandPalettePaint::font(kTitlePixelSize, isSelected ? QFont::DemiBold : QFont::Medium);
}

QFont subtitleFont()
{
    return CommandPalettePaint::font(kSubtitlePixelSize);
}

QFont detailFont()
{
    return CommandPalettePaint::font(kDetailPixelSize, QFont::Medium);
}

// Line heights, measured once: sizeHint runs for every row of a long list.
int titleLineHeight()
{
    // The taller of the two weights counts, so a row keeps its height when it gains or loses the
    // highlight.
    static const int height = std::max(QFontMetrics(titleFont(false)).height(), QFontMetrics(titleFont(true)).height());
    return height;
}

int subtitleLineHeight()
{
    static const int height = QFontMetrics(subtitleFont()).height();
    return height;
}

QColor withOpacity(QColor color, double opacity)
{
    // Scales the alpha the colour already has: an opaque colour at 0.24 ends at 0.24, a
    // half-transparent one at 0.12.
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

} // namespace

void CommandPaletteResultModel::setEntries(const CommandPaletteRankedItems& items, qint64 selectedIndex)
{
    constexpr qsizetype kComparedRows = 1000;
    // The size is tested before the comparison, so a long list that is not shared is never read
    // entry by entry.
    const bool same = items.isSharedWith(m_items) || (items.size() <= kComparedRows && items == m_items);
    if (!same) {
        beginResetModel();
        m_items = items;
        // Set within the reset, so a view that reads the model again when the reset ends finds the
        // new highlight with the new entries.
        m_selectedIndex = selectedIndex;
        m_shownRows = int(std::min<qint64>(m_items.size(), rowBatch));
        endResetModel();
        // Runs after the reset has ended, because an insertion may not be nested in one. With 1000
        // entries and position 700 highlighted, the reset gives 512 rows and this adds rows 512 to
        // 700.
        showRowsThrough(selectedIndex);
        return;
    }
    if (selectedIndex == m_selectedIndex) {
        return;
    }
    // The row must exist before its change is announced below.
    showRowsThrough(selectedIndex);
    const qint64 previous = std::exchange(m_selectedIndex, selectedIndex);
    for (const qint64 row : {previous, selectedIndex}) {
        // Either position may lie outside the rows given, for example a highlight past the
        // entries; there is no row to repaint then.
        if (row >= 0 && row < m_shownRows) {
            emit dataChanged(index(int(row)), index(int(row)), {SelectedRole});
        }
    }
}

void CommandPaletteResultModel::showRowsThrough(qint64 row)
{
    // A highlight past the entries highlights nothing and needs no rows.
    if (row < 0 || row >= m_items.size()) {
        return;
    }
    // A count, not a position: showing row 700 takes 701 rows.
    const int target = int(row + 1);
    if (target <= m_shownRows) {
        return;
    }
    // Both ends are inclusive. The row count may change only between the begin and end calls,
    // since views rely on the old count until then.
    beginInsertRows({}, m_shownRows, target - 1);
    m_shownRows = target;
    endInsertRows();
}

bool CommandPaletteResultModel::canFetchMore(const QModelIndex& parent) const
{
    // The list is flat, so a valid parent, meaning a row, has nothing to fetch.
    return !parent.isValid() && m_shownRows < m_items.size();
}

void CommandPaletteResultModel::fetchMore(const QModelIndex& parent)
{
    if (!parent.isValid()) {
        // Adds one batch, cut off at the last entry. With 1200 entries and 512 rows shown it goes
        // through row 1023, and the next call through row 1199. Without entries the target is -1,
        // which showRowsThrough ignores.
        showRowsThrough(std::min<qint64>(m_items.size() - 1, qint64(m_shownRows) + rowBatch - 1));
    }
}

int CommandPaletteResultModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_shownRows;
}

QVariant CommandPaletteResultModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size()) {
        return {};
    }
    const CommandPaletteItem& item = m_items.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return item.title;
    case Qt::ToolTipRole:
        return fileNameDisplay::visibleText(item.subtitle.value_or(item.title));
    case SelectedRole:
        return index.row() == m_selectedIndex;
    default:
        return {};
    }
}

int CommandPaletteRow::height(const CommandPaletteItem& item)
{
    // The taller of icon and text decides. With line heights of 15 and 12, a subtitle makes the
    // text 15 + 3 + 12 = 30 and the row 40; without one the icon's 28 wins and the row is 38.
    int text = titleLineHeight();
    if (item.subtitle) {
        text += kLineSpacing + subtitleLineHeight();
    }
    return std::max(iconSide, text) + 2 * verticalPadding;
}

QString CommandPaletteRow::returnBadgeText()
{
    return QCoreApplication::translate("CommandPaletteRow", "↵");
}

void CommandPaletteRow::paintRow(QPainter& painter, const QRect& rowRect, const CommandPaletteItem& item,
                                 bool isSelected, const QWidget* widget)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF row(rowRect);
    if (isSelected) {
        // The border lies inside the shape.
        painter.setPen(QPen(CommandPalettePaint::selectionStroke(), 1));
        painter.setBrush(CommandPalettePaint::selectionFill());
        // A pen 1 wide straddles its path, so the path is moved in by half of that. The radius
        // shrinks by the same half, which leaves the outer edge at the full corner radius.
        painter.drawRoundedRect(row.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5, cornerRadius - 0.5);
    }

    const double middle = row.center().y();
    double left = row.left() + horizontalPadding;
    double right = row.right() + 1 - horizontalPadding;

    // The icon tile.
    const QColor kind = CommandPalettePaint::kindColor(item.kind, widget);
    const QRectF tile(left, middle - iconSide / 2.0, iconSide, iconSide);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(kind, isSelected ? 0.24 : 0.14));
    painter.drawRoundedRect(tile, kIconRadius, kIconRadius);
    CommandPalettePaint::paintSymbol(painter, item.systemImage, tile, kSymbolPixelSize, kind);
    // From here on `left` and `right` bound the room still free; each element placed moves its
    // side inwards. In a row starting at 0 the tile spans 8 to 36 and the text begins at 45.
    left = tile.right() + elementSpacing;

    // From the trailing end: the badge, then the detail.
    if (isSelected) {
        const QString badge = returnBadgeText();
        const QSizeF size = CommandPalettePaint::capsuleSize(badge, kBadgePadding);
        CommandPalettePaint::paintCapsule(painter, right - size.width(), middle, badge, kBadgePadding, widget);
        right -= size.width() + elementSpacing;
    }
    if (item.detail) {
        const QFont font = detailFont();
        const QFontMetricsF metrics(font);
        const QString detail = fileNameDisplay::visibleText(*item.detail);
        // The detail yields to the title when the row is short of room, but keeps a little.
        const double room = std::max(0.0, right - left - kMinimumSlack);
        // The detail takes its own width plus 1, up to a limit: all but 120 of the room, or half
        // of it if that is more. A room of 300 allows 180, one of 200 allows 100; the two rules
        // meet at 240.
        const double width = std::min(metrics.horizontalAdvance(detail) + 1, std::max(room / 2, room - 120));
        const QString text = metrics.elidedText(detail, Qt::ElideRight, width);
        painter.setFont(font);
        painter.setPen(CommandPalettePaint::tertiaryText(widget));
        painter.drawText(QRectF(right - width, row.top(), width, row.height()), kTrailingText, text);
        right -= width;
    }
    // The slack already left out of the detail's room, so the title gets exactly what the detail
    // did not take. It is kept free without a detail too.
    right -= kMinimumSlack;

    // The text column.
    const double width = std::max(0.0, right - left);
    const int titleHeight = titleLineHeight();
    // Adds up the same parts as height(), so a change to the text lines has to be made in both.
    const int columnHeight = titleHeight + (item.subtitle ? kLineSpacing + subtitleLineHeight() : 0);
    double top = middle - columnHeight / 2.0;
    const QFont title = titleFont(isSelected);
    painter.setFont(title);
    painter.setPen(CommandPalettePaint::primaryText(widget));
    painter.drawText(QRectF(left, top, width, titleHeight), kLeadingText,
                     QFontMetricsF(title).elidedText(fileNameDisplay::visibleText(item.title), Qt::ElideRight, width));
    if (item.subtitle) {
        top += titleHeight + kLineSpacing;
        const QFont subtitle = subtitleFont();
        painter.setFont(subtitle);
        painter.setPen(CommandPalettePaint::secondaryText(widget));
        painter.drawText(QRectF(left, top, width, subtitleLineHeight()), kLeadingText,
                         QFontMetricsF(subtitle).elidedText(fileNameDisplay::visibleText(*item.subtitle), Qt::ElideRight,
                                                            width));
    }
    painter.restore();
}

void CommandPaletteRow::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // An invalid index has no model, so the cast covers that case as well as a foreign model.
    const auto* model = qobject_cast<const CommandPaletteResultModel*>(index.model());
    if (!model || index.row() >= model->items().size()) {
        return;
    }
    const CommandPaletteItem& item = model->items().at(index.row());
    // The list's rectangle includes the spacing that sizeHint adds. Cutting it to the row's own
    // height leaves that gap unpainted below the row.
    const QRect rowRect(option.rect.left(), option.rect.top(), option.rect.width(), height(item));
    // The highlight comes from the model, not from the list's own selection state in `option`.
    paintRow(*painter, rowRect, item, index.data(CommandPaletteResultModel::SelectedRole).toBool(), option.widget);
}

QSize CommandPaletteRow::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const CommandPaletteResultModel*>(index.model());
    if (!model || index.row() >= model->items().size()) {
        return QSize(0, 0);
    }
    // When every row has the height of the first, the first answers: the list asks for one sample
    // row (its last), which would otherwise have a long result sorted in full.
    const int row = model->items().rowsShareShape() ? 0 : index.row();
    // Row 0 exists here, since the check above has found an index below the number of entries.
    return QSize(0, height(model->items().at(row)) + spacing);
}

} // namespace kestrova
