/*
 * Applies navigation commands to a snapshot the caller owns and answers with an event telling what
 * came of it. Each command goes through one variant visit in `apply`. Visits ask `coalesces`
 * whether to overwrite the current location or push it, while back and forward ask the looser
 * `isShownBy` which entries to skip. The back stack runs oldest to newest and the forward stack
 * nearest to farthest, so the ends that touch the current location are the back stack's tail and
 * the forward stack's head.
 */
#include "NavigationHistoryApplication/NavigationHistoryService.h"

#include "AppMessagingDomain/Overloaded.h"

namespace kestrova {

namespace {

// |a - b| <= limit, without overflow for any pair of 64-bit lines.
bool withinDistance(qint64 a, qint64 b, qint64 limit)
{
    // Converting to unsigned before subtracting makes the arithmetic wrap instead of overflow: the
    // lowest and highest 64-bit lines come out 2^64 - 1 apart, which a signed result could not
    // hold. The cast of `limit` below relies on it not being negative, which the policy's clamp
    // ensures.
    const quint64 distance = a >= b ? quint64(a) - quint64(b) : quint64(b) - quint64(a);
    return distance <= quint64(limit);
}

// The lines a location says were on screen when it was recorded, none when it does not say.
std::optional<std::pair<qint64, qint64>> visibleLines(const NavigationLocation& location)
{
    // The lines are stored as text, so each may be absent or fail to parse; either way the whole
    // pair is dropped and only the line distance can then join two places.
    const NavigationStringMap& values = location.metadata.values;
    const auto first = values.constFind(QString::fromLatin1(NavigationMetadata::firstVisibleLineKey));
    const auto last = values.constFind(QString::fromLatin1(NavigationMetadata::lastVisibleLineKey));
    if (first == values.constEnd() || last == values.constEnd()) {
        return std::nullopt;
    }
    bool firstOK = false;
    bool lastOK = false;
    const qint64 from = first->toLongLong(&firstOK);
    const qint64 to = last->toLongLong(&lastOK);
    // A reversed pair such as 40 to 1, or 0 to -1, is no screen at all. A pair with equal ends is
    // kept as a screen of one line.
    if (!firstOK || !lastOK || to < from) {
        return std::nullopt;
    }
    return std::pair(from, to);
}

// Both ends are inclusive, and an unknown screen shows no line.
bool shows(const std::optional<std::pair<qint64, qint64>>& lines, qint64 line)
{
    return lines && line >= lines->first && line <= lines->second;
}

// The line a text or range selection stands on.
std::optional<qint64> lineOf(const NavigationSelection& selection)
{
    // Only the start of a range counts, so ranges 10 to 99 and 13 to 13 stand three lines apart.
    // Prompts and items have no line and give none.
    if (const auto* text = std::get_if<NavigationSelection::Text>(&selection.value)) {
        return text->line;
    }
    if (const auto* range = std::get_if<NavigationSelection::Range>(&selection.value)) {
        return range->startLine;
    }
    return std::nullopt;
}

} // namespace

bool NavigationHistoryService::coalesces(const NavigationLocation& current, const NavigationLocation& visited) const
{
    if (!(current.target == visited.target) || current.kind != visited.kind) {
        return false;
    }
    // With the same target and kind and no selection on either side, nothing is left to tell the
    // two places apart.
    if (!current.selection && !visited.selection) {
        return true;
    }
    if (!current.selection || !visited.selection) {
        return false;
    }
    const qint64 limit = m_policy.coalescingLineDistance();
    const auto& left = current.selection->value;
    const auto& right = visited.selection->value;
    const bool sameCase = left.index() == right.index();
    const std::optional<qint64> from = lineOf(*current.selection);
    const std::optional<qint64> to = lineOf(*visited.selection);
    if (!sameCase || !from || !to) {
        // Prompts and items never coalesce, even when equal.
        return false;
    }
    // Near lines are enough by themselves; the recorded screens matter only for places farther
    // apart than the limit.
    if (withinDistance(*from, *to, limit)) {
        return true;
    }
    // Both places on one screen, before and after: the view did not move, nothing visibly changed.
    return shows(visibleLines(current), *to) && shows(visibleLines(visited), *from);
}

bool NavigationHistoryService::isShownBy(const NavigationLocation& current, const NavigationLocation& entry) const
{
    if (coalesces(current, entry)) {
        return true;
    }
    // This catches what `coalesces` refuses although it is identical: two equal prompts stay
    // separate entries when visited, yet stepping from one to the other would show nothing new.
    return current.target == entry.target && current.kind == entry.kind && current.selection == entry.selection;
}

void NavigationHistoryService::trim(NavigationHistorySnapshot& snapshot) const
{
    const qint64 maximum = m_policy.maximumEntries();
    // The newest back entries sit at the tail, so the surplus is cut from the front: with a
    // maximum of 2, A B C D becomes C D. The maximum is at least 1, so a location just pushed
    // always survives.
    if (snapshot.backStack.size() > maximum) {
        snapshot.backStack.remove(0, snapshot.backStack.size() - maximum);
    }
    if (snapshot.forwardStack.size() > maximum) {
        snapshot.forwardStack.resize(maximum);
    }
}

std::optional<NavigationHistoryEvent> NavigationHistoryService::apply(const NavigationHistoryCommand& command,
                                                                      NavigationHistorySnapshot& snapshot) const
{
    using C = NavigationHistoryCommand;
    using Result = std::optional<NavigationHistoryEvent>;
    return std::visit(
        Overloaded{
            [&](const C::Visit& visit) -> Result {
                if (snapshot.current && coalesces(*snapshot.current, visit.location)) {
                    snapshot.current = visit.location;
                    return NavigationHistoryEvent::historyChanged(snapshot);
                }
                if (snapshot.current) {
                    snapshot.backStack.append(*snapshot.current);
                }
                snapshot.current = visit.location;
                snapshot.forwardStack.clear();
                // Trimming comes before the event is built, so that the event describes the final
                // stacks.
                trim(snapshot);
                return NavigationHistoryEvent::historyChanged(snapshot);
            },
            [&](const C::ReplaceCurrent& replace) -> Result {
                snapshot.current = replace.location;
                trim(snapshot);
                return NavigationHistoryEvent::currentChanged(snapshot.current);
            },
            [&](const C::JumpTo& jump) -> Result {
                // The caller is still asked to navigate, but neither stack changes, not even by a
                // trim.
                if (snapshot.current && snapshot.current->id == jump.id) {
                    return NavigationHistoryEvent::navigationRequested(*snapshot.current);
                }
                const auto indexOf = [&](const QList<NavigationLocation>& stack) -> qsizetype {
                    for (qsizetype i = 0; i < stack.size(); ++i) {
                        if (stack.at(i).id == jump.id) {
                            return i;
                        }
                    }
                    return -1;
                };
                // The oldest match behind, then the nearest match ahead; only the found location and
                // the old current location move.
                if (const qsizetype index = indexOf(snapshot.backStack); index >= 0) {
                    // Taking the entry out of the middle leaves its neighbours in order: jumping
                    // to B in A B C | D | E gives A C | B | D E.
                    NavigationLocation target = snapshot.backStack.takeAt(index);
                    if (snapshot.current) {
                        snapshot.forwardStack.prepend(*snapshot.current);
                    }
                    snapshot.current = target;
                    trim(snapshot);
                    return NavigationHistoryEvent::navigationRequested(std::move(target));
                }
                if (const qsizetype index = indexOf(snapshot.forwardStack); index >= 0) {
                    NavigationLocation target = snapshot.forwardStack.takeAt(index);
                    if (snapshot.current) {
                        snapshot.backStack.append(*snapshot.current);
                    }
                    snapshot.current = target;
                    trim(snapshot);
                    return NavigationHistoryEvent::navigationRequested(std::move(target));
                }
                return std::nullopt;
            },
            [&](const C::GoBack&) -> Result {
                // Entries showing what is on screen already are passed over (and dropped): a step
                // always goes somewhere else.
                qsizetype index = snapshot.backStack.size() - 1;
                while (index >= 0 && snapshot.current && isShownBy(*snapshot.current, snapshot.backStack.at(index))) {
                    --index;
                }
                // Nothing has been changed up to here, so entries the loop passed over are still
                // in the stack when there is no other place to go.
                if (index < 0) {
                    return std::nullopt;
                }
                NavigationLocation target = snapshot.backStack.at(index);
                // Cuts off the target together with the newer entries that were passed over. With
                // A t10 t11 behind t13 and a limit of 3, the index ends at 0 and the back stack is
                // left empty.
                snapshot.backStack.resize(index);
                if (snapshot.current) {
                    snapshot.forwardStack.prepend(*snapshot.current);
                }
                // The target is copied into the snapshot first and moved into the event last;
                // moving it earlier would leave the snapshot with an emptied location.
                snapshot.current = target;
                trim(snapshot);
                return NavigationHistoryEvent::navigationRequested(std::move(target));
            },
            [&](const C::GoForward&) -> Result {
                qsizetype index = 0;
                while (index < snapshot.forwardStack.size() && snapshot.current
                       && isShownBy(*snapshot.current, snapshot.forwardStack.at(index))) {
                    ++index;
                }
                if (index >= snapshot.forwardStack.size()) {
                    return std::nullopt;
                }
                NavigationLocation target = snapshot.forwardStack.at(index);
                // The count is one more than the index, to take the target itself as well as the
                // skipped entries before it.
                snapshot.forwardStack.remove(0, index + 1);
                if (snapshot.current) {
                    snapshot.backStack.append(*snapshot.current);
                }
                snapshot.current = target;
                trim(snapshot);
                return NavigationHistoryEvent::navigationRequested(std::move(target));
            },
            [&](const C::Clear&) -> Result {
                snapshot = NavigationHistorySnapshot();
                return NavigationHistoryEvent::historyChanged(snapshot);
            },
            [&](const C::ClearForward&) -> Result {
                snapshot.forwardStack.clear();
                return NavigationHistoryEvent::historyChanged(snapshot);
            },
        },
        command.value);
}

} // namespace kestrova
