/*
 * Carries each report as one alternative of a variant, built by the static functions, which move
 * their argument into the event. An event owns its payload, so later changes to the history don't
 * alter one already made. Equality needs the same alternative as well as equal contents: a
 * CurrentChanged and a NavigationRequested for one location differ.
 */
#pragma once

#include "NavigationHistoryDomain/NavigationHistorySnapshot.h"

#include <optional>
#include <variant>

namespace kestrova {

// What the navigation history service reports. Events carry copies.
struct NavigationHistoryEvent {
    struct CurrentChanged {
        std::optional<NavigationLocation> location;
        bool operator==(const CurrentChanged&) const = default;
    };
    struct HistoryChanged {
        NavigationHistorySnapshot snapshot;
        bool operator==(const HistoryChanged&) const = default;
    };
    // The location that became current; the caller takes the user there.
    struct NavigationRequested {
        NavigationLocation location;
        bool operator==(const NavigationRequested&) const = default;
    };

    // A default-constructed event holds the first alternative with no location, which makes it
    // equal to currentChanged(std::nullopt).
    std::variant<CurrentChanged, HistoryChanged, NavigationRequested> value;

    static NavigationHistoryEvent currentChanged(std::optional<NavigationLocation> location)
    {
        return {CurrentChanged{std::move(location)}};
    }
    static NavigationHistoryEvent historyChanged(NavigationHistorySnapshot snapshot)
    {
        return {HistoryChanged{std::move(snapshot)}};
    }
    static NavigationHistoryEvent navigationRequested(NavigationLocation location)
    {
        return {NavigationRequested{std::move(location)}};
    }

    bool operator==(const NavigationHistoryEvent&) const = default;
};

} // namespace kestrova
