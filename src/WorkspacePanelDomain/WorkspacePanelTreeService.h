#pragma once

#include "WorkspacePanelDomain/WorkspacePanelCommand.h"
#include "WorkspacePanelDomain/WorkspacePanelState.h"
#include "WorkspacePanelDomain/WorkspacePanelVisibleItem.h"

#include <QList>
#include <QString>

#include <optional>

namespace kestrova {

// The file tree's logic, as pure functions: each takes a state (or a list of items) and returns a new
// value, changing nothing else. Nothing is cached; every call walks the tree from the roots, which the
// bounded folder listings keep small.
//
// Where an operation needs "the selected item" it takes the anchor: the first id of the selection in
// the set's (text) order.
//
// Tree order: siblings sorted stably, folders before files, names in the file browser's natural
// order. Every operation that sets or extends a folder's children sorts them; root items keep the
// order of the roots.
struct WorkspacePanelTreeService {
    // Reasons a drop is refused, as shown to the user.
    static const QString kNothingToMove;
    static const QString kDropOnAFolder;
    static const QString kCannotMoveIntoItself;
    static const QString kCannotMoveIntoAChild;
    static const QString kAlreadyInThisFolder;
    static const QString kCannotMoveBetweenFolders;

    // Names a create draft starts with.
    static const QString kDefaultFileName;
    static const QString kDefaultFolderName;

    // The id of the draft row of a new file or folder in `parent`.
    static WorkspacePanelItemID fileDraftID(const WorkspacePanelItemID& parent);
    static WorkspacePanelItemID folderDraftID(const WorkspacePanelItemID& parent);
    // The id of the notice row of a folder whose listing was cut, and its text ("260 of 310 shown").
    static WorkspacePanelItemID listingCutNoticeID(const WorkspacePanelItemID& folder);
    static QString listingCutNoticeText(qint64 shown, qint64 held);

    // --- Rows, lookup, selection and expansion

    // The rows: each root at depth 0; under an item, the draft row of a create edit whose parent it is
    // (even when collapsed), then, for an expanded folder, its children and, when its listing was cut,
    // a notice row after them. An item under rename shows the draft text as its name.
    static QList<WorkspacePanelVisibleItem> visibleItems(const WorkspacePanelState& state);
    // Depth first, each item before its children.
    static std::optional<WorkspacePanelItem> findItem(const WorkspacePanelItemID& id,
                                                      const QList<WorkspacePanelItem>& items);
    // The item whose children directly hold `id`; none for a root item or an id not in the tree.
    static std::optional<WorkspacePanelItemID> parentID(const WorkspacePanelItemID& id,
                                                        const QList<WorkspacePanelItem>& items);
    // Selects exactly `id` (not checked against the tree).
    static WorkspacePanelState select(const WorkspacePanelItemID& id, WorkspacePanelState state);
    // Moves the selection by `offset` rows (draft and notice rows skipped), clamped to the first and last row.
    // From no selection, or from an id without a row, it counts from the first row.
    static WorkspacePanelState moveSelection(qint64 offset, WorkspacePanelState state);
    // Opens or closes a folder; files and unknown ids change nothing.
    static WorkspacePanelState toggleExpansion(const WorkspacePanelItemID& id, WorkspacePanelState state);
    // Whether the item exists and its children have not been read.
    static bool needsChildren(const WorkspacePanelItemID& id, const WorkspacePanelState& state);
    // Marks the folder with this id as loading.
    static WorkspacePanelState markLoading(const WorkspacePanelItemID& id, WorkspacePanelState state);
    // The right (expand) and left (collapse) arrow keys on the anchor: open a closed folder or step into
    // an open one's first child; close an open folder or step out to the parent.
    static WorkspacePanelState expandOrCollapseSelection(bool expand, WorkspacePanelState state);
    // Sorts siblings in the tree order.
    static void sortItems(QList<WorkspacePanelItem>& items);

    // --- Inline drafts

    // Opens a new-file (new-folder) draft under `parent`, replacing any open draft, selects its row and
    // expands the parent.
    static WorkspacePanelState beginCreateFile(const WorkspacePanelItemID& parent, WorkspacePanelState state);
    static WorkspacePanelState beginCreateFolder(const WorkspacePanelItemID& parent, WorkspacePanelState state);
    // Opens a rename draft of the item; an id not in the tree changes nothing.
    static WorkspacePanelState beginRename(const WorkspacePanelItemID& id, WorkspacePanelState state);
    // Replaces the draft's text, as typed.
    static WorkspacePanelState updateDraftName(const QString& text, WorkspacePanelState state);
    // The command the open draft asks for, if any. The trimmed name must be a usable file name: not
    // empty, not "." or "..", no NUL character. A rename to the original name (compared after both are
    // composed to NFC) asks for nothing.
    static std::optional<WorkspacePanelCommand> commitDraft(const WorkspacePanelState& state);
    // Closes the draft; the selection and the expanded folders stay.
    static WorkspacePanelState cancelDraft(WorkspacePanelState state);

    // --- Drops and applied results

    // Whether moving `draggedIDs` into `destinationID` is allowed, and if not, why. Refused: nothing
    // dragged; a destination that is no folder of the tree; into itself; into a child; when every
    // dragged item already sits in the destination; a root item, or an item of another root.
    static WorkspacePanelDropPreviewState dropPreview(const WorkspacePanelItemIDSet& draggedIDs,
                                                      const WorkspacePanelItemID& destinationID,
                                                      const WorkspacePanelState& state);
    static WorkspacePanelState previewMove(const WorkspacePanelItemIDSet& draggedIDs,
                                           const WorkspacePanelItemID& destinationID, WorkspacePanelState state);
    static WorkspacePanelState cancelMovePreview(WorkspacePanelState state);
    // Puts the folder's children in place, sorted, and marks it loaded. `heldCount` is how many items
    // the folder holds; when more than the children, the folder keeps it (its listing was cut).
    static WorkspacePanelState applyChildren(const WorkspacePanelItemID& folderID,
                                             QList<WorkspacePanelItem> children, WorkspacePanelState state,
                                             std::optional<qint64> heldCount = std::nullopt);
    // Puts a fresh listing of a folder in place, sorted, and marks it loaded. A child folder that is
    // still listed keeps what was loaded below it, so re-reading a folder never collapses the tree
    // under it.
    static WorkspacePanelState refreshChildren(const WorkspacePanelItemID& folderID,
                                               QList<WorkspacePanelItem> children, WorkspacePanelState state,
                                               std::optional<qint64> heldCount = std::nullopt);
    // After an item moved from `oldID` to `newID` (renamed or moved): expanded folders at or below
    // the old place are expanded at the new place, and a selection there follows the item.
    static WorkspacePanelState carryOver(const WorkspacePanelItemID& oldID, const WorkspacePanelItemID& newID,
                                         WorkspacePanelState state);
    // Expands every folder above the item (by its id), so that its row is shown.
    static WorkspacePanelState expandAncestors(const WorkspacePanelItemID& id, WorkspacePanelState state);
    // Adds the item to the parent's children unless one has its id, expands the parent and selects it.
    static WorkspacePanelState applyCreatedItem(const WorkspacePanelItem& item, const WorkspacePanelItemID& parentID,
                                                WorkspacePanelState state);
    // Gives the item its new name and id, re-keys its descendants, sorts its siblings again and selects
    // it.
    static WorkspacePanelState applyRenamedItem(const WorkspacePanelItemID& oldID, const QString& newName,
                                                WorkspacePanelState state);
    // Takes the items out with their subtrees and drops them from the selection.
    static WorkspacePanelState removeItems(const WorkspacePanelItemIDSet& ids, WorkspacePanelState state);
    // Moves the items with their subtrees into the destination folder, re-keyed, and selects them. A
    // destination that is no folder of the tree, or that is one of the moved items or lies inside one,
    // changes nothing.
    static WorkspacePanelState applyMovedItems(const WorkspacePanelItemIDSet& ids,
                                               const WorkspacePanelItemID& destinationID, WorkspacePanelState state);
};

} // namespace kestrova
