#pragma once

#include "FocusManagement/FocusRegistry.h"
#include "WorkspacePanel/FileTreeItemRow.h"
#include "WorkspacePanel/FileTreePanelStore.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QDropEvent;
class QListView;
class QMenu;
class QMimeData;
class QVariantAnimation;

namespace kestrova {

class FileTreeRowModel;
class WorkspacePanelFocusRegistration;
class WorkspacePanelHeader;

// The Files tab: the "Files" header over the list of the tree's visible rows. Every click, key, menu
// choice, drag and drop becomes one operation of the file-tree store, and the list is redrawn from the
// store's state whenever it changes; the view itself changes nothing.
//
// The list paints selection, expansion, the inline edit and the drop preview from the store (Qt's own
// selection, current index and expansion stay unused), and it never scrolls to follow the selection.
// Keys act only without modifiers (the keypad flag aside); anything else goes on to the window.
// Only a click on a row gives the list the keys (a click on its empty part, the header or anything
// around it leaves them where they were); while it holds them it is framed in the accent colour, and
// Backspace or Delete acts only on a selection whose rows are all in sight.
//
// While shown, the view is the focus target `focusTargetID` of `focusRegistry`: a focus request gives
// its list keyboard focus. Without a registry or an id it registers nothing; clicking still focuses
// the list.
class FileTreePanelView : public QWidget {
    Q_OBJECT
public:
    // The private drag type: a JSON array of the dragged item ids.
    static const QString itemIDsMimeType;

    FileTreePanelView(FileTreePanelStore* store, FocusRegistry* focusRegistry = nullptr,
                      std::optional<FocusTargetID> focusTargetID = std::nullopt, QWidget* parent = nullptr);
    ~FileTreePanelView() override;

    FileTreePanelStore* store() const { return m_store; }
    WorkspacePanelHeader* header() const { return m_header; }
    QListView* list() const;
    FileTreeRowModel* rowModel() const { return m_model; }
    // The text field of the row being named, while there is one.
    FileTreeInlineNameField* inlineField() const { return m_inlineField; }
    WorkspacePanelFocusRegistration* focusRegistration() const { return m_focusRegistration; }
    // Whether the list holds keyboard focus.
    bool hasKeyboardFocus() const;
    // Gives the list keyboard focus.
    void focusList();

    // The sixteen row actions of a row, bound to the store.
    FileTreeItemRow::Actions rowActions(const WorkspacePanelVisibleItem& item);
    // The context menu of the visible row with this id; none when no row has it.
    QMenu* makeContextMenu(const WorkspacePanelItemID& id, QWidget* parent = nullptr);
    // The 24-high rectangle of the visible row with this id, in the list's viewport; empty when none.
    QRect rowRect(const WorkspacePanelItemID& id) const;
    // Whether the row with this id is wholly inside the list's viewport.
    bool isRowShown(const WorkspacePanelItemID& id) const;
    // The deleting keys' action: deletes the selection when every selected row is in sight, else
    // brings the first one that is not into view (when it has a row) and deletes nothing. Answers
    // whether the deletion was sent.
    bool deleteShownSelection();

    // What a drag of these items carries: the first id as plain text, and all of them in the private
    // type.
    static QMimeData* makeDragMimeData(const WorkspacePanelItemIDSet& ids);
    // The ids in the private type; none when it is missing or malformed.
    static std::optional<WorkspacePanelItemIDSet> draggedIDs(const QMimeData* data);
    // Whether a drag or drop may act on the tree: its source is this view's own list and it carries
    // exactly the ids the store recorded at the drag's start. Text dragged in from elsewhere never does.
    bool acceptsDrag(const QMimeData* data, const QObject* source) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Where a drag event comes from: the source of the drag the platform runs.
    virtual const QObject* dragSource(const QDropEvent* event) const;

private:
    class List;
    friend class List;

    void refresh();
    void scrollSelectionIntoView();
    void syncInlineField();
    void logRows();
    void placeInlineField();
    void returnKeysFrom(const FileTreeInlineNameField& field);
    void startDrag(const FileTreeItemRowState& row);
    QPixmap dragPicture(const FileTreeItemRowState& row) const;
    // Drag and drop over the list; positions in the viewport.
    void dragOver(QDropEvent* event, bool entering);
    void dragLeft();
    void drop(QDropEvent* event);
    const FileTreeItemRowState* rowAt(const QPoint& viewportPosition) const;

    QPointer<FileTreePanelStore> m_store;
    WorkspacePanelHeader* m_header = nullptr;
    List* m_list = nullptr;
    FileTreeRowModel* m_model = nullptr;
    FileTreeItemRow* m_delegate = nullptr;
    QPointer<FileTreeInlineNameField> m_inlineField;
    WorkspacePanelFocusRegistration* m_focusRegistration = nullptr;
    // The row a drag is over, as last told to the store.
    std::optional<WorkspacePanelItemID> m_dragDestination;
    // The drop target's look eases in over 0.12 s whenever the target or its validity changes.
    QVariantAnimation* m_dropAnimation = nullptr;
    std::optional<std::pair<WorkspacePanelItemID, bool>> m_shownDrop;
    // The selection last brought into view.
    WorkspacePanelItemIDSet m_scrolledSelection;
    std::optional<bool> m_dropPreviousValidity;
    QString m_lastLoggedRows;
};

} // namespace kestrova
