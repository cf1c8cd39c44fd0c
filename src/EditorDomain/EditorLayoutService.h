#pragma once

#include "EditorDomain/EditorGroupService.h"
#include "EditorDomain/EditorWindowState.h"

#include <QByteArray>
#include <QSet>

#include <optional>

namespace kestrova {

// The operations that change an editor area's window state as a whole, each taking the state in
// place, and the questions about the split tree. No state of its own; any two instances behave the
// same. Ids that name nothing change nothing.
//
// What the operations keep true in the states they build (a decoded state is not checked): every
// group is exactly one leaf and every leaf a group, filed under its own id; focus is on an existing
// group; the recent-focus list orders all groups without duplicates; splits made here have two
// children; an area always keeps at least one group. View states are never touched.
class EditorLayoutService {
public:
    EditorGroupService groupService;

    // The ids of all leaves.
    static QSet<EditorGroupID> groupIDs(const EditorLayout& layout);
    // The first leaf depth first; none for a tree without leaves.
    static std::optional<EditorGroupID> firstGroupID(const EditorLayout& layout);
    // Replaces the first leaf with the id, depth first, by `node`; false when no leaf has it.
    static bool replaceGroup(const EditorGroupID& id, const EditorLayout& node, EditorLayout& layout);
    // The tree without any leaf with the id: splits left with one child give way to it, splits left
    // with none disappear. None when nothing is left.
    static std::optional<EditorLayout> removeGroup(const EditorGroupID& id, const EditorLayout& layout);

    // One new empty group, focused.
    EditorWindowState initialState() const;
    // Opens the tab in the group (selecting a tab that already shows its document) and focuses the
    // group. Answers the tab now selected; none, changing nothing, when the group does not exist.
    std::optional<EditorTab> openTab(const EditorTab& tab, const EditorGroupID& groupID, EditorWindowState& state) const;
    // Focuses an existing group and moves it to the front of the recent-focus list.
    void focusGroup(const EditorGroupID& groupID, EditorWindowState& state) const;
    // Splits the focused group (or the first one when nothing has focus) in two: the old group first,
    // a new empty one second, focused. Answers the new group; none, changing nothing, when the target
    // does not exist or has no leaf.
    std::optional<EditorGroupID> split(EditorSplitOrientation orientation, EditorWindowState& state) const;
    std::optional<EditorGroupID> splitRight(EditorWindowState& state) const;
    std::optional<EditorGroupID> splitDown(EditorWindowState& state) const;
    // Takes an existing group without tabs out of the area; the last group gives way to a new empty
    // one. Focus on the removed group passes to the most recent remaining one.
    bool collapseGroupIfEmpty(const EditorGroupID& groupID, EditorWindowState& state) const;
    // Moves a tab between two different groups, to `index` clamped into the target (the end when
    // none); it becomes the target's selection, the target gets focus and an emptied source goes.
    bool moveTab(const QUuid& tabID, const EditorGroupID& source, const EditorGroupID& target,
                 std::optional<qsizetype> index, EditorWindowState& state) const;

    // Indented JSON with the keys of every object in ascending order; none when a view state holds
    // a non-finite offset.
    static std::optional<QByteArray> encodeWindowState(const EditorWindowState& state);
    // None when the bytes are not a window state.
    static std::optional<EditorWindowState> decodeWindowState(const QByteArray& bytes);

private:
    static EditorGroup newEmptyGroup();
};

} // namespace kestrova
