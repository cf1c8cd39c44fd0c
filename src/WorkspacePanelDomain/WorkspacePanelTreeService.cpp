/*
 * Works out the next state of the panel's file tree from the current one. The methods that change
 * something take the state by value, edit that copy and return it, so a caller sees the change
 * only by storing the result. Ids are text paths, so a rename or a move has to rewrite the ids of
 * the whole subtree. Selected and expanded ids are sets kept beside the tree, so they do not
 * follow an item whose id changes and are updated separately. commitDraft and dropPreview only
 * decide, giving a command or a verdict, while the apply methods put results into the tree.
 */
#include "WorkspacePanelDomain/WorkspacePanelTreeService.h"

#include "FileSystemDomain/LocalizedStandardOrder.h"

#include <algorithm>
#include <utility>

namespace kestrova {

// The first six are the reasons dropPreview gives, listed in the order it tests for them. The last
// two prefill the draft of a new item.
const QString WorkspacePanelTreeService::kNothingToMove = QStringLiteral("Nothing to move");
const QString WorkspacePanelTreeService::kDropOnAFolder = QStringLiteral("Drop on a folder");
const QString WorkspacePanelTreeService::kCannotMoveIntoItself = QStringLiteral("Cannot move into itself");
const QString WorkspacePanelTreeService::kCannotMoveIntoAChild = QStringLiteral("Cannot move into a child");
const QString WorkspacePanelTreeService::kAlreadyInThisFolder = QStringLiteral("Already in this folder");
const QString WorkspacePanelTreeService::kCannotMoveBetweenFolders = QStringLiteral("Cannot move between folders");
const QString WorkspacePanelTreeService::kDefaultFileName = QStringLiteral("untitled");
const QString WorkspacePanelTreeService::kDefaultFolderName = QStringLiteral("New Folder");

namespace {

using Items = QList<WorkspacePanelItem>;
using ID = WorkspacePanelItemID;

// Walks depth first, each item before its children, and returns the first match or null. The
// pointer leads into the given list, so it must not be used once that list has been changed.
const WorkspacePanelItem* findIn(const ID& id, const Items& items)
{
    for (const WorkspacePanelItem& item : items) {
        if (item.id == id) {
            return &item;
        }
        if (const WorkspacePanelItem* found = findIn(id, item.children)) {
            return found;
        }
    }
    return nullptr;
}

// Looks strictly below the item: an item does not hold itself, so callers that care about that
// case compare the ids as well.
bool holds(const WorkspacePanelItem& item, const ID& descendant)
{
    return findIn(descendant, item.children) != nullptr;
}

// Calls `change` on every item with the id, at any depth. Lists are detached only along the way to a
// match, so the untouched parts of the tree stay shared.
template <typename Change>
void changeEach(Items& items, const ID& id, const Change& change)
{
    for (qsizetype i = 0; i < items.size(); ++i) {
        // Reading through as_const leaves the list shared. The plain items[i] further down may
        // detach it, after which `current` can refer to the old storage, so `current` must not be
        // read once that has happened.
        const WorkspacePanelItem& current = std::as_const(items)[i];
        if (current.id == id) {
            // The search does not go on below a match, so `change` may freely replace the item's
            // children.
            change(items[i]);
        } else if (holds(current, id)) {
            changeEach(items[i].children, id, change);
        }
    }
}

// Gives every descendant the id its place implies: its parent's id, "/" and its own name.
void rekeyChildren(WorkspacePanelItem& item)
{
    // The item's own id must already be the new one, since it is the prefix for everything below.
    // Under "r/b", a child named "x" becomes "r/b/x", and a child "y" of that becomes "r/b/x/y".
    for (WorkspacePanelItem& child : item.children) {
        child.id = ID{item.id.rawValue + QLatin1Char('/') + child.name};
        rekeyChildren(child);
    }
}

// The one item that keyboard actions start from when several are selected: the first id in text
// order, not the one selected last. With "r/b" and "r/a" selected it is "r/a".
std::optional<ID> anchor(const WorkspacePanelState& state)
{
    if (state.selection.selectedIDs.empty()) {
        return std::nullopt;
    }
    return *state.selection.selectedIDs.begin();
}

// Does not check that the id is in the tree, which lets a draft row be selected. The editing id is
// left as it is.
void selectOnly(WorkspacePanelState& state, const ID& id)
{
    state.selection.selectedIDs = {id};
}

// Adds the rows of one subtree in display order: the item, a draft being created in it, its
// children if it is open, then the notice of a cut listing.
void appendRows(const WorkspacePanelItem& item, qint64 depth, const WorkspacePanelState& state,
                QList<WorkspacePanelVisibleItem>& rows)
{
    const std::optional<WorkspacePanelInlineEditState>& edit = state.inlineEdit;
    // The row under edit shows the text as typed. The name is changed on a copy, so the tree keeps
    // the real name until a rename is applied.
    if (edit && edit->itemID == item.id) {
        WorkspacePanelItem shown = item;
        shown.name = edit->draftName;
        rows.append(WorkspacePanelVisibleItem(std::move(shown), depth, false));
    } else {
        rows.append(WorkspacePanelVisibleItem(item, depth, false));
    }

    if (edit) {
        std::optional<WorkspacePanelItemKind> draftKind;
        if (const auto* create = std::get_if<WorkspacePanelInlineEditMode::CreateFile>(&edit->mode.value)) {
            if (create->parent == item.id) {
                draftKind = WorkspacePanelItemKind::file;
            }
        } else if (const auto* folder = std::get_if<WorkspacePanelInlineEditMode::CreateFolder>(&edit->mode.value)) {
            if (folder->parent == item.id) {
                draftKind = WorkspacePanelItemKind::folder;
            }
        }
        // The draft comes directly below its parent, before the children, whatever its name would
        // sort to. It does not depend on the parent being expanded.
        if (draftKind) {
            rows.append(WorkspacePanelVisibleItem(
                WorkspacePanelItem(edit->itemID, edit->draftName, *draftKind, {}, std::nullopt,
                                   WorkspacePanelFolderLoadState::loaded),
                depth + 1, true));
        }
    }

    // An expanded id may belong to a folder not read yet; that folder simply adds no child rows.
    if (item.isFolder() && state.expandedIDs.contains(item.id)) {
        for (const WorkspacePanelItem& child : item.children) {
            appendRows(child, depth + 1, state, rows);
        }
        // Compared again here because children can be added or removed after the listing. With 200
        // children and a held count of 500 the row reads "200 of 500 shown"; once the children
        // reach the held count there is no row.
        if (item.heldCount && *item.heldCount > item.children.size()) {
            WorkspacePanelVisibleItem notice(
                WorkspacePanelItem(WorkspacePanelTreeService::listingCutNoticeID(item.id),
                                   WorkspacePanelTreeService::listingCutNoticeText(item.children.size(), *item.heldCount),
                                   WorkspacePanelItemKind::file),
                depth + 1, false);
            // The notice is built as a file item, so this flag is what tells it from a real file;
            // moveSelection relies on it to step over the row.
            notice.isNotice = true;
            rows.append(std::move(notice));
        }
    }
}

// The count a folder keeps after a listing: only one that says the listing was cut.
std::optional<qint64> cutHeldCount(std::optional<qint64> heldCount, qsizetype listed)
{
    // With 200 items listed, a count of 500 is kept, while a count of 200 becomes none, because
    // nothing was left out.
    return heldCount && *heldCount > listed ? heldCount : std::nullopt;
}

// Checks an item's direct children before going deeper. A root has no parent, so it gives none,
// just as an unknown id does.
std::optional<ID> parentIn(const ID& id, const Items& items)
{
    for (const WorkspacePanelItem& item : items) {
        for (const WorkspacePanelItem& child : item.children) {
            if (child.id == id) {
                return item.id;
            }
        }
        if (std::optional<ID> parent = parentIn(id, item.children)) {
            return parent;
        }
    }
    return std::nullopt;
}

// The root item whose subtree holds the id (the root itself included).
std::optional<ID> rootOf(const ID& id, const Items& rootItems)
{
    for (const WorkspacePanelItem& root : rootItems) {
        if (root.id == id || holds(root, id)) {
            return root.id;
        }
    }
    return std::nullopt;
}

// Opens a draft in place of any edit already open. The draft id is selected and marked as edited
// although no tree item has it; the draft lives in `inlineEdit` and becomes a row in appendRows.
// The parent is expanded so that its children show along with the draft.
WorkspacePanelState beginCreate(const ID& parent, const ID& draftID, const QString& defaultName,
                                WorkspacePanelInlineEditMode mode, WorkspacePanelState state)
{
    state.inlineEdit = WorkspacePanelInlineEditState{draftID, defaultName, std::move(mode)};
    selectOnly(state, draftID);
    state.selection.editingID = draftID;
    state.expandedIDs.insert(parent);
    return state;
}

// A name the file system can hold as one entry of a folder. "." and ".." name the folder itself and
// its parent, and a NUL ends the name early at the system call.
bool isUsableName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QChar(u'\0'));
}

// The same visible name can be stored in two ways, such as "é" as one character or as "e" with a
// combining accent. Both are brought to the composed form first, so they count as equal; a
// difference in case still counts as a change.
bool sameName(const QString& lhs, const QString& rhs)
{
    return lhs.normalized(QString::NormalizationForm_C) == rhs.normalized(QString::NormalizationForm_C);
}

// Takes every item with one of the ids out of the list, with its subtree, in walk order (each item
// before its children, siblings in order). An item inside a taken item travels with it.
void takeOut(Items& items, const WorkspacePanelItemIDSet& ids, Items& taken)
{
    Items kept;
    kept.reserve(items.size());
    for (const WorkspacePanelItem& item : std::as_const(items)) {
        if (ids.contains(item.id)) {
            taken.append(item);
        } else {
            // The copy shares its data with the original until it is changed, and the recursion
            // then rebuilds its child list without the taken items.
            WorkspacePanelItem copy = item;
            takeOut(copy.children, ids, taken);
            kept.append(std::move(copy));
        }
    }
    items = std::move(kept);
}

// Matches are dropped before the recursion, so no time is spent inside subtrees that are already
// gone.
void removeIn(Items& items, const WorkspacePanelItemIDSet& ids)
{
    items.removeIf([&ids](const WorkspacePanelItem& item) { return ids.contains(item.id); });
    for (WorkspacePanelItem& item : items) {
        removeIn(item.children, ids);
    }
}

// Renames every item with `oldID`; a list that held one is sorted again, except the list of roots,
// which keeps the order of the workspace folders.
void renameIn(Items& items, bool isRootList, const ID& oldID, const ID& newID, const QString& newName)
{
    bool renamedHere = false;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const WorkspacePanelItem& current = std::as_const(items)[i];
        if (current.id == oldID) {
            WorkspacePanelItem& item = items[i];
            item.id = newID;
            item.name = newName;
            // Must follow the assignment of the new id, from which the ids below are built.
            rekeyChildren(item);
            renamedHere = true;
        } else if (holds(current, oldID)) {
            renameIn(items[i].children, false, oldID, newID, newName);
        }
    }
    // Sorting waits until the loop is done, since moving items during it would make the index skip
    // some or visit others twice.
    if (renamedHere && !isRootList) {
        WorkspacePanelTreeService::sortItems(items);
    }
}

} // namespace

// Built from the parent's id alone, so a folder has one fixed id for a file draft: for "r/src" it
// is "r/src/.__draft-file". The folder draft has another ending, which keeps the two apart.
WorkspacePanelItemID WorkspacePanelTreeService::fileDraftID(const WorkspacePanelItemID& parent)
{
    return {parent.rawValue + QStringLiteral("/.__draft-file")};
}

WorkspacePanelItemID WorkspacePanelTreeService::folderDraftID(const WorkspacePanelItemID& parent)
{
    return {parent.rawValue + QStringLiteral("/.__draft-folder")};
}

// Each folder gets its own notice id, so the notices of several cut folders can be shown at the
// same time.
WorkspacePanelItemID WorkspacePanelTreeService::listingCutNoticeID(const WorkspacePanelItemID& folder)
{
    return {folder.rawValue + QStringLiteral("/.__listing-cut")};
}

QString WorkspacePanelTreeService::listingCutNoticeText(qint64 shown, qint64 held)
{
    return QStringLiteral("%1 of %2 shown").arg(shown).arg(held);
}

// --- Rows, lookup, selection and expansion

QList<WorkspacePanelVisibleItem> WorkspacePanelTreeService::visibleItems(const WorkspacePanelState& state)
{
    // Roots stand at depth 0, and each level below adds one.
    QList<WorkspacePanelVisibleItem> rows;
    for (const WorkspacePanelItem& root : state.rootItems) {
        appendRows(root, 0, state, rows);
    }
    return rows;
}

// Returns a copy with the whole subtree, which stays valid when the tree changes later, unlike the
// pointer from findIn.
std::optional<WorkspacePanelItem> WorkspacePanelTreeService::findItem(const WorkspacePanelItemID& id,
                                                                      const QList<WorkspacePanelItem>& items)
{
    if (const WorkspacePanelItem* item = findIn(id, items)) {
        return *item;
    }
    return std::nullopt;
}

std::optional<WorkspacePanelItemID> WorkspacePanelTreeService::parentID(const WorkspacePanelItemID& id,
                                                                        const QList<WorkspacePanelItem>& items)
{
    return parentIn(id, items);
}

WorkspacePanelState WorkspacePanelTreeService::select(const WorkspacePanelItemID& id, WorkspacePanelState state)
{
    selectOnly(state, id);
    return state;
}

// Steps through the rows as shown, so children of closed folders are passed over. The result is a
// single selected row, even if several were selected before.
WorkspacePanelState WorkspacePanelTreeService::moveSelection(qint64 offset, WorkspacePanelState state)
{
    QList<WorkspacePanelVisibleItem> rows = visibleItems(state);
    // Drafts and notices have rows but no item in the tree, so the selection must not land on
    // them.
    rows.removeIf([](const WorkspacePanelVisibleItem& row) { return row.isInlineDraft || row.isNotice; });
    if (rows.isEmpty()) {
        return state;
    }
    const qint64 last = rows.size() - 1;
    // Also the starting point when nothing is selected or the selected item has no row, for
    // example inside a closed folder. An offset of 1 then selects the second row, and an offset of
    // 0 the first.
    qint64 position = 0;
    if (const std::optional<ID> current = anchor(state)) {
        const auto found = std::find_if(rows.cbegin(), rows.cend(),
                                        [&current](const WorkspacePanelVisibleItem& row) { return row.id() == *current; });
        if (found != rows.cend()) {
            position = found - rows.cbegin();
        }
    }
    // Clamped without overflowing for any offset.
    if (offset > 0) {
        // The offset is compared with the distance left instead of being added first. With last 4
        // and position 3, an offset of 5 exceeds the 1 row left, so the result is 4; an offset of
        // -5 is below -3, so the result is 0.
        position = offset > last - position ? last : position + offset;
    } else if (offset < 0) {
        position = offset < -position ? 0 : position + offset;
    }
    selectOnly(state, rows.at(position).id());
    return state;
}

WorkspacePanelState WorkspacePanelTreeService::toggleExpansion(const WorkspacePanelItemID& id,
                                                               WorkspacePanelState state)
{
    const WorkspacePanelItem* item = findIn(id, state.rootItems);
    if (!item || !item->isFolder()) {
        return state;
    }
    // erase returns how many ids it removed; 0 means the folder was closed, so it is opened
    // instead.
    if (!state.expandedIDs.erase(id)) {
        state.expandedIDs.insert(id);
    }
    return state;
}

// False while a read is pending as well as after it, so a folder marked by markLoading does not
// ask for its children a second time. An unknown id gives false.
bool WorkspacePanelTreeService::needsChildren(const WorkspacePanelItemID& id, const WorkspacePanelState& state)
{
    const WorkspacePanelItem* item = findIn(id, state.rootItems);
    return item && item->folderLoadState == WorkspacePanelFolderLoadState::notLoaded;
}

// Children already present are kept, so an open folder goes on showing them until the new listing
// is applied.
WorkspacePanelState WorkspacePanelTreeService::markLoading(const WorkspacePanelItemID& id, WorkspacePanelState state)
{
    changeEach(state.rootItems, id, [](WorkspacePanelItem& item) {
        if (item.isFolder()) {
            item.folderLoadState = WorkspacePanelFolderLoadState::loading;
        }
    });
    return state;
}

// Acts on the first selected id in text order. Expanding opens a closed folder, and on an open one
// moves the selection to its first child. Collapsing closes an open folder, and on a file or
// closed folder moves the selection to the parent. A closed root has no parent, so there the state
// stays as it is.
WorkspacePanelState WorkspacePanelTreeService::expandOrCollapseSelection(bool expand, WorkspacePanelState state)
{
    const std::optional<ID> current = anchor(state);
    const WorkspacePanelItem* item = current ? findIn(*current, state.rootItems) : nullptr;
    if (!item) {
        return state;
    }
    const bool isExpanded = state.expandedIDs.contains(item->id);
    if (expand) {
        if (!item->isFolder()) {
            return state;
        }
        if (!isExpanded) {
            state.expandedIDs.insert(item->id);
        } else if (!item->children.isEmpty()) {
            const ID firstChild = item->children.first().id;
            selectOnly(state, firstChild);
        }
        return state;
    }
    if (item->isFolder() && isExpanded) {
        state.expandedIDs.erase(item->id);
    } else if (const std::optional<ID> parent = parentIn(item->id, state.rootItems)) {
        selectOnly(state, *parent);
    }
    return state;
}

// Folders come before files, and names decide within each kind. The sort is stable, so items whose
// names compare equal keep the order they had.
void WorkspacePanelTreeService::sortItems(QList<WorkspacePanelItem>& items)
{
    std::stable_sort(items.begin(), items.end(), [](const WorkspacePanelItem& lhs, const WorkspacePanelItem& rhs) {
        if (lhs.kind != rhs.kind) {
            // The kinds differ here, so exactly one side is a folder, and the left one goes first
            // if it is that one.
            return lhs.isFolder();
        }
        return localizedStandardCompare(lhs.name, rhs.name) < 0;
    });
}

// --- Inline drafts

WorkspacePanelState WorkspacePanelTreeService::beginCreateFile(const WorkspacePanelItemID& parent,
                                                               WorkspacePanelState state)
{
    return beginCreate(parent, fileDraftID(parent), kDefaultFileName, WorkspacePanelInlineEditMode::createFile(parent),
                       std::move(state));
}

WorkspacePanelState WorkspacePanelTreeService::beginCreateFolder(const WorkspacePanelItemID& parent,
                                                                 WorkspacePanelState state)
{
    return beginCreate(parent, folderDraftID(parent), kDefaultFolderName,
                       WorkspacePanelInlineEditMode::createFolder(parent), std::move(state));
}

// An unknown id changes nothing, and an edit already open stays open.
WorkspacePanelState WorkspacePanelTreeService::beginRename(const WorkspacePanelItemID& id, WorkspacePanelState state)
{
    const WorkspacePanelItem* item = findIn(id, state.rootItems);
    if (!item) {
        return state;
    }
    // The name is stored twice: the draft changes with typing, while the original stays for
    // commitDraft to compare against.
    state.inlineEdit = WorkspacePanelInlineEditState{id, item->name, WorkspacePanelInlineEditMode::rename(id, item->name)};
    selectOnly(state, id);
    state.selection.editingID = id;
    return state;
}

// Stores the text untrimmed, so a blank typed between two words is not lost halfway; trimming
// waits for the commit. Without an open edit the text is dropped.
WorkspacePanelState WorkspacePanelTreeService::updateDraftName(const QString& text, WorkspacePanelState state)
{
    if (state.inlineEdit) {
        state.inlineEdit->draftName = text;
    }
    return state;
}

// Turns the open edit into a command without carrying it out or closing the edit. None means there
// is nothing to do: no edit is open, the trimmed name is unusable, or a rename leaves the name as
// it was.
std::optional<WorkspacePanelCommand> WorkspacePanelTreeService::commitDraft(const WorkspacePanelState& state)
{
    if (!state.inlineEdit) {
        return std::nullopt;
    }
    const WorkspacePanelInlineEditState& edit = *state.inlineEdit;
    const QString name = edit.trimmedDraftName();
    if (!isUsableName(name)) {
        return std::nullopt;
    }
    if (const auto* create = std::get_if<WorkspacePanelInlineEditMode::CreateFile>(&edit.mode.value)) {
        return WorkspacePanelCommand::createFile(create->parent, name);
    }
    if (const auto* create = std::get_if<WorkspacePanelInlineEditMode::CreateFolder>(&edit.mode.value)) {
        return WorkspacePanelCommand::createFolder(create->parent, name);
    }
    // Both create cases have returned above, so Rename is what remains. A further case added to
    // the variant needs its own branch before this, or the get would throw.
    const auto& rename = std::get<WorkspacePanelInlineEditMode::Rename>(edit.mode.value);
    // An untouched draft is no rename even when the name has blanks at its ends, which trimming would
    // otherwise take off.
    if (sameName(name, rename.originalName) || sameName(edit.draftName, rename.originalName)) {
        // For an original name " notes " left untouched, the trimmed "notes" differs but the draft
        // itself matches. For an original "notes" edited to "notes ", the trimmed text matches.
        // Neither is a rename.
        return std::nullopt;
    }
    return WorkspacePanelCommand::renameItem(rename.item, name);
}

// The editing id goes together with the edit, since both describe the same open field. The
// selected ids stay as they are.
WorkspacePanelState WorkspacePanelTreeService::cancelDraft(WorkspacePanelState state)
{
    state.inlineEdit.reset();
    state.selection.editingID.reset();
    return state;
}

// --- Drops and applied results

WorkspacePanelDropPreviewState WorkspacePanelTreeService::dropPreview(const WorkspacePanelItemIDSet& draggedIDs,
                                                                      const WorkspacePanelItemID& destinationID,
                                                                      const WorkspacePanelState& state)
{
    // The checks run from the most basic to the most specific, and the first that fails supplies
    // the reason. A refusal still carries the dragged ids and the destination.
    const auto refuse = [&](const QString& reason) {
        return WorkspacePanelDropPreviewState{draggedIDs, destinationID, false, reason};
    };
    if (draggedIDs.empty()) {
        return refuse(kNothingToMove);
    }
    const WorkspacePanelItem* destination = findIn(destinationID, state.rootItems);
    if (!destination || !destination->isFolder()) {
        return refuse(kDropOnAFolder);
    }
    // Needs its own test, because `holds` in the loop below does not count an item as inside
    // itself.
    if (draggedIDs.contains(destinationID)) {
        return refuse(kCannotMoveIntoItself);
    }
    for (const ID& id : draggedIDs) {
        const WorkspacePanelItem* dragged = findIn(id, state.rootItems);
        if (dragged && holds(*dragged, destinationID)) {
            return refuse(kCannotMoveIntoAChild);
        }
    }
    // One item from elsewhere is enough to go on. Dragging "r/a/x" and "r/b" onto "r/a" passes,
    // although "r/a/x" is already there. A root has no parent, so it does not count as being in
    // the destination.
    const bool allInDestination = std::all_of(draggedIDs.begin(), draggedIDs.end(), [&](const ID& id) {
        return parentIn(id, state.rootItems) == destinationID;
    });
    if (allInDestination) {
        return refuse(kAlreadyInThisFolder);
    }
    // Each root is a folder of its own; moves never cross from one to another, and a root itself
    // never moves.
    const std::optional<ID> destinationRoot = rootOf(destinationID, state.rootItems);
    for (const ID& id : draggedIDs) {
        const std::optional<ID> draggedRoot = rootOf(id, state.rootItems);
        // The first comparison catches a root being dragged, the second an item from another root.
        // An id that is not in the tree has no root and gives no reason to refuse.
        if (draggedRoot && (*draggedRoot == id || draggedRoot != destinationRoot)) {
            return refuse(kCannotMoveBetweenFolders);
        }
    }
    return WorkspacePanelDropPreviewState{draggedIDs, destinationID, true, std::nullopt};
}

WorkspacePanelState WorkspacePanelTreeService::previewMove(const WorkspacePanelItemIDSet& draggedIDs,
                                                           const WorkspacePanelItemID& destinationID,
                                                           WorkspacePanelState state)
{
    // Refusals are stored too, so their reason can be shown during the drag.
    state.dropPreview = dropPreview(draggedIDs, destinationID, state);
    return state;
}

WorkspacePanelState WorkspacePanelTreeService::cancelMovePreview(WorkspacePanelState state)
{
    state.dropPreview.reset();
    return state;
}

// Replaces the folder's children outright, so anything loaded deeper below it is dropped;
// refreshChildren is the variant that keeps it. An id that is unknown or belongs to a file leaves
// the tree unchanged.
WorkspacePanelState WorkspacePanelTreeService::applyChildren(const WorkspacePanelItemID& folderID,
                                                             QList<WorkspacePanelItem> children,
                                                             WorkspacePanelState state,
                                                             std::optional<qint64> heldCount)
{
    sortItems(children);
    heldCount = cutHeldCount(heldCount, children.size());
    changeEach(state.rootItems, folderID, [&children, heldCount](WorkspacePanelItem& item) {
        if (item.isFolder()) {
            item.children = children;
            item.folderLoadState = WorkspacePanelFolderLoadState::loaded;
            item.heldCount = heldCount;
        }
    });
    return state;
}

// Takes a new listing of the folder without losing what was loaded below it. Items missing from
// the new listing disappear, and new ones come in as listed.
WorkspacePanelState WorkspacePanelTreeService::refreshChildren(const WorkspacePanelItemID& folderID,
                                                               QList<WorkspacePanelItem> children,
                                                               WorkspacePanelState state,
                                                               std::optional<qint64> heldCount)
{
    sortItems(children);
    heldCount = cutHeldCount(heldCount, children.size());
    changeEach(state.rootItems, folderID, [&children, heldCount](WorkspacePanelItem& item) {
        if (!item.isFolder()) {
            return;
        }
        for (WorkspacePanelItem& child : children) {
            if (!child.isFolder()) {
                continue;
            }
            for (const WorkspacePanelItem& previous : std::as_const(item.children)) {
                // Both the id and the kind must match, so a file replaced by a folder of the same
                // name inherits nothing. If "r/a" was loaded with three children and is listed
                // again, it keeps those three; a folder not loaded before stays as the new listing
                // gives it.
                if (previous.id == child.id && previous.isFolder()
                    && previous.folderLoadState == WorkspacePanelFolderLoadState::loaded) {
                    child.children = previous.children;
                    child.folderLoadState = previous.folderLoadState;
                    break;
                }
            }
        }
        // Has to come after the loop, which still reads the previous children from the item.
        item.children = children;
        item.folderLoadState = WorkspacePanelFolderLoadState::loaded;
        item.heldCount = heldCount;
    });
    return state;
}

namespace {

// The id at `newID`'s place when `id` is `oldID` or lies below it; none otherwise.
std::optional<ID> carriedID(const ID& id, const ID& oldID, const ID& newID)
{
    if (id == oldID) {
        return newID;
    }
    // The slash keeps siblings with a common beginning apart: "r/ab" starts with "r/a" but does
    // not lie below it.
    const QString prefix = oldID.rawValue + QLatin1Char('/');
    if (id.rawValue.startsWith(prefix)) {
        // Cutting at the old id's length keeps the slash. With "r/a" becoming "r/b", the id
        // "r/a/x" leaves "/x" and turns into "r/b/x".
        return ID{newID.rawValue + id.rawValue.mid(oldID.rawValue.size())};
    }
    return std::nullopt;
}

} // namespace

// Moves expanded and selected ids from an old place to a new one, including those of everything
// below it. The tree's items are not touched.
WorkspacePanelState WorkspacePanelTreeService::carryOver(const WorkspacePanelItemID& oldID,
                                                         const WorkspacePanelItemID& newID, WorkspacePanelState state)
{
    if (oldID == newID) {
        return state;
    }
    const auto carrySet = [&](WorkspacePanelItemIDSet& set) {
        // New ids are collected apart and added after the walk. Inserted during it, an id that
        // sorts later could be met again: with "r/a" becoming "r/a/b", the new id lies below the
        // old one and would be carried twice.
        WorkspacePanelItemIDSet carried;
        for (auto it = set.begin(); it != set.end();) {
            if (const std::optional<ID> moved = carriedID(*it, oldID, newID)) {
                carried.insert(*moved);
                // erase invalidates the iterator to the removed id, so the walk goes on from the
                // one it returns.
                it = set.erase(it);
            } else {
                ++it;
            }
        }
        for (const ID& id : carried) {
            set.insert(id);
        }
    };
    carrySet(state.expandedIDs);
    carrySet(state.selection.selectedIDs);
    return state;
}

// Reads the ancestors from the id's text without looking at the tree, so they may be folders that
// are not loaded yet. For "root-1/src/a.txt" it expands "root-1" and "root-1/src", but not the
// item itself.
WorkspacePanelState WorkspacePanelTreeService::expandAncestors(const WorkspacePanelItemID& id,
                                                               WorkspacePanelState state)
{
    qsizetype slash = id.rawValue.indexOf(QLatin1Char('/'));
    while (slash > 0) {
        state.expandedIDs.insert(ID{id.rawValue.left(slash)});
        slash = id.rawValue.indexOf(QLatin1Char('/'), slash + 1);
    }
    return state;
}

WorkspacePanelState WorkspacePanelTreeService::applyCreatedItem(const WorkspacePanelItem& item,
                                                                const WorkspacePanelItemID& parentID,
                                                                WorkspacePanelState state)
{
    changeEach(state.rootItems, parentID, [&item](WorkspacePanelItem& parent) {
        // The item may already be there, for instance from a listing applied earlier. Adding it
        // again would give two rows with one id, so the existing entry is kept.
        const bool present = std::any_of(parent.children.cbegin(), parent.children.cend(),
                                         [&item](const WorkspacePanelItem& child) { return child.id == item.id; });
        if (!present) {
            parent.children.append(item);
            sortItems(parent.children);
        }
    });
    // Done even when the item was already present, so the folder opens and the item is selected
    // either way.
    state.expandedIDs.insert(parentID);
    selectOnly(state, item.id);
    return state;
}

WorkspacePanelState WorkspacePanelTreeService::applyRenamedItem(const WorkspacePanelItemID& oldID,
                                                                const QString& newName, WorkspacePanelState state)
{
    const qsizetype slash = oldID.rawValue.lastIndexOf(QLatin1Char('/'));
    // Keeps everything up to and including the last slash: "r/src/a.txt" renamed to "b.txt"
    // becomes "r/src/b.txt".
    const ID newID{slash < 0 ? newName : oldID.rawValue.left(slash + 1) + newName};
    renameIn(state.rootItems, true, oldID, newID, newName);
    // The old id no longer names an item, so the selection moves to the new one. Expanded ids are
    // not changed here; carryOver is what moves them.
    selectOnly(state, newID);
    return state;
}

WorkspacePanelState WorkspacePanelTreeService::removeItems(const WorkspacePanelItemIDSet& ids,
                                                           WorkspacePanelState state)
{
    if (ids.empty()) {
        return state;
    }
    // Subtrees go with their items. Expanded ids are kept, so a folder that returns with the same
    // id is shown open again.
    removeIn(state.rootItems, ids);
    for (const ID& id : ids) {
        state.selection.selectedIDs.erase(id);
    }
    return state;
}

WorkspacePanelState WorkspacePanelTreeService::applyMovedItems(const WorkspacePanelItemIDSet& ids,
                                                               const WorkspacePanelItemID& destinationID,
                                                               WorkspacePanelState state)
{
    if (ids.empty()) {
        return state;
    }
    // This pointer is good only for the checks before the move, as takeOut rebuilds the lists it
    // points into.
    const WorkspacePanelItem* destination = findIn(destinationID, state.rootItems);
    if (!destination || !destination->isFolder()) {
        return state;
    }
    // A destination inside the moved items would leave the tree with them, and the items with it.
    for (const ID& id : ids) {
        const WorkspacePanelItem* moved = findIn(id, state.rootItems);
        if (moved && (moved->id == destinationID || holds(*moved, destinationID))) {
            return state;
        }
    }

    Items taken;
    // An id inside another moved item is not taken separately: for "r/b" and "r/b/x", only "r/b"
    // is taken, and "x" stays within it.
    takeOut(state.rootItems, ids, taken);
    WorkspacePanelItemIDSet newIDs;
    for (WorkspacePanelItem& item : taken) {
        // The item gets its id from the destination first, then its subtree follows: "r/b/x" moved
        // to "r/a" becomes "r/a/x", and its child "y" becomes "r/a/x/y".
        item.id = ID{destinationID.rawValue + QLatin1Char('/') + item.name};
        rekeyChildren(item);
        newIDs.insert(item.id);
    }
    // Looks the destination up again by id, which the move has not changed, and sorts once after
    // all the items are in.
    changeEach(state.rootItems, destinationID, [&taken](WorkspacePanelItem& folder) {
        folder.children.append(taken);
        sortItems(folder.children);
    });
    // The selection follows the moved items under their new ids and replaces what was selected
    // before.
    state.selection.selectedIDs = std::move(newIDs);
    state.expandedIDs.insert(destinationID);
    return state;
}

} // namespace kestrova
