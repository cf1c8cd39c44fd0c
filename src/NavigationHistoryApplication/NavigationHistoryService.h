#pragma once

#include "NavigationHistoryApplication/NavigationHistoryPolicy.h"
#include "NavigationHistoryDomain/NavigationHistoryCommand.h"
#include "NavigationHistoryDomain/NavigationHistoryEvent.h"
#include "NavigationHistoryDomain/NavigationHistorySnapshot.h"

#include <optional>

namespace kestrova {

// The one place a back/current/forward history changes. Holds only its policy; the snapshot belongs
// to the caller. Pure and synchronous; no command fails.
//
// A visit coalesces with (replaces) the current location when both have the same target and kind,
// and either both have no selection, or both are text selections (or both range selections) whose
// lines (start lines) lie at most `coalescingLineDistance` apart, or each lies in the lines the other
// location says were on screen (`NavigationMetadata::firstVisibleLineKey` and `lastVisibleLineKey`): the
// view did not move, so nothing visibly changed. Anything else adds a new entry. Back and forward
// pass over (and drop) entries that show what the current location shows, so that a step always
// goes somewhere else. After a change each stack is trimmed to `maximumEntries`: the oldest back
// entries and the farthest forward entries go first.
class NavigationHistoryService {
public:
    explicit NavigationHistoryService(NavigationHistoryPolicy policy) : m_policy(policy) { }

    const NavigationHistoryPolicy& policy() const { return m_policy; }

    // Changes `snapshot` in place and describes the outcome: `historyChanged` for visit, clear and
    // clearForward; `currentChanged` for replaceCurrent; `navigationRequested` for the moves, or
    // nothing when there is nowhere to go (the snapshot is then left exactly as it was).
    std::optional<NavigationHistoryEvent> apply(const NavigationHistoryCommand& command,
                                                NavigationHistorySnapshot& snapshot) const;

    bool coalesces(const NavigationLocation& current, const NavigationLocation& visited) const;
    // Whether going to `entry` would show nothing new with `current` shown: it coalesces with it, or
    // has the same target, kind and selection.
    bool isShownBy(const NavigationLocation& current, const NavigationLocation& entry) const;

private:
    void trim(NavigationHistorySnapshot& snapshot) const;

    NavigationHistoryPolicy m_policy;
};

} // namespace kestrova
