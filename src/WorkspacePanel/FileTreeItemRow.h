#pragma once

#include "WorkspacePanelDomain/WorkspacePanelDropPreviewState.h"
#include "WorkspacePanelDomain/WorkspacePanelVisibleItem.h"

#include <QLineEdit>
#include <QPointer>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>

class QMenu;

namespace kestrova {

// What one row of the file tree shows: the item with its depth, whether it is selected, open or being
// named, and the panel's drop preview (whichever row it targets).
struct FileTreeItemRowState {
    WorkspacePanelVisibleItem visibleItem;
    bool isSelected = false;
    bool isExpanded = false;
    bool isEditing = false;
    std::optional<WorkspacePanelDropPreviewState> dropPreview;
    // How far the drop target's look has come since its last change, 0 to 1 (eased), and what its
    // validity was before, when only the validity changed (none for a target just entered).
    double dropTransition = 1.0;
    std::optional<bool> dropPreviousValidity;

    bool isFolder() const { return visibleItem.item.isFolder(); }
    // A workspace folder itself: the top of the tree.
    bool isRoot() const { return visibleItem.depth == 0 && !visibleItem.isInlineDraft; }
    bool isDropTarget() const { return dropPreview && dropPreview->destinationID == visibleItem.id(); }

    bool operator==(const FileTreeItemRowState&) const = default;
};

// One row of the file tree, painted by the list as a delegate: indented by depth × 14 + 8, 24 high,
// a chevron (invisible on files, so names line up), the icon, the name, then the drop badge on the
// drop target and the source-control badge. A selected row is tinted with the accent colour; the drop
// target gets a rounded tint and border, accent when the move is allowed, red and dashed when not.
// The row being named shows the inline field (FileTreeInlineNameField) over its name.
//
// The row holds no state: the file tree view gives it what to show and binds its actions.
class FileTreeItemRow : public QStyledItemDelegate {
    Q_OBJECT
public:
    // What the row's clicks, keys, menu items, drag and drop fire.
    struct Actions {
        std::function<void()> onSelect;
        std::function<void()> onActivate;
        std::function<void(const QString&)> onDraftChange;
        std::function<void()> onCommitDraft;
        std::function<void()> onCancelDraft;
        std::function<void()> onCreateFile;
        std::function<void()> onCreateFolder;
        std::function<void()> onRename;
        std::function<void()> onDelete;
        std::function<void()> onBeginDrag;
        std::function<void()> onPreviewMove;
        std::function<void()> onCancelMovePreview;
        std::function<bool()> onCommitMovePreview;
        std::function<void()> onReveal;
        std::function<void()> onCopyPath;
        std::function<void()> onOpenInTerminal;
    };

    static constexpr int height = 24;
    // Between two rows.
    static constexpr int spacing = 2;
    static constexpr int indentStep = 14;
    static constexpr int leadingInset = 8;
    static constexpr int trailingInset = 8;
    static constexpr int chevronWidth = 12;
    static constexpr int iconWidth = 16;
    static constexpr int elementSpacing = 6;

    explicit FileTreeItemRow(QObject* parent = nullptr);

    // The narrowest a name gets: deeper rows stop indenting rather than squeeze it further.
    static constexpr int minimumNameWidth = 64;

    // The leading padding of a row at `depth`.
    static int leadingPadding(qint64 depth) { return int(depth) * indentStep + leadingInset; }
    // The leading padding of a row at `depth` in a row `rowWidth` wide: at most what leaves the name
    // minimumNameWidth, so that in a deep tree names still show (deeper rows line up there).
    static int leadingPadding(qint64 depth, int rowWidth);
    // Where the name (or the inline field) stands in a row's 24-high rectangle.
    static QRect nameRect(const QRect& rowRect, qint64 depth);
    static QString chevronSymbol(const FileTreeItemRowState& row);
    static QString iconSymbol(const FileTreeItemRowState& row);
    // "Move here", "Move N here", the reason of a refused move, or "Cannot move".
    static QString dropBadgeText(const WorkspacePanelDropPreviewState& preview);
    static QString dropBadgeSymbol(const WorkspacePanelDropPreviewState& preview);

    // The context menu of a row, in its order; each item fires its action. On a workspace folder
    // "Rename" and "Delete" are there but disabled; "Open in Terminal" is only on folders.
    static QMenu* makeContextMenu(const FileTreeItemRowState& row, const Actions& actions, QWidget* parent);

    // Paints the row into its 24-high rectangle.
    static void paintRow(QPainter& painter, const QRect& rowRect, const FileTreeItemRowState& row,
                         const QWidget* widget);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The text field of the row being named. Return commits and Escape cancels; Return, Escape, the arrow
// keys, Backspace and Delete stay in the field and never reach the list behind it. Losing focus leaves
// the draft open.
class FileTreeInlineNameField : public QLineEdit {
    Q_OBJECT
public:
    // How long after appearing the field takes keyboard focus.
    static constexpr int focusDelayMilliseconds = 60;

    FileTreeInlineNameField(WorkspacePanelItemID itemID, FileTreeItemRow::Actions actions, QWidget* parent = nullptr);

    const WorkspacePanelItemID& itemID() const { return m_itemID; }
    // Shows `name` unless the field already does.
    void syncName(const QString& name);
    // What held the keys when the field took them (a pane, the editor, the tree's list), while it
    // still exists: they go back there when the naming ends.
    QWidget* keysBefore() const { return m_keysBefore; }

protected:
    bool event(QEvent* event) override;

private:
    void commit();
    void cancel();

    WorkspacePanelItemID m_itemID;
    FileTreeItemRow::Actions m_actions;
    QPointer<QWidget> m_keysBefore;
};

} // namespace kestrova
