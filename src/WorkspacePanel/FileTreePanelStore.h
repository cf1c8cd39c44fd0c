#pragma once

#include "WorkspacePanel/WorkspacePanelCommandBus.h"
#include "WorkspacePanelDomain/WorkspacePanelState.h"
#include "WorkspacePanelDomain/WorkspacePanelVisibleItem.h"

#include <QObject>

#include <memory>
#include <optional>

namespace kestrova {

// The file tree's state, and the operations behind every click, key, drag and menu choice of the file
// tree. Each operation computes a new state with WorkspacePanelTreeService, writes it, then sends at
// most one command on the bus. The store never touches the file system: the panel model carries the
// commands out and writes the results back through replaceRoots, applyChildren and select.
//
// Ids that no longer name a row are ignored. Root folders are never deleted or moved from here, and
// neither are draft rows or ids the tree does not hold.
//
// Main thread only. `changed` is emitted when the state takes a different value.
class FileTreePanelStore : public QObject {
    Q_OBJECT
public:
    FileTreePanelStore(WorkspacePanelState state, std::shared_ptr<WorkspacePanelCommandBus> commandBus,
                       QObject* parent = nullptr);

    const WorkspacePanelState& state() const { return m_state; }
    void setState(WorkspacePanelState state);
    const std::shared_ptr<WorkspacePanelCommandBus>& commandBus() const { return m_commandBus; }
    const WorkspacePanelItemIDSet& activeDraggedItemIDs() const { return m_activeDraggedItemIDs; }

    QList<WorkspacePanelVisibleItem> visibleItems() const;
    // The folder a new file or folder goes into by default: the selected folder, the selected file's
    // folder, or with nothing (resolvable) selected the first root folder.
    std::optional<WorkspacePanelItemID> creationParentID() const;

    void select(const WorkspacePanelItemID& id);
    void activate(const WorkspacePanelVisibleItem& row);
    void toggleExpansion(const WorkspacePanelItemID& id);
    void beginCreateFile(const std::optional<WorkspacePanelItemID>& parent = std::nullopt);
    void beginCreateFolder(const std::optional<WorkspacePanelItemID>& parent = std::nullopt);
    void updateDraftName(const QString& text);
    void commitDraft();
    void cancelDraft();
    void beginRename(const std::optional<WorkspacePanelItemID>& id = std::nullopt);
    void deleteItems(const WorkspacePanelItemIDSet& ids);
    void beginDrag(const WorkspacePanelItemIDSet& ids);
    void previewMove(const WorkspacePanelItemID& destination);
    void cancelMovePreview(const WorkspacePanelItemID& destination);
    // Whether the drop was accepted. The dragged ids are consumed either way.
    bool commitMove(const WorkspacePanelItemID& destination);
    void reveal(const WorkspacePanelItemID& id);
    void copyPath(const WorkspacePanelItemID& id);
    void openInTerminal(const WorkspacePanelItemID& id);
    void moveSelection(qint64 offset);
    void expandOrCollapseSelection(bool expand);
    void activateSelection();
    void deleteSelection();

    void open(const WorkspacePanelItemID& id);
    void move(const WorkspacePanelItemIDSet& ids, const WorkspacePanelItemID& destination);
    void endDrag();

    // Writes of the panel model.
    void replaceRoots(QList<WorkspacePanelItem> items);
    void applyChildren(const WorkspacePanelItemID& folderID, QList<WorkspacePanelItem> children,
                       std::optional<qint64> heldCount = std::nullopt);

    // Carries file commands out on the tree in memory, for a panel without a file system behind it.
    void applyCommandLocally(const WorkspacePanelCommand& command);

signals:
    void changed();

private:
    std::optional<WorkspacePanelItemID> anchor() const;
    std::optional<WorkspacePanelItem> lookUp(const WorkspacePanelItemID& id) const;
    bool isRoot(const WorkspacePanelItemID& id) const;
    // The ids that name an item of the tree other than a root folder.
    WorkspacePanelItemIDSet movableItems(const WorkspacePanelItemIDSet& ids) const;
    void beginCreate(const std::optional<WorkspacePanelItemID>& parent, bool folder);
    void send(const WorkspacePanelCommand& command);

    WorkspacePanelState m_state;
    std::shared_ptr<WorkspacePanelCommandBus> m_commandBus;
    WorkspacePanelItemIDSet m_activeDraggedItemIDs;
};

} // namespace kestrova
