/*
 * Holds the state of the file tree panel and turns what the user does into new states and
 * commands. The tree logic lies in WorkspacePanelTreeService, which computes a next state from the
 * current one; setState() adopts it and emits changed() when it differs. Work outside the panel,
 * such as loading, opening, moving or deleting, is sent to the command bus. Where a method does
 * both, it updates the state first, so a receiver that answers at once meets the new state.
 * Results come back through replaceRoots(), applyChildren() and applyCommandLocally(). The ids
 * being dragged are kept beside the state and set no signal off.
 */
#include "WorkspacePanel/FileTreePanelStore.h"

#include "WorkspacePanelDomain/WorkspacePanelTreeService.h"

namespace kestrova {

using Tree = WorkspacePanelTreeService;

FileTreePanelStore::FileTreePanelStore(WorkspacePanelState state,
                                       std::shared_ptr<WorkspacePanelCommandBus> commandBus, QObject* parent)
    : QObject(parent)
    , m_state(std::move(state))
    , m_commandBus(std::move(commandBus))
{
}

void FileTreePanelStore::setState(WorkspacePanelState state)
{
    // An equal state is dropped silently, so callers may pass a result without checking whether
    // anything changed. Listeners connected directly run inside this call and already see the new
    // state.
    if (state == m_state) {
        return;
    }
    m_state = std::move(state);
    emit changed();
}

QList<WorkspacePanelVisibleItem> FileTreePanelStore::visibleItems() const
{
    return Tree::visibleItems(m_state);
}

std::optional<WorkspacePanelItemID> FileTreePanelStore::anchor() const
{
    if (m_state.selection.selectedIDs.empty()) {
        return std::nullopt;
    }
    // With several items selected, this is the first in the set's own order, not the one clicked
    // last.
    return *m_state.selection.selectedIDs.begin();
}

std::optional<WorkspacePanelItem> FileTreePanelStore::lookUp(const WorkspacePanelItemID& id) const
{
    return Tree::findItem(id, m_state.rootItems);
}

bool FileTreePanelStore::isRoot(const WorkspacePanelItemID& id) const
{
    // Compares only the top level, so a folder deeper in the tree is never taken for a root.
    return std::any_of(m_state.rootItems.cbegin(), m_state.rootItems.cend(),
                       [&](const WorkspacePanelItem& root) { return root.id == id; });
}

WorkspacePanelItemIDSet FileTreePanelStore::movableItems(const WorkspacePanelItemIDSet& ids) const
{
    WorkspacePanelItemIDSet kept;
    for (const WorkspacePanelItemID& id : ids) {
        // Drops root folders and ids that the tree no longer holds. From a root, one of its files
        // and an id that has since vanished, only the file is kept.
        if (!isRoot(id) && lookUp(id)) {
            kept.insert(id);
        }
    }
    return kept;
}

void FileTreePanelStore::send(const WorkspacePanelCommand& command)
{
    // Without a bus the command is dropped, and the state changes around it still happen.
    if (m_commandBus) {
        m_commandBus->send(command);
    }
}

std::optional<WorkspacePanelItemID> FileTreePanelStore::creationParentID() const
{
    // A selected folder takes the new item itself; a selected file passes it to the folder that
    // holds it. With no selection, or one the tree cannot find, the first root that is a folder is
    // used.
    if (const auto selected = anchor()) {
        if (const auto item = lookUp(*selected)) {
            if (item->isFolder()) {
                return item->id;
            }
            return Tree::parentID(item->id, m_state.rootItems);
        }
    }
    for (const WorkspacePanelItem& root : m_state.rootItems) {
        if (root.isFolder()) {
            return root.id;
        }
    }
    return std::nullopt;
}

void FileTreePanelStore::select(const WorkspacePanelItemID& id)
{
    // The command goes out even when the item was already selected and changed() stays silent.
    setState(Tree::select(id, m_state));
    send(WorkspacePanelCommand::selectItem(id));
}

void FileTreePanelStore::activate(const WorkspacePanelVisibleItem& row)
{
    // Draft and notice rows are not items that can be opened or expanded, so they do not take the
    // selection either.
    if (row.isInlineDraft || row.isNotice) {
        return;
    }
    setState(Tree::select(row.id(), m_state));
    if (row.item.isFolder()) {
        toggleExpansion(row.id());
    } else {
        send(WorkspacePanelCommand::openItem(row.id()));
    }
}

void FileTreePanelStore::toggleExpansion(const WorkspacePanelItemID& id)
{
    // Read before the toggle, which changes the set. Closing a folder ends here, as only opening
    // can need a load.
    const bool wasExpanded = m_state.expandedIDs.contains(id);
    setState(Tree::toggleExpansion(id, m_state));
    if (wasExpanded) {
        return;
    }
    const auto item = lookUp(id);
    if (!item || !item->isFolder() || item->folderLoadState != WorkspacePanelFolderLoadState::notLoaded) {
        return;
    }
    // Marking comes before sending for two reasons. A bus that delivers the children during send()
    // would otherwise have its result overwritten by the loading mark. And closing and reopening
    // the folder meanwhile finds it no longer notLoaded, so no second request goes out.
    setState(Tree::markLoading(id, m_state));
    send(WorkspacePanelCommand::loadChildren(id));
}

void FileTreePanelStore::beginCreate(const std::optional<WorkspacePanelItemID>& parent, bool folder)
{
    const std::optional<WorkspacePanelItemID> target = parent ? parent : creationParentID();
    if (!target) {
        return;
    }
    WorkspacePanelState next = folder ? Tree::beginCreateFolder(*target, m_state) : Tree::beginCreateFile(*target, m_state);
    // The draft opens the folder; one never read must be read now, or it shows empty once the
    // draft is gone.
    const auto item = lookUp(*target);
    const bool needsLoad = item && item->isFolder() && item->folderLoadState == WorkspacePanelFolderLoadState::notLoaded;
    if (needsLoad) {
        // Applied to `next`, not m_state, so that the draft and the loading mark are both kept and
        // listeners see them in a single change.
        next = Tree::markLoading(*target, std::move(next));
    }
    // The load request waits until this state is in place, as in toggleExpansion().
    setState(std::move(next));
    if (needsLoad) {
        send(WorkspacePanelCommand::loadChildren(*target));
    }
}

void FileTreePanelStore::beginCreateFile(const std::optional<WorkspacePanelItemID>& parent)
{
    beginCreate(parent, false);
}

void FileTreePanelStore::beginCreateFolder(const std::optional<WorkspacePanelItemID>& parent)
{
    beginCreate(parent, true);
}

void FileTreePanelStore::updateDraftName(const QString& text)
{
    setState(Tree::updateDraftName(text, m_state));
}

void FileTreePanelStore::commitDraft()
{
    // The command is built while the draft is still in the state, since the next lines remove it.
    // When there is none, the draft just closes and nothing is sent.
    const std::optional<WorkspacePanelCommand> command = Tree::commitDraft(m_state);
    WorkspacePanelState next = m_state;
    next.selection.editingID.reset();
    next.inlineEdit.reset();
    // The draft is closed before the command goes out, so activateSelection() called in response
    // cannot commit it twice.
    setState(std::move(next));
    if (command) {
        send(*command);
    }
}

void FileTreePanelStore::cancelDraft()
{
    WorkspacePanelState next = m_state;
    // The edited id and the draft are cleared together, as in commitDraft(); no command is built,
    // so the typed name is discarded.
    next.selection.editingID.reset();
    next.inlineEdit.reset();
    setState(std::move(next));
}

void FileTreePanelStore::beginRename(const std::optional<WorkspacePanelItemID>& id)
{
    const std::optional<WorkspacePanelItemID> target = id ? id : anchor();
    if (!target) {
        return;
    }
    setState(Tree::beginRename(*target, m_state));
}

void FileTreePanelStore::deleteItems(const WorkspacePanelItemIDSet& ids)
{
    // Only rows of the tree, and never a root folder: the root is the terminal's own folder.
    const WorkspacePanelItemIDSet kept = movableItems(ids);
    if (!kept.empty()) {
        // The rows stay in the tree for now; removal comes later, through applyCommandLocally() or
        // new roots.
        send(WorkspacePanelCommand::deleteItems(kept));
    }
}

void FileTreePanelStore::deleteSelection()
{
    deleteItems(m_state.selection.selectedIDs);
}

void FileTreePanelStore::beginDrag(const WorkspacePanelItemIDSet& ids)
{
    // Dragging only a root folder leaves this set empty, which makes previewMove() do nothing and
    // commitMove() refuse.
    m_activeDraggedItemIDs = movableItems(ids);
    WorkspacePanelState next = m_state;
    next.dropPreview.reset();
    setState(std::move(next));
}

void FileTreePanelStore::previewMove(const WorkspacePanelItemID& destination)
{
    if (m_activeDraggedItemIDs.empty()) {
        return;
    }
    WorkspacePanelState next = m_state;
    // A refused destination is stored as well, because the preview carries the validity and reason
    // that the row shows.
    next.dropPreview = Tree::dropPreview(m_activeDraggedItemIDs, destination, m_state);
    setState(std::move(next));
}

void FileTreePanelStore::cancelMovePreview(const WorkspacePanelItemID& destination)
{
    // Only the row that owns the preview may clear it. If the pointer enters B before A reports
    // that it was left, the preview already names B, and A's late call must not remove it.
    if (!m_state.dropPreview || m_state.dropPreview->destinationID != destination) {
        return;
    }
    WorkspacePanelState next = m_state;
    next.dropPreview.reset();
    setState(std::move(next));
}

bool FileTreePanelStore::commitMove(const WorkspacePanelItemID& destination)
{
    // Emptying the set first means a second drop finds nothing to move. The ids are filtered again
    // because replaceRoots() may have changed the tree since the drag began.
    const WorkspacePanelItemIDSet dragged = movableItems(std::exchange(m_activeDraggedItemIDs, {}));
    // Computed afresh for this destination and tree; the preview last shown could be for another
    // row or an older tree.
    const WorkspacePanelDropPreviewState preview = Tree::dropPreview(dragged, destination, m_state);
    WorkspacePanelState next = m_state;
    next.dropPreview.reset();
    setState(std::move(next));
    const bool accepted = preview.isValid && !dragged.empty();
    if (accepted) {
        send(WorkspacePanelCommand::moveItems(dragged, destination));
    }
    return accepted;
}

void FileTreePanelStore::reveal(const WorkspacePanelItemID& id)
{
    send(WorkspacePanelCommand::revealItem(id));
}

void FileTreePanelStore::copyPath(const WorkspacePanelItemID& id)
{
    send(WorkspacePanelCommand::copyPath(id));
}

void FileTreePanelStore::openInTerminal(const WorkspacePanelItemID& id)
{
    send(WorkspacePanelCommand::openItemInTerminal(id));
}

void FileTreePanelStore::moveSelection(qint64 offset)
{
    const auto before = anchor();
    setState(Tree::moveSelection(offset, m_state));
    const auto after = anchor();
    // The selection is announced only when it really moved, so a step that leaves it where it was
    // sends nothing.
    if (after && after != before) {
        send(WorkspacePanelCommand::selectItem(*after));
    }
}

void FileTreePanelStore::expandOrCollapseSelection(bool expand)
{
    if (expand) {
        if (const auto selected = anchor()) {
            const auto item = lookUp(*selected);
            // A closed folder goes through toggleExpansion(), which also requests children that
            // were never loaded; the service call below changes the state alone. Collapsing, files
            // and folders already open take that second path.
            if (item && item->isFolder() && !m_state.expandedIDs.contains(item->id)) {
                toggleExpansion(item->id);
                return;
            }
        }
    }
    setState(Tree::expandOrCollapseSelection(expand, m_state));
}

void FileTreePanelStore::activateSelection()
{
    // While a name is being edited, activation finishes the naming instead of opening the selected
    // item.
    if (m_state.inlineEdit) {
        commitDraft();
        return;
    }
    const auto selected = anchor();
    if (!selected) {
        return;
    }
    const auto item = lookUp(*selected);
    if (!item) {
        return;
    }
    if (item->isFolder()) {
        toggleExpansion(item->id);
    } else {
        send(WorkspacePanelCommand::openItem(item->id));
    }
}

void FileTreePanelStore::open(const WorkspacePanelItemID& id)
{
    WorkspacePanelState next = m_state;
    // The id replaces the whole selection without being looked up, so an item the tree does not
    // hold can be opened too.
    next.selection.selectedIDs = {id};
    setState(std::move(next));
    send(WorkspacePanelCommand::openItem(id));
}

void FileTreePanelStore::move(const WorkspacePanelItemIDSet& ids, const WorkspacePanelItemID& destination)
{
    if (!ids.empty()) {
        send(WorkspacePanelCommand::moveItems(ids, destination));
    }
}

void FileTreePanelStore::endDrag()
{
    // After commitMove() both the set and the preview are already empty, so ending the drag then
    // emits nothing.
    m_activeDraggedItemIDs.clear();
    WorkspacePanelState next = m_state;
    next.dropPreview.reset();
    setState(std::move(next));
}

void FileTreePanelStore::replaceRoots(QList<WorkspacePanelItem> items)
{
    WorkspacePanelState next = m_state;
    // The new roots must be in place first: resolves() searches `next`, and the cleanup below
    // keeps only ids found there.
    next.rootItems = std::move(items);
    const auto resolves = [&](const WorkspacePanelItemID& id) {
        return Tree::findItem(id, next.rootItems).has_value();
    };
    std::erase_if(next.expandedIDs, [&](const WorkspacePanelItemID& id) { return !resolves(id); });
    std::erase_if(next.selection.selectedIDs, [&](const WorkspacePanelItemID& id) { return !resolves(id); });
    // Losing the edited item ends the naming as well, so no draft remains for a row that is gone.
    // The dragged ids are not touched here.
    if (next.selection.editingID && !resolves(*next.selection.editingID)) {
        next.selection.editingID.reset();
        next.inlineEdit.reset();
    }
    setState(std::move(next));
}

void FileTreePanelStore::applyChildren(const WorkspacePanelItemID& folderID, QList<WorkspacePanelItem> children,
                                       std::optional<qint64> heldCount)
{
    setState(Tree::applyChildren(folderID, std::move(children), m_state, heldCount));
}

void FileTreePanelStore::applyCommandLocally(const WorkspacePanelCommand& command)
{
    // Changes only the tree and sends nothing, so a command from the bus can be applied without
    // going round again. Kinds without a branch below leave the state as it is.
    std::visit(
        [&](const auto& payload) {
            using T = std::decay_t<decltype(payload)>;
            // The branches must be `if constexpr`: each payload type has its own fields, and a
            // plain `if` would have to compile them all for every type.
            if constexpr (std::is_same_v<T, WorkspacePanelCommand::CreateFile>
                          || std::is_same_v<T, WorkspacePanelCommand::CreateFolder>) {
                const bool folder = std::is_same_v<T, WorkspacePanelCommand::CreateFolder>;
                // The new id is the parent's id, a slash and the name: "a/b" and "c.txt" give
                // "a/b/c.txt". It is marked loaded, so opening a new folder does not send a load
                // request.
                const WorkspacePanelItem item({payload.parent.rawValue + QLatin1Char('/') + payload.name}, payload.name,
                                              folder ? WorkspacePanelItemKind::folder : WorkspacePanelItemKind::file,
                                              {}, std::nullopt, WorkspacePanelFolderLoadState::loaded);
                setState(Tree::applyCreatedItem(item, payload.parent, m_state));
            } else if constexpr (std::is_same_v<T, WorkspacePanelCommand::RenameItem>) {
                setState(Tree::applyRenamedItem(payload.id, payload.name, m_state));
            } else if constexpr (std::is_same_v<T, WorkspacePanelCommand::DeleteItems>) {
                setState(Tree::removeItems(payload.ids, m_state));
            } else if constexpr (std::is_same_v<T, WorkspacePanelCommand::MoveItems>) {
                setState(Tree::applyMovedItems(payload.ids, payload.destination, m_state));
            }
        },
        command.value);
}

} // namespace kestrova
