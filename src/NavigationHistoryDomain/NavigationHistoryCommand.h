/*
 * Models each request as one alternative of a variant, so a command holds only the data its own
 * case needs: a full location, an id, or nothing. The static functions build the payload and wrap
 * it in `value`, moving their argument into place. Two commands are equal when they hold the same
 * alternative with equal payloads, so any two goBack() results match while goBack() and
 * goForward() differ.
 */
#pragma once

#include "NavigationHistoryDomain/NavigationLocation.h"

#include <variant>

namespace kestrova {

// A request to the navigation history service.
struct NavigationHistoryCommand {
    struct Visit {
        NavigationLocation location;
        bool operator==(const Visit&) const = default;
    };
    struct ReplaceCurrent {
        NavigationLocation location;
        bool operator==(const ReplaceCurrent&) const = default;
    };
    struct JumpTo {
        NavigationLocationID id;
        bool operator==(const JumpTo&) const = default;
    };
    struct GoBack {
        bool operator==(const GoBack&) const = default;
    };
    struct GoForward {
        bool operator==(const GoForward&) const = default;
    };
    struct Clear {
        bool operator==(const Clear&) const = default;
    };
    struct ClearForward {
        bool operator==(const ClearForward&) const = default;
    };

    // Order matters here: a default-constructed command holds the first alternative, a Visit of a
    // default location, not an empty state.
    std::variant<Visit, ReplaceCurrent, JumpTo, GoBack, GoForward, Clear, ClearForward> value;

    static NavigationHistoryCommand visit(NavigationLocation location) { return {Visit{std::move(location)}}; }
    static NavigationHistoryCommand replaceCurrent(NavigationLocation location)
    {
        return {ReplaceCurrent{std::move(location)}};
    }
    static NavigationHistoryCommand jumpTo(NavigationLocationID id) { return {JumpTo{std::move(id)}}; }
    static NavigationHistoryCommand goBack() { return {GoBack{}}; }
    static NavigationHistoryCommand goForward() { return {GoForward{}}; }
    static NavigationHistoryCommand clear() { return {Clear{}}; }
    static NavigationHistoryCommand clearForward() { return {ClearForward{}}; }

    bool operator==(const NavigationHistoryCommand&) const = default;
};

} // namespace kestrova
