/*
 * Lays out and paints one row of the file tree, builds its context menu, and runs the text field
 * used to name an item. Painting starts in paint(), which takes the row's state from the model,
 * cuts the gap off the slot and hands over to paintRow(). Horizontal positions come from
 * leadingPadding() and nameRect(), so the painted parts and anything placed over the name agree.
 * Badges are painted before the name, because the name gets only the width they leave. The name
 * field keeps no draft of its own: it reports edits, commit and cancel through the callbacks in
 * Actions.
 */
#include "WorkspacePanel/FileTreeItemRow.h"

#include "FileSystemDomain/FileNameDisplay.h"
#include "Shell/ShellTheme.h"
#include "WorkspacePanel/FileTreeRowModel.h"
#include "WorkspacePanel/WorkspacePanelPaint.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>

namespace kestrova {

namespace {

// The inline field sets its own font to size 12 as well, so the text keeps its size when naming
// starts; change both together.
constexpr int kNamePixelSize = 12;
constexpr int kBadgePixelSize = 10;
constexpr int kBadgeSpacing = 4;
constexpr double kDropCornerRadius = 5;

// The folder icons' blue, for the dark and the light scheme.
const ShellThemeColor& folderBlue()
{
    static const ShellThemeColor color = ShellThemeColor::fromRgb(0x0A84FF, 0x007AFF);
    return color;
}

// Multiplies the alpha the colour already has instead of replacing it: a colour at 0.5 with
// opacity 0.16 ends at 0.08.
QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

// Mixes each channel, alpha included, in a straight line: 0 gives `from`, 1 gives `to`, and alphas
// 0.12 and 0.16 meet at 0.14 halfway. Progress is not limited here, so the caller must keep it
// within 0 to 1.
QColor blend(const QColor& from, const QColor& to, double progress)
{
    const auto mix = [progress](float a, float b) { return float(a + (b - a) * progress); };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()), mix(from.blueF(), to.blueF()),
                            mix(from.alphaF(), to.alphaF()));
}

QColor gitBadgeColor(GitChangeStatus status, const QWidget* widget)
{
    // Renames and copies share the folder blue; the other statuses leave the switch and take the
    // panel's status colour. Each one is listed without a default, so a compiler that checks
    // switches can point here when a status is added.
    switch (status) {
    case GitChangeStatus::renamed:
    case GitChangeStatus::copied:
        return folderBlue().resolve(widget);
    case GitChangeStatus::added:
    case GitChangeStatus::untracked:
    case GitChangeStatus::deleted:
    case GitChangeStatus::conflict:
    case GitChangeStatus::modified:
    case GitChangeStatus::typeChanged:
    case GitChangeStatus::ignored:
        break;
    }
    return WorkspacePanelPaint::statusColor(status, widget);
}

// Paints a symbol, then text, from the trailing edge leftwards; answers the left edge reached.
double paintBadge(QPainter& painter, double right, double middle, const QString& symbol, const QString& text,
                  const QFont& font, const QColor& color)
{
    const QFontMetricsF metrics(font);
    const double textWidth = metrics.horizontalAdvance(text);
    const double textLeft = right - textWidth;
    painter.setFont(font);
    painter.setPen(color);
    // The text starts exactly at textLeft, and the extra pixel of width is slack on the right for
    // rounding.
    painter.drawText(QRectF(textLeft, middle - metrics.height() / 2, textWidth + 1, metrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text);
    if (symbol.isEmpty()) {
        return textLeft;
    }
    // With right at 200 and text 50 wide, the text starts at 150, the symbol spans 136 to 146, and
    // 136 is returned as the new limit for whatever comes next.
    const QRectF placed(textLeft - kBadgeSpacing - kBadgePixelSize, middle - kBadgePixelSize / 2.0, kBadgePixelSize,
                        kBadgePixelSize);
    WorkspacePanelPaint::paintSymbol(painter, symbol, placed, kBadgePixelSize, color);
    return placed.left();
}

} // namespace

FileTreeItemRow::FileTreeItemRow(QObject* parent) : QStyledItemDelegate(parent) { }

int FileTreeItemRow::leadingPadding(qint64 depth, int rowWidth)
{
    // The most padding that still leaves the minimum name width. In a row 200 wide this is 88:
    // depth 5 asks for 78 and gets it, depth 6 asks for 92 and gets 88. In a row 100 wide it is
    // negative, so the padding stays at leadingInset and the name gets less than its minimum.
    const int widest = rowWidth - trailingInset - minimumNameWidth - chevronWidth - iconWidth - 2 * elementSpacing;
    return std::min(leadingPadding(depth), std::max(leadingInset, widest));
}

QRect FileTreeItemRow::nameRect(const QRect& rowRect, qint64 depth)
{
    const int left = rowRect.left() + leadingPadding(depth, rowRect.width()) + chevronWidth + elementSpacing + iconWidth + elementSpacing;
    // QRect::right() is the last pixel inside, not the edge after it. For a row from 0 to 199 at
    // depth 0 the name runs from 48 to 191, which is 144 pixels. The max below keeps the rectangle
    // at least one pixel wide when the row is too narrow.
    const int right = rowRect.right() - trailingInset;
    return QRect(QPoint(left, rowRect.top()), QPoint(std::max(left, right), rowRect.bottom()));
}

QString FileTreeItemRow::chevronSymbol(const FileTreeItemRowState& row)
{
    // A file also answers the closed chevron, but paintRow() asks for the symbol only on folders.
    return row.isFolder() && row.isExpanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right");
}

QString FileTreeItemRow::iconSymbol(const FileTreeItemRowState& row)
{
    if (!row.isFolder()) {
        return QStringLiteral("doc.text");
    }
    return row.isExpanded ? QStringLiteral("folder.fill") : QStringLiteral("folder");
}

QString FileTreeItemRow::dropBadgeText(const WorkspacePanelDropPreviewState& preview)
{
    if (preview.isValid) {
        const std::size_t count = preview.draggedIDs.size();
        return count == 1 ? QStringLiteral("Move here") : QStringLiteral("Move %1 here").arg(count);
    }
    return preview.reason.value_or(QStringLiteral("Cannot move"));
}

QString FileTreeItemRow::dropBadgeSymbol(const WorkspacePanelDropPreviewState& preview)
{
    return preview.isValid ? QStringLiteral("arrow.turn.down.right") : QStringLiteral("nosign");
}

QMenu* FileTreeItemRow::makeContextMenu(const FileTreeItemRowState& row, const Actions& actions, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    const auto add = [menu](const QString& text, const std::function<void()>& action, bool enabled = true) {
        QAction* item = menu->addAction(text);
        item->setEnabled(enabled);
        // The callback is copied into the connection, so the menu keeps working after `actions` is
        // gone. An unset callback leaves its item enabled but without effect.
        QObject::connect(item, &QAction::triggered, menu, [action] {
            if (action) {
                action();
            }
        });
        return item;
    };
    add(QStringLiteral("New File"), actions.onCreateFile);
    add(QStringLiteral("New Folder"), actions.onCreateFolder);
    menu->addSeparator();
    // A workspace folder is the terminal's own folder: renaming or deleting it would pull the folder
    // out from under the shell.
    add(QStringLiteral("Rename"), actions.onRename, !row.isRoot());
    add(QStringLiteral("Delete"), actions.onDelete, !row.isRoot());
    menu->addSeparator();
    add(QStringLiteral("Reveal in File Manager"), actions.onReveal);
    if (row.isFolder()) {
        add(QStringLiteral("Open in Terminal"), actions.onOpenInTerminal);
    }
    add(QStringLiteral("Copy Path"), actions.onCopyPath);
    return menu;
}

void FileTreeItemRow::paintRow(QPainter& painter, const QRect& rowRect, const FileTreeItemRowState& row,
                               const QWidget* widget)
{
    // Notices return before the background code, so selection and drop tints do not apply to them.
    if (row.visibleItem.isNotice) {
        // No chevron, icon or badge: only the text, in the secondary colour, where names begin.
        painter.save();
        const QRect name = nameRect(rowRect, row.visibleItem.depth);
        const QFont font = WorkspacePanelPaint::font(kNamePixelSize);
        painter.setFont(font);
        painter.setPen(WorkspacePanelPaint::secondary(widget));
        const QRectF area(name.left(), rowRect.top(), name.width(), rowRect.height());
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         QFontMetrics(font).elidedText(row.visibleItem.item.name, Qt::ElideRight, int(area.width())));
        painter.restore();
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = WorkspacePanelPaint::accent();
    const QColor red = WorkspacePanelPaint::red();
    const QRectF area(rowRect);

    // Background and, on the drop target, the border.
    if (row.isEditing) {
        // The order of these branches is the priority: naming hides the drop look, and the drop
        // look hides the selection tint.
        painter.fillRect(area, withOpacity(accent, 0.15));
    } else if (row.isDropTarget()) {
        const bool valid = row.dropPreview->isValid;
        const auto fill = [&](bool allowed) { return withOpacity(allowed ? accent : red, allowed ? 0.16 : 0.12); };
        const auto line = [&](bool allowed) { return withOpacity(allowed ? accent : red, 0.72); };
        // A change of validity on the same row blends from the old look to the new one.
        const bool blending = row.dropPreviousValidity.has_value() && *row.dropPreviousValidity != valid;
        const double progress = std::clamp(row.dropTransition, 0.0, 1.0);
        // Validity has two values, so when the previous one differs, the old look is that of
        // `!valid`. A move that becomes allowed starts at red 0.12 and ends at accent 0.16.
        const QColor fillColor = blending ? blend(fill(!valid), fill(valid), progress) : fill(valid);
        const QColor lineColor = blending ? blend(line(!valid), line(valid), progress) : line(valid);
        QPainterPath shape;
        shape.addRoundedRect(area, kDropCornerRadius, kDropCornerRadius);
        painter.fillPath(shape, fillColor);
        QPen border(lineColor, 1);
        // Dashes cannot be mixed like colours, so they switch at the halfway point. For a move
        // that has just become allowed, the border stays dashed below 0.5 and is solid from there
        // on. Without blending, dashes simply mean a refused move.
        if (blending ? (progress < 0.5 ? valid : !valid) : !valid) {
            border.setDashPattern({3, 3});
        }
        painter.setPen(border);
        painter.setBrush(Qt::NoBrush);
        QPainterPath inside;
        // A one-pixel pen is centred on its path, so the path moves in by half a pixel to keep the
        // stroke inside the row. The radius shrinks by the same amount to stay parallel to the
        // fill's corners.
        inside.addRoundedRect(area.adjusted(0.5, 0.5, -0.5, -0.5), kDropCornerRadius - 0.5, kDropCornerRadius - 0.5);
        painter.drawPath(inside);
    } else if (row.isSelected) {
        painter.fillRect(area, withOpacity(accent, 0.18));
    }

    const double middle = area.center().y();
    double x = area.left() + leadingPadding(row.visibleItem.depth, rowRect.width());
    // The chevron keeps its width on files, unseen, so names line up.
    if (row.isFolder()) {
        WorkspacePanelPaint::paintSymbol(painter, chevronSymbol(row), QRectF(x, area.top(), chevronWidth, area.height()),
                                         9, WorkspacePanelPaint::secondary(widget));
    }
    x += chevronWidth + elementSpacing;
    const QColor iconColor = row.isFolder() ? folderBlue().resolve(widget) : WorkspacePanelPaint::secondary(widget);
    WorkspacePanelPaint::paintSymbol(painter, iconSymbol(row), QRectF(x, area.top(), iconWidth, area.height()), 14,
                                     iconColor);

    // The inline field has a transparent background, so a name painted here would show through
    // behind the text being typed. Badges are left out too, as the field may take the whole name
    // rectangle.
    if (!row.isEditing) {
        const QRect name = nameRect(rowRect, row.visibleItem.depth);
        // Turns the last pixel into the edge after it, which the badge arithmetic counts from.
        double right = name.right() + 1;
        // Badges from the trailing edge: the git badge last, the drop badge before it.
        if (const auto& decoration = row.visibleItem.item.gitDecoration) {
            // Each badge moves `right` to its own left edge less the spacing, so the next badge or
            // the name stops there.
            right = paintBadge(painter, right, middle, {}, decoration->badge,
                               WorkspacePanelPaint::monospaced(kBadgePixelSize, QFont::DemiBold),
                               gitBadgeColor(decoration->status, widget))
                - elementSpacing;
        }
        if (row.isDropTarget()) {
            const WorkspacePanelDropPreviewState& preview = *row.dropPreview;
            // A badge just shown fades in, sliding in from the trailing edge.
            const double shown = row.dropPreviousValidity ? 1.0 : std::clamp(row.dropTransition, 0.0, 1.0);
            // The saved state confines the opacity to this badge; otherwise the name painted below
            // would fade as well.
            painter.save();
            painter.setOpacity(shown);
            const double slide = (1.0 - shown) * 10;
            // The slide is added for painting and taken off the result again. At 0.4 shown, the
            // badge stands 6 pixels to the right, yet the name already gets its final width and
            // does not shift its ellipsis during the animation.
            right = paintBadge(painter, right + slide, middle, dropBadgeSymbol(preview), dropBadgeText(preview),
                               WorkspacePanelPaint::font(kBadgePixelSize, QFont::Medium), preview.isValid ? accent : red)
                - slide - elementSpacing;
            painter.restore();
        }
        const QFont font = WorkspacePanelPaint::font(kNamePixelSize);
        painter.setFont(font);
        painter.setPen(WorkspacePanelPaint::primary(widget));
        // Wide badges can reach past the start of the name; the width then becomes zero instead of
        // negative.
        const QRectF nameArea(name.left(), area.top(), std::max(0.0, right - name.left()), area.height());
        // The name is converted to its visible form before it is measured, so the width fits what
        // is drawn. Eliding in the middle keeps the end of the name, where the extension is.
        const QString text = QFontMetrics(font).elidedText(fileNameDisplay::visibleText(row.visibleItem.item.name), Qt::ElideMiddle,
                                                           int(nameArea.width()));
        painter.drawText(nameArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    }
    painter.restore();
}

void FileTreeItemRow::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const FileTreeItemRowState* row = FileTreeRowModel::stateAt(index);
    // An index without row state paints nothing at all, not even the default delegate look.
    if (!row) {
        return;
    }
    // The item's slot holds the row and, below it, the gap to the next row.
    const QRect rowRect(option.rect.left(), option.rect.top(), option.rect.width(), height);
    paintRow(*painter, rowRect, *row, option.widget);
}

QSize FileTreeItemRow::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // Each slot is 26 high, which paint() splits into 24 for the row and 2 for the gap. The width
    // is nominal, as painting uses the width of the rectangle it is given.
    return QSize(1, height + spacing);
}

FileTreeInlineNameField::FileTreeInlineNameField(WorkspacePanelItemID itemID, FileTreeItemRow::Actions actions,
                                                 QWidget* parent)
    : QLineEdit(parent)
    , m_itemID(std::move(itemID))
    , m_actions(std::move(actions))
{
    setFrame(false);
    setFont(WorkspacePanelPaint::font(12));
    setAttribute(Qt::WA_MacShowFocusRect, false);
    // A transparent base lets the row's editing tint show through the field.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    setPalette(palette);
    setAutoFillBackground(false);
    // textEdited fires for the user's edits but not for setText(), so a name set by syncName() is
    // not reported back as a new draft.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (m_actions.onDraftChange) {
            m_actions.onDraftChange(text);
        }
    });
    // The field takes focus a moment after it appears, when the list has settled around it.
    QTimer::singleShot(focusDelayMilliseconds, this, [this] {
        // The window's own focus widget, not a menu the command may have come from.
        if (QWidget* holder = window()->focusWidget(); holder != this && holder != nullptr) {
            m_keysBefore = holder;
        }
        setFocus(Qt::OtherFocusReason);
        selectAll();
    });
}

void FileTreeInlineNameField::syncName(const QString& name)
{
    // setText() moves the cursor to the end and clears the selection and undo history, so setting
    // an equal text would disturb someone typing in the middle of a name.
    if (text() != name) {
        setText(name);
    }
}

void FileTreeInlineNameField::commit()
{
    clearFocus();
    // The text is reported once more before the commit, so a receiver that commits its stored
    // draft has the final name.
    if (m_actions.onDraftChange) {
        m_actions.onDraftChange(text());
    }
    if (m_actions.onCommitDraft) {
        m_actions.onCommitDraft();
    }
}

void FileTreeInlineNameField::cancel()
{
    clearFocus();
    if (m_actions.onCancelDraft) {
        m_actions.onCancelDraft();
    }
}

bool FileTreeInlineNameField::event(QEvent* event)
{
    // Handled in event() because a key can arrive twice: first as ShortcutOverride, which asks
    // whether the widget wants it ahead of shortcuts, then as KeyPress.
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) {
        return QLineEdit::event(event);
    }
    auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        break;
    default:
        return QLineEdit::event(event);
    }
    if (event->type() == QEvent::ShortcutOverride) {
        // Plain and shifted keys are the field's, ahead of any shortcut of the window; with Control,
        // Alt or Meta the window's shortcuts keep them.
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
            return QLineEdit::event(event);
        }
        // Accepting the override makes Qt deliver the key as a normal KeyPress instead of firing a
        // matching shortcut; the work is done when that event arrives.
        event->accept();
        return true;
    }
    // Key_Return is the main key and Key_Enter the one on the keypad.
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        commit();
    } else if (key->key() == Qt::Key_Escape) {
        cancel();
    } else {
        QLineEdit::event(event);
    }
    // Handled or not by the line edit, the key stays here: the list behind must not act on it.
    event->accept();
    return true;
}

} // namespace kestrova
