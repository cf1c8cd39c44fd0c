#include "NavigationHistoryApplication/NavigationHistoryService.h"

#include "AppMessagingDomain/Overloaded.h"

namespace kestrova {

namespace {

// |a - b| <= limit, without overflow for any pair of 64-bit lines.
bool withinDistance(qint64 a, qint64 b, qint64 limit)
{
    const quint64 distance = a >= b ? quint64(a) - quint64(b) : quint64(b) - quint64(a);
    return distance <= quint64(limit);
}

} // namespace

bool NavigationHistoryService::coalesces(const NavigationLocation& current, const NavigationLocation& visited) const
{
    if (!(current.target == visited.target) || current.kind != visited.kind) {
        return false;
    }
    if (!current.selection && !visited.selection) {
        return true;
    }
    if (!current.selection || !visited.selection) {
        return false;
    }
    const qint64 limit = m_policy.coalescingLineDistance();
    const auto& left = current.selection->value;
    const auto& right = visited.selection->value;
    if (const auto* a = std::get_if<NavigationSelection::Text>(&left)) {
        const auto* b = std::get_if<NavigationSelection::Text>(&right);
        return b && withinDistance(a->line, b->line, limit);
    }
    if (const auto* a = std::get_if<NavigationSelection::Range>(&left)) {
        const auto* b = std::get_if<NavigationSelection::Range>(&right);
        return b && withinDistance(a->startLine, b->startLine, limit);
    }
    // Prompts and items never coalesce, even when equal.
    return false;
}

void NavigationHistoryService::trim(NavigationHistorySnapshot& snapshot) const
{
    const qint64 maximum = m_policy.maximumEntries();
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
                trim(snapshot);
                return NavigationHistoryEvent::historyChanged(snapshot);
            },
            [&](const C::ReplaceCurrent& replace) -> Result {
                snapshot.current = replace.location;
                trim(snapshot);
                return NavigationHistoryEvent::currentChanged(snapshot.current);
            },
            [&](const C::JumpTo& jump) -> Result {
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
                if (snapshot.backStack.isEmpty()) {
                    return std::nullopt;
                }
                NavigationLocation target = snapshot.backStack.takeLast();
                if (snapshot.current) {
                    snapshot.forwardStack.prepend(*snapshot.current);
                }
                snapshot.current = target;
                trim(snapshot);
                return NavigationHistoryEvent::navigationRequested(std::move(target));
            },
            [&](const C::GoForward&) -> Result {
                if (snapshot.forwardStack.isEmpty()) {
                    return std::nullopt;
                }
                NavigationLocation target = snapshot.forwardStack.takeFirst();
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
