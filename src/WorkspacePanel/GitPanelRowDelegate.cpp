// The source-control list's rows as the list holds and draws them: the model over the rows built
// from the store's state, and the delegate that paints each kind of row and says what a point hits.

#include "WorkspacePanel/GitPanelView.h"

#include "FileSystemDomain/FileNameDisplay.h"
#include "WorkspacePanel/WorkspacePanelPaint.h"

#include <QPainter>
#include <QPainterPath>
#include <QThreadPool>

#include <memory>
#include <utility>

namespace kestrova {

namespace {

// A check box drawn by the list: a rounded square, filled with the accent colour and ticked when on.
void paintCheckBox(QPainter* painter, const QRect& rect, bool checked, const QWidget* widget)
{
    // The painter is saved and restored here because callers go on drawing with it and must not
    // inherit the antialiasing, pen or font set up for the box.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the centre of the 1-wide outline on pixel centres, so its straight
    // edges stay sharp instead of spreading over two pixels.
    const QRectF box = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, 3.5, 3.5);
    if (checked) {
        painter->fillPath(path, WorkspacePanelPaint::accent());
        QPen pen(Qt::white, 1.8);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter->setPen(pen);
        // The tick is given as fractions of the box: it starts left of centre, dips to its low
        // point at 0.43 across and 0.7 down, then rises to the right. It therefore follows the box
        // if checkBoxSide changes, while the pen width of 1.8 does not.
        const QPointF points[] = {{box.left() + box.width() * 0.25, box.top() + box.height() * 0.52},
                                  {box.left() + box.width() * 0.43, box.top() + box.height() * 0.7},
                                  {box.left() + box.width() * 0.76, box.top() + box.height() * 0.32}};
        painter->drawPolyline(points, 3);
    } else {
        painter->fillPath(path, WorkspacePanelPaint::background(widget));
        painter->setPen(QPen(WorkspacePanelPaint::primary(widget, 0.35), 1));
        painter->drawPath(path);
    }
    painter->restore();
}

void paintChevron(QPainter* painter, bool collapsed, const QRect& frame, const QWidget* widget)
{
    WorkspacePanelPaint::paintSymbol(*painter, collapsed ? QStringLiteral("chevron.right") : QStringLiteral("chevron.down"),
                                     QRectF(frame), 9, WorkspacePanelPaint::secondary(widget));
}

// A name over a smaller line of detail, both cut to the width, centred as a pair in `area`.
void paintNameOverDetail(QPainter* painter, const QRect& area, QFont::Weight nameWeight, const QString& name,
                         const QString& detail, const QWidget* widget)
{
    const QFont nameFont = WorkspacePanelPaint::font(12, nameWeight);
    const QFont detailFont = WorkspacePanelPaint::font(10);
    const int nameHeight = QFontMetrics(nameFont).height();
    const int detailHeight = QFontMetrics(detailFont).height();
    // Centres both lines and the 1 pixel between them as one block. In an area 40 high with lines
    // of 15 and 12, the top is (40 - 15 - 1 - 12) / 2 = 6 below the area's top.
    const int top = area.top() + (area.height() - nameHeight - 1 - detailHeight) / 2;
    painter->setFont(nameFont);
    painter->setPen(WorkspacePanelPaint::primary(widget));
    painter->drawText(QRect(area.left(), top, area.width(), nameHeight), Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(nameFont).elidedText(name, Qt::ElideRight, area.width()));
    painter->setFont(detailFont);
    painter->setPen(WorkspacePanelPaint::secondary(widget));
    painter->drawText(QRect(area.left(), top + nameHeight + 1, area.width(), detailHeight), Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(detailFont).elidedText(detail, Qt::ElideRight, area.width()));
}

} // namespace

// Replaces every row inside a model reset, so attached views drop their old indexes. Whatever must
// outlast a rebuild, such as a selection or a scroll position, cannot be kept as a model index.
void GitPanelListModel::setRows(QList<GitPanelRow> rows)
{
    beginResetModel();
    // Tens of thousands of rows are let go on a pool thread rather than between two keys typed.
    constexpr qsizetype kRowsReleasedElsewhere = 2000;
    if (m_rows.size() > kRowsReleasedElsewhere) {
        // Taking the old rows out leaves m_rows empty, so the assignment below has nothing left to
        // destroy on this thread. The task clears the list itself rather than relying on the last
        // shared_ptr, because that last owner could be the local one here. The limit is exclusive:
        // 2000 rows are still freed in place, 2001 go to the pool.
        auto released = std::make_shared<QList<GitPanelRow>>(std::exchange(m_rows, {}));
        QThreadPool::globalInstance()->start([released]() mutable { released->clear(); });
    }
    m_rows = std::move(rows);
    // Maps each repository to the row of its commit box. Row numbers shift with every rebuild, so
    // the map is refilled inside the same reset and holds only for the rows set with it.
    m_commitBoxRows.clear();
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).kind == GitPanelRow::Kind::commitBox && m_rows.at(i).repository) {
            m_commitBoxRows.insert(*m_rows.at(i).repository, i);
        }
    }
    endResetModel();
}

int GitPanelListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: only the invalid root index has children. Returning the count for a valid
    // parent as well would describe an endless tree.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant GitPanelListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size()) {
        return {};
    }
    const GitPanelRow& row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        // File rows are built without a title, so their text comes from the resource's path. The
        // delegate reads rows() directly and does not go through this role.
        return row.kind == GitPanelRow::Kind::resource ? fileNameDisplay::visibleText(row.resource.path) : row.title;
    case Qt::ToolTipRole:
        return row.kind == GitPanelRow::Kind::resource ? QVariant(fileNameDisplay::visibleText(row.resource.path)) : QVariant();
    default:
        return {};
    }
}

// The store may be null, in which case no row is painted as selected. An empty commitBoxHeight
// function is accepted too and gives commit boxes no height.
GitPanelRowDelegate::GitPanelRowDelegate(const GitPanelStore* store,
                                         std::function<int(const GitRepositoryID&)> commitBoxHeight, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_store(store)
    , m_commitBoxHeight(std::move(commitBoxHeight))
{
}

QSize GitPanelRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    // The cast holds only while the view shows GitPanelListModel directly. With a proxy model in
    // between, index.model() would be another type and both this and the same cast in paint would
    // be invalid.
    const auto* model = static_cast<const GitPanelListModel*>(index.model());
    const GitPanelRow& row = model->rows().at(index.row());
    int height = 0;
    switch (row.kind) {
    case GitPanelRow::Kind::repositoryHeader:
        height = repositoryHeaderHeight;
        break;
    case GitPanelRow::Kind::groupHeader:
        height = groupHeaderHeight;
        break;
    case GitPanelRow::Kind::resource:
    case GitPanelRow::Kind::moreFiles:
        // The gap between file rows is part of the row's own height, at its bottom. Painting and
        // hit testing therefore measure against resourceRowHeight and not against the full
        // rectangle.
        height = resourceRowHeight + resourceRowSpacing;
        break;
    case GitPanelRow::Kind::commitBox:
        // paint draws nothing for a commit box, so its height cannot be derived from anything here
        // and is asked for by repository.
        height = row.repository && m_commitBoxHeight ? m_commitBoxHeight(*row.repository) : 0;
        break;
    }
    // The last row of a section is one pixel taller to hold the divider that paint draws along its
    // bottom edge.
    return QSize(0, height + (row.endsSection ? 1 : 0));
}

// Both the painters and hitTest take the box's place from here, so what is drawn and what reacts
// to a click stay together. Kinds without a box get a null rectangle.
QRect GitPanelRowDelegate::checkBoxRect(const GitPanelRow& row, const QRect& rect)
{
    switch (row.kind) {
    case GitPanelRow::Kind::groupHeader: {
        // After the 12-wide chevron and 6 of spacing, centred in the header below its top padding.
        const int top = rect.top() + 4 + (groupHeaderHeight - 4 - checkBoxSide) / 2;
        return QRect(rect.left() + horizontalPadding + 12 + 6, top, checkBoxSide, checkBoxSide);
    }
    case GitPanelRow::Kind::resource: {
        // Centred in resourceRowHeight, since centring in the whole rectangle would push the box
        // down by half the spacing.
        const int top = rect.top() + (resourceRowHeight - checkBoxSide) / 2;
        return QRect(rect.left() + horizontalPadding, top, checkBoxSide, checkBoxSide);
    }
    case GitPanelRow::Kind::repositoryHeader:
    case GitPanelRow::Kind::commitBox:
    case GitPanelRow::Kind::moreFiles:
        break;
    }
    return {};
}

QRect GitPanelRowDelegate::diffButtonRect(const QRect& rect)
{
    // QRect::right() is the last pixel inside, hence the + 1. For a row covering 0 to 299 and a
    // padding of 10, the left edge is 299 - 10 - 18 + 1 = 272, so the button covers 272 to 289 and
    // exactly 10 pixels remain.
    return QRect(rect.right() - horizontalPadding - 18 + 1, rect.top() + (resourceRowHeight - 18) / 2, 18, 18);
}

// Takes the row's full rectangle and a point in the same coordinates. The small targets are tested
// before falling back to the row itself, as they lie inside it and would otherwise never be
// reported.
GitPanelRowDelegate::Part GitPanelRowDelegate::hitTest(const GitPanelRow& row, const QRect& rect, const QPoint& point)
{
    if (!rect.contains(point)) {
        return Part::none;
    }
    switch (row.kind) {
    case GitPanelRow::Kind::repositoryHeader:
        return Part::row;
    case GitPanelRow::Kind::groupHeader:
        // A little slack around the small box.
        return checkBoxRect(row, rect).adjusted(-3, -3, 3, 3).contains(point) ? Part::checkBox : Part::row;
    case GitPanelRow::Kind::resource:
        // The spacing below a file row belongs to its rectangle but not to its visible part, so a
        // point there hits nothing rather than the file above.
        if (point.y() >= rect.top() + resourceRowHeight) {
            return Part::none;
        }
        if (checkBoxRect(row, rect).adjusted(-3, -3, 3, 3).contains(point)) {
            return Part::checkBox;
        }
        if (diffButtonRect(rect).contains(point)) {
            return Part::diffButton;
        }
        return Part::row;
    // The delegate offers nothing to click on these rows: the "more" row only informs.
    case GitPanelRow::Kind::commitBox:
    case GitPanelRow::Kind::moreFiles:
        break;
    }
    return Part::none;
}

void GitPanelRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = static_cast<const GitPanelListModel*>(index.model());
    // An index beyond the rows now held is skipped, because at() below requires a valid position.
    if (index.row() >= model->rows().size()) {
        return;
    }
    const GitPanelRow& row = model->rows().at(index.row());
    const QWidget* widget = option.widget;
    painter->save();
    switch (row.kind) {
    case GitPanelRow::Kind::repositoryHeader:
        paintRepositoryHeader(painter, row, option.rect, widget);
        break;
    case GitPanelRow::Kind::groupHeader:
        paintGroupHeader(painter, row, option.rect, widget);
        break;
    case GitPanelRow::Kind::resource:
        paintResource(painter, row, option.rect, widget);
        break;
    case GitPanelRow::Kind::moreFiles: {
        // Starts at the same offset as the status letter in paintResource, so the note lines up
        // with the file rows above it. The width is held at 0 or more for very narrow lists.
        const QRect content(option.rect.left() + horizontalPadding + checkBoxSide + 8, option.rect.top(),
                            std::max(0, option.rect.width() - 2 * horizontalPadding - checkBoxSide - 8), resourceRowHeight);
        painter->setFont(WorkspacePanelPaint::monospaced(10));
        painter->setPen(WorkspacePanelPaint::secondary(widget));
        painter->drawText(content, Qt::AlignLeft | Qt::AlignVCenter, row.title);
        break;
    }
    case GitPanelRow::Kind::commitBox:
        break;
    }
    if (row.endsSection) {
        // Fills the lower half of the last pixel row. For a rectangle 30 high starting at 0,
        // bottom() is 29 and the band runs from 29.5 to 30, inside the extra pixel that sizeHint
        // added.
        painter->fillRect(QRectF(option.rect.left(), option.rect.bottom() + 0.5, option.rect.width(), 0.5),
                          WorkspacePanelPaint::primary(widget, 0.08));
    }
    painter->restore();
}

void GitPanelRowDelegate::paintRepositoryHeader(QPainter* painter, const GitPanelRow& row, const QRect& rect,
                                                const QWidget* widget) const
{
    // Uses the fixed header height, not the rectangle's, so that on a collapsed section the
    // selection tint stops above the divider pixel.
    const QRect header(rect.left(), rect.top(), rect.width(), repositoryHeaderHeight);
    if (m_store && row.repository && m_store->state().selectedRepositoryID == row.repository) {
        painter->fillRect(header, WorkspacePanelPaint::accent(0.14));
    }
    const QColor secondary = WorkspacePanelPaint::secondary(widget);
    int x = header.left() + horizontalPadding;
    paintChevron(painter, row.isCollapsed, QRect(x, header.top(), 12, header.height()), widget);
    x += 12 + 7;
    WorkspacePanelPaint::paintSymbol(*painter, QStringLiteral("checkmark.square"), QRectF(x, header.top(), 13, header.height()),
                                     11, secondary);
    x += 13 + 7;
    const QFont countFont = WorkspacePanelPaint::monospaced(10, QFont::DemiBold);
    const QString count = QString::number(row.count);
    // The count is measured first because it is pinned to the right edge and never shortened; the
    // name and branch get what is left.
    const int countWidth = QFontMetrics(countFont).horizontalAdvance(count);
    painter->setFont(countFont);
    painter->setPen(secondary);
    painter->drawText(QRect(header.right() - horizontalPadding - countWidth + 1, header.top(), countWidth, header.height()),
                      Qt::AlignRight | Qt::AlignVCenter, count);
    // For a header 300 wide starting at 0, a padding of 10 and a count 12 wide, x has reached 10 +
    // 19 + 20 = 49, which leaves 299 - 10 - 12 - 7 - 49 = 221 for the text. It is elided to that
    // width.
    const int textWidth = std::max(0, header.right() - horizontalPadding - countWidth - 7 - x);
    paintNameOverDetail(painter, QRect(x, header.top(), textWidth, header.height()), QFont::DemiBold, row.title,
                        row.detail, widget);
}

void GitPanelRowDelegate::paintGroupHeader(QPainter* painter, const GitPanelRow& row, const QRect& rect,
                                           const QWidget* widget) const
{
    const QRect content(rect.left(), rect.top() + 4, rect.width(), groupHeaderHeight - 4);
    int x = content.left() + horizontalPadding;
    paintChevron(painter, row.isCollapsed, QRect(x, content.top(), 12, content.height()), widget);
    // The group's box never shows ticked: it is an action on the whole group.
    paintCheckBox(painter, checkBoxRect(row, rect), false, widget);
    // Steps over the chevron and the box with the same 12 and 6 that checkBoxRect adds up, so a
    // change to one needs the same change in the other.
    x += 12 + 6 + checkBoxSide + 6;
    const QFont font = WorkspacePanelPaint::font(11, QFont::DemiBold);
    const QFontMetrics metrics(font);
    painter->setFont(font);
    painter->setPen(WorkspacePanelPaint::primary(widget));
    const int titleWidth = metrics.horizontalAdvance(row.title);
    // drawText clips to its rectangle, so one spare pixel is left for a last glyph that reaches
    // past its advance. The title is not elided; in a narrow list the count after it loses its
    // room first.
    painter->drawText(QRect(x, content.top(), titleWidth + 1, content.height()), Qt::AlignLeft | Qt::AlignVCenter, row.title);
    x += titleWidth + 6;
    painter->setPen(WorkspacePanelPaint::secondary(widget));
    painter->drawText(QRect(x, content.top(), std::max(0, content.right() - x), content.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, QString::number(row.count));
}

void GitPanelRowDelegate::paintResource(QPainter* painter, const GitPanelRow& row, const QRect& rect,
                                        const QWidget* widget) const
{
    const QRect content(rect.left(), rect.top(), rect.width(), resourceRowHeight);
    // The repository is passed along with the resource because the same path can occur in several
    // repositories of a workspace.
    if (m_store && m_store->isSelected(row.resource, row.repository)) {
        painter->fillRect(content, WorkspacePanelPaint::accent(0.28));
    }
    const QColor secondary = WorkspacePanelPaint::secondary(widget);
    // The tick is derived from the row's mode and not stored. Only rows of the staged group are
    // built with the unstage mode, so a ticked box means the file is staged.
    paintCheckBox(painter, checkBoxRect(row, rect), row.mode == GitSectionMode::unstage, widget);
    int x = content.left() + horizontalPadding + checkBoxSide + 8;
    painter->setFont(WorkspacePanelPaint::monospaced(10, QFont::Bold));
    painter->setPen(WorkspacePanelPaint::statusColor(row.resource.status, widget));
    painter->drawText(QRect(x, content.top(), 16, content.height()), Qt::AlignCenter, badge(row.resource.status));
    x += 16 + 8;

    const QRect diffButton = diffButtonRect(rect);
    WorkspacePanelPaint::paintSymbol(*painter, QStringLiteral("arrow.left.and.right"), QRectF(diffButton), 10, secondary);
    // From here the right side is laid out leftwards: button, then counts, then whatever remains
    // for the name. A file without counts takes no room for them, so its name may run up to 8
    // pixels before the button.
    int right = diffButton.left() - 8;
    const QString counts = GitPanelRows::changeCounts(row.resource);
    if (!counts.isEmpty()) {
        const QFont countsFont = WorkspacePanelPaint::monospaced(10);
        const int countsWidth = QFontMetrics(countsFont).horizontalAdvance(counts);
        painter->setFont(countsFont);
        painter->setPen(secondary);
        painter->drawText(QRect(right - countsWidth, content.top(), countsWidth + 1, content.height()),
                          Qt::AlignRight | Qt::AlignVCenter, counts);
        right -= countsWidth + 8;
    }
    const int textWidth = std::max(0, right - x);
    paintNameOverDetail(painter, QRect(x, content.top(), textWidth, content.height()), QFont::Medium,
                        fileNameDisplay::visibleText(GitPanelRows::fileName(row.resource.path)),
                        fileNameDisplay::visibleText(row.resource.path), widget);
}

} // namespace kestrova
