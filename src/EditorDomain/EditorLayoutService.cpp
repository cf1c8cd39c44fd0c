/*
 * Edits an editor area's window state: splitting, focusing, opening and moving tabs, collapsing
 * empty groups, and converting the state to and from bytes. The layout tree holds only group ids,
 * while the groups themselves sit in a map, so each operation that adds or removes a group must
 * change both. Recursive helpers handle the tree, and the state operations build on them. Focus
 * changes mostly pass through focusGroup(), which requires the group to be in the map already and
 * keeps the recent-focus list in step.
 */
#include "EditorDomain/EditorLayoutService.h"

#include <QJsonDocument>

#include <algorithm>

namespace kestrova {

namespace {

// Gathers into one shared set, so a repeated id counts once and a split without children adds
// nothing.
void collectGroupIDs(const EditorLayout& layout, QSet<EditorGroupID>& ids)
{
    if (layout.isGroup()) {
        ids.insert(layout.groupID);
        return;
    }
    for (const EditorLayout& child : layout.children) {
        collectGroupIDs(child, ids);
    }
}

} // namespace

QSet<EditorGroupID> EditorLayoutService::groupIDs(const EditorLayout& layout)
{
    QSet<EditorGroupID> ids;
    collectGroupIDs(layout, ids);
    return ids;
}

std::optional<EditorGroupID> EditorLayoutService::firstGroupID(const EditorLayout& layout)
{
    if (layout.isGroup()) {
        return layout.groupID;
    }
    // A child without leaves answers none, and the search moves on to its next sibling.
    for (const EditorLayout& child : layout.children) {
        if (auto id = firstGroupID(child)) {
            return id;
        }
    }
    return std::nullopt;
}

bool EditorLayoutService::replaceGroup(const EditorGroupID& id, const EditorLayout& node, EditorLayout& layout)
{
    if (layout.isGroup()) {
        if (layout.groupID != id) {
            return false;
        }
        // The search ends here without descending into the new node. That matters for split(),
        // whose node contains a leaf with the very id being replaced.
        layout = node;
        return true;
    }
    for (EditorLayout& child : layout.children) {
        if (replaceGroup(id, node, child)) {
            return true;
        }
    }
    return false;
}

// Builds a new tree and leaves the given one alone. Removing B from split(A, split(B, C)) reduces
// the inner split to C, and the result is split(A, C) with the outer orientation. Splits that
// already had one child or none are simplified too, even where the id does not occur.
std::optional<EditorLayout> EditorLayoutService::removeGroup(const EditorGroupID& id, const EditorLayout& layout)
{
    if (layout.isGroup()) {
        return layout.groupID == id ? std::nullopt : std::optional<EditorLayout>(layout);
    }
    std::vector<EditorLayout> remaining;
    for (const EditorLayout& child : layout.children) {
        if (auto kept = removeGroup(id, child)) {
            remaining.push_back(std::move(*kept));
        }
    }
    if (remaining.empty()) {
        return std::nullopt;
    }
    if (remaining.size() == 1) {
        return std::move(remaining.front());
    }
    return EditorLayout::split(layout.orientation, std::move(remaining));
}

EditorGroup EditorLayoutService::newEmptyGroup()
{
    return EditorGroup(json::newUuid(), {});
}

EditorWindowState EditorLayoutService::initialState() const
{
    const EditorGroup group = newEmptyGroup();
    // The leaf, the map key, the focus and the recent-focus entry all use the group's own id,
    // which ties the tree to the map.
    const EditorGroupID id(group.id);
    return EditorWindowState(EditorLayout::group(id), {{id, group}}, id, {id}, {});
}

std::optional<EditorTab> EditorLayoutService::openTab(const EditorTab& tab, const EditorGroupID& groupID,
                                                      EditorWindowState& state) const
{
    const auto it = state.groups.find(groupID);
    if (it == state.groups.end()) {
        return std::nullopt;
    }
    // Works through a mutable iterator, so the group is changed in place inside the state.
    const EditorTab selected = groupService.open(tab, *it);
    focusGroup(groupID, state);
    return selected;
}

void EditorLayoutService::focusGroup(const EditorGroupID& groupID, EditorWindowState& state) const
{
    if (!state.groups.contains(groupID)) {
        return;
    }
    state.focusedGroupID = groupID;
    // Removing before prepending moves an id already in the list instead of duplicating it: [A, B,
    // C] becomes [C, A, B] when C gets focus.
    state.mruGroupIDs.removeAll(groupID);
    state.mruGroupIDs.prepend(groupID);
}

std::optional<EditorGroupID> EditorLayoutService::split(EditorSplitOrientation orientation,
                                                        EditorWindowState& state) const
{
    // The first leaf is used only when there is no focus at all. A focus id without a group is not
    // replaced by another target; the split is refused.
    const std::optional<EditorGroupID> target = state.focusedGroupID ? state.focusedGroupID : firstGroupID(state.layout);
    if (!target || !state.groups.contains(*target)) {
        return std::nullopt;
    }
    const EditorGroup group = newEmptyGroup();
    const EditorGroupID newID(group.id);
    // The target leaf is wrapped in a new split even if its parent has the same orientation.
    // Splitting A in split(A, B) gives split(split(A, new), B), not three siblings.
    const EditorLayout node
        = EditorLayout::split(orientation, {EditorLayout::group(*target), EditorLayout::group(newID)});
    // Comes before the map and focus are touched, so a target missing from the tree leaves the
    // state unchanged.
    if (!replaceGroup(*target, node, state.layout)) {
        return std::nullopt;
    }
    // The insertion must precede focusGroup(), which ignores ids that are not in the map.
    state.groups.insert(newID, group);
    focusGroup(newID, state);
    return newID;
}

std::optional<EditorGroupID> EditorLayoutService::splitRight(EditorWindowState& state) const
{
    return split(EditorSplitOrientation::horizontal, state);
}

std::optional<EditorGroupID> EditorLayoutService::splitDown(EditorWindowState& state) const
{
    return split(EditorSplitOrientation::vertical, state);
}

bool EditorLayoutService::collapseGroupIfEmpty(const EditorGroupID& groupID, EditorWindowState& state) const
{
    const auto it = state.groups.constFind(groupID);
    if (it == state.groups.constEnd() || !it->tabs.isEmpty()) {
        return false;
    }
    // Leaving the map first means that the searches below, which test membership in the map, can
    // no longer pick this group.
    state.groups.remove(groupID);
    std::optional<EditorLayout> remaining = removeGroup(groupID, state.layout);
    // No leaf is left, so a fresh group takes over the layout, the focus and the whole
    // recent-focus list.
    if (!remaining) {
        const EditorGroup group = newEmptyGroup();
        const EditorGroupID id(group.id);
        state.layout = EditorLayout::group(id);
        state.groups.insert(id, group);
        state.focusedGroupID = id;
        state.mruGroupIDs = {id};
        return true;
    }
    state.layout = std::move(*remaining);
    if (state.focusedGroupID == groupID) {
        std::optional<EditorGroupID> next;
        // Runs from most to least recent and skips ids without a group. The choice is copied and
        // the loop left before focusGroup() reorders the same list.
        for (const EditorGroupID& candidate : std::as_const(state.mruGroupIDs)) {
            if (state.groups.contains(candidate)) {
                next = candidate;
                break;
            }
        }
        if (!next) {
            next = firstGroupID(state.layout);
        }
        // A first leaf without a group cannot take focus; focus then rests nowhere.
        state.focusedGroupID.reset();
        if (next) {
            focusGroup(*next, state);
        }
    }
    // Needed even when focus was elsewhere, since nothing above takes the removed id out of the
    // list in that case. Other ids without a group go as well.
    state.mruGroupIDs.removeIf([&state](const EditorGroupID& id) { return !state.groups.contains(id); });
    return true;
}

bool EditorLayoutService::moveTab(const QUuid& tabID, const EditorGroupID& source, const EditorGroupID& target,
                                  std::optional<qsizetype> index, EditorWindowState& state) const
{
    if (source == target || !state.groups.contains(source) || !state.groups.contains(target)) {
        return false;
    }
    // Both groups are edited as copies and stored back only once the move is complete, so failing
    // to find the tab leaves the state untouched.
    EditorGroup sourceGroup = state.groups.value(source);
    EditorGroup targetGroup = state.groups.value(target);
    qsizetype position = -1;
    for (qsizetype i = 0; i < sourceGroup.tabs.size(); ++i) {
        if (sourceGroup.tabs.at(i).id == tabID) {
            position = i;
            break;
        }
    }
    if (position < 0) {
        return false;
    }
    const EditorTab moved = sourceGroup.tabs.takeAt(position);
    sourceGroup.mruTabIDs.removeAll(tabID);
    // The source needs a new selection only if its active tab left. With recent order B, C, A and
    // B moved away, C is chosen. If no recent id matches a remaining tab, the first tab is taken,
    // and an emptied group has no selection.
    if (sourceGroup.activeTabID == tabID) {
        const auto holds = [&sourceGroup](const QUuid& id) {
            return std::any_of(sourceGroup.tabs.cbegin(), sourceGroup.tabs.cend(),
                               [&id](const EditorTab& tab) { return tab.id == id; });
        };
        std::optional<QUuid> next;
        for (const QUuid& candidate : std::as_const(sourceGroup.mruTabIDs)) {
            if (holds(candidate)) {
                next = candidate;
                break;
            }
        }
        if (!next && !sourceGroup.tabs.isEmpty()) {
            next = sourceGroup.tabs.constFirst().id;
        }
        sourceGroup.activeTabID = next;
    }

    const qsizetype count = targetGroup.tabs.size();
    // With two tabs in the target, index 9 becomes 2 and index -1 becomes 0. Position 2 equals the
    // count, so the tab is appended.
    const qsizetype destination = index ? std::clamp<qsizetype>(*index, 0, count) : count;
    targetGroup.tabs.insert(destination, moved);
    targetGroup.activeTabID = tabID;
    targetGroup.mruTabIDs.removeAll(tabID);
    targetGroup.mruTabIDs.prepend(tabID);

    // Must be read before the group is moved into the map on the next line.
    const bool sourceEmptied = sourceGroup.tabs.isEmpty();
    state.groups.insert(source, std::move(sourceGroup));
    state.groups.insert(target, std::move(targetGroup));
    // Collapsing has to wait until the group is stored without its tab, because
    // collapseGroupIfEmpty() inspects the stored group and refuses one that still has tabs.
    if (sourceEmptied) {
        collapseGroupIfEmpty(source, state);
    }
    // Comes last because the collapse may have handed focus to some other recent group; this call
    // settles it on the target.
    focusGroup(target, state);
    return true;
}

std::optional<QByteArray> EditorLayoutService::encodeWindowState(const EditorWindowState& state)
{
    // JSON numbers cannot express infinity or NaN, so such a state is turned away before
    // conversion.
    if (!state.isEncodable()) {
        return std::nullopt;
    }
    // QJsonObject keeps its keys sorted, which gives the ascending key order.
    return QJsonDocument(state.toJson().toQJsonValue().toObject()).toJson(QJsonDocument::Indented);
}

std::optional<EditorWindowState> EditorLayoutService::decodeWindowState(const QByteArray& bytes)
{
    // A JsonDecodingError from parsing or from reading the state becomes an empty result; other
    // exceptions pass through to the caller.
    try {
        return EditorWindowState::fromJson(json::parse(bytes));
    } catch (const JsonDecodingError&) {
        return std::nullopt;
    }
}

} // namespace kestrova
