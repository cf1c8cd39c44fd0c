/*
 * Applies edits to one editor group in place, keeping the tab list, the active id and the
 * recent-selection list in step. `apply` unpacks a command and forwards it to the matching method,
 * and the methods that change the active tab do so through `select`. Code that removes tabs must
 * change `tabs` first, because `select` and the pruning both test ids against the list as it
 * stands. The drag arithmetic at the end is separate and touches no group.
 */
#include "EditorDomain/EditorGroupService.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace kestrova {

namespace {

qsizetype indexOfTab(const EditorGroup& group, const QUuid& tabID)
{
    for (qsizetype i = 0; i < group.tabs.size(); ++i) {
        if (group.tabs.at(i).id == tabID) {
            return i;
        }
    }
    return -1;
}

bool hasTab(const EditorGroup& group, const QUuid& tabID)
{
    return indexOfTab(group, tabID) >= 0;
}

// Keeps the order of the ids that remain. It does not remove repeated ids; `select` does that for
// the id it puts at the head.
void pruneRecentTabs(EditorGroup& group)
{
    group.mruTabIDs.removeIf([&group](const QUuid& tabID) { return !hasTab(group, tabID); });
}

} // namespace

std::optional<EditorTab> EditorGroupService::apply(const EditorGroupCommand& command, EditorGroup& group) const
{
    return std::visit(
        [&](const auto& payload) -> std::optional<EditorTab> {
            using T = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<T, EditorGroupCommand::Open>) {
                return open(payload.tab, group);
            } else if constexpr (std::is_same_v<T, EditorGroupCommand::Select>) {
                select(payload.tabID, group);
                return std::nullopt;
            } else if constexpr (std::is_same_v<T, EditorGroupCommand::Close>) {
                return close(payload.tabID, group);
            } else if constexpr (std::is_same_v<T, EditorGroupCommand::Move>) {
                move(payload.tabID, payload.to, group);
                return std::nullopt;
            } else if constexpr (std::is_same_v<T, EditorGroupCommand::MoveToGroup>) {
                // Needed although it does nothing: this payload also has a `tabID`, so without the
                // branch it would reach the final else and close the tabs to the right.
                return std::nullopt;
            } else if constexpr (std::is_same_v<T, EditorGroupCommand::CloseOthers>) {
                // The result type has room for one tab, so the list of removed tabs is dropped
                // here and below. A caller that needs it calls the method directly.
                closeOthers(payload.tabID, group);
                return std::nullopt;
            } else {
                closeToRight(payload.tabID, group);
                return std::nullopt;
            }
        },
        command.value);
}

EditorTab EditorGroupService::open(const EditorTab& tab, EditorGroup& group) const
{
    for (const EditorTab& existing : group.tabs) {
        // The match is on the document, not on the tab's id, so the id answered can differ from
        // the one passed in.
        if (existing.bufferID == tab.bufferID) {
            const EditorTab found = existing;
            select(found.id, group);
            return found;
        }
    }
    // The append has to come before the selection, because `select` ignores an id that no tab has.
    group.tabs.append(tab);
    select(tab.id, group);
    return tab;
}

void EditorGroupService::select(const std::optional<QUuid>& tabID, EditorGroup& group) const
{
    if (!tabID) {
        group.activeTabID.reset();
        // The recent list survives a cleared selection, apart from ids whose tabs are gone.
        pruneRecentTabs(group);
        return;
    }
    if (!hasTab(group, *tabID)) {
        return;
    }
    group.activeTabID = *tabID;
    // Removing the id before putting it in front keeps it in the list once: selecting C with B, A,
    // C gives C, B, A.
    group.mruTabIDs.removeAll(*tabID);
    group.mruTabIDs.prepend(*tabID);
    pruneRecentTabs(group);
}

std::optional<EditorTab> EditorGroupService::close(const QUuid& tabID, EditorGroup& group) const
{
    const qsizetype index = indexOfTab(group, tabID);
    if (index < 0) {
        return std::nullopt;
    }
    const EditorTab removed = group.tabs.takeAt(index);
    group.mruTabIDs.removeAll(tabID);
    // An empty `activeTabID` never equals an id, so closing a tab while nothing is selected leaves
    // nothing selected.
    if (group.activeTabID == tabID) {
        std::optional<QUuid> next;
        for (const QUuid& candidate : std::as_const(group.mruTabIDs)) {
            if (hasTab(group, candidate)) {
                next = candidate;
                break;
            }
        }
        // With the tab gone, `index` is the place of its right neighbour. When no recent id is
        // usable, closing B in A B C picks C at 1; closing C leaves two tabs, 2 is out of range,
        // and the last tab, B, is taken below.
        if (!next && index < group.tabs.size()) {
            next = group.tabs.at(index).id;
        }
        if (!next && !group.tabs.isEmpty()) {
            next = group.tabs.constLast().id;
        }
        // `next` is still empty when the last tab was closed, and `select` then clears the
        // selection.
        select(next, group);
    } else {
        pruneRecentTabs(group);
    }
    return removed;
}

void EditorGroupService::move(const QUuid& tabID, qsizetype to, EditorGroup& group) const
{
    const qsizetype index = indexOfTab(group, tabID);
    if (index < 0) {
        return;
    }
    // The list holds at least the tab found above, so the upper bound is never negative. With four
    // tabs, 9 becomes 3 and -2 becomes 0.
    const qsizetype destination = std::min(std::max<qsizetype>(to, 0), group.tabs.size() - 1);
    if (destination == index) {
        return;
    }
    group.tabs.move(index, destination);
}

QList<EditorTab> EditorGroupService::closeOthers(const QUuid& tabID, EditorGroup& group) const
{
    if (!hasTab(group, tabID)) {
        return {};
    }
    QList<EditorTab> removed;
    QList<EditorTab> kept;
    for (const EditorTab& tab : std::as_const(group.tabs)) {
        (tab.id == tabID ? kept : removed).append(tab);
    }
    // The list is replaced before `select` runs, so its pruning drops the removed ids and leaves
    // `tabID` as the only recent one.
    group.tabs = kept;
    select(tabID, group);
    return removed;
}

QList<EditorTab> EditorGroupService::closeToRight(const QUuid& tabID, EditorGroup& group) const
{
    const qsizetype anchor = indexOfTab(group, tabID);
    if (anchor < 0) {
        return {};
    }
    // Copied before the list is cut. With anchor 1 in A B C D, this takes C D and the resize keeps
    // A B; with the last tab as anchor it is empty.
    const QList<EditorTab> removed = group.tabs.mid(anchor + 1);
    group.tabs.resize(anchor + 1);
    pruneRecentTabs(group);
    if (!group.activeTabID || !hasTab(group, *group.activeTabID)) {
        select(tabID, group);
    }
    return removed;
}

namespace EditorTabDragModel {

qsizetype dropIndex(qsizetype origin, qsizetype count, double translation, double tabWidth)
{
    if (count <= 0) {
        return 0;
    }
    // Relies on the check above: with a count of 0 the upper bound would be -1.
    const auto clamped = [count](qsizetype target) { return target < 0 ? 0 : std::min(target, count - 1); };
    if (!std::isfinite(translation) || !std::isfinite(tabWidth)) {
        return clamped(origin);
    }
    // std::round rounds halves away from zero.
    const double steps = std::round(translation / std::max(tabWidth, 1.0));
    // Tested before the cast, because converting a double that does not fit the integer type is
    // undefined; the built-in then catches an overflow of origin plus steps. For origin 1, four
    // tabs 100 wide and a drag of 250, 2.5 rounds to 3, the target is 4, and it is clamped to 3.
    constexpr double limit = 9.0e18; // inside the range of a 64-bit count
    qsizetype target = 0;
    if (!std::isfinite(steps) || std::fabs(steps) >= limit
        || __builtin_add_overflow(origin, static_cast<qsizetype>(steps), &target)) {
        return clamped(origin);
    }
    return clamped(target);
}

} // namespace EditorTabDragModel

} // namespace kestrova
