#pragma once

#include "Kestrova/KestrovaFocusDirection.h"
#include "Kestrova/KestrovaFocusPage.h"

#include <QList>

#include <optional>

namespace kestrova {

// The focusable surfaces of a window as rectangles, in an order that breaks ties and drives
// next/previous. Pure.
struct KestrovaFocusNavigationMap {
    QList<KestrovaFocusPage> pages;

    // The first page showing the target.
    std::optional<KestrovaFocusPage> page(const KestrovaFocusTarget& target) const;

    // Next (offset +1) or previous (-1) in map order, wrapping around. Without a current target (or
    // one not on the map) the count starts from position -1, so previous gives the second-to-last page.
    // None only for an empty map.
    std::optional<KestrovaFocusTarget> cyclicTarget(const std::optional<KestrovaFocusTarget>& current,
                                                    int offset) const;

    // The nearest page wholly on the given side of the current one (touching edges count), by
    // directionalScore; equal scores go to the page earlier on the map. Without a current page the
    // first page. None when nothing lies on that side.
    std::optional<KestrovaFocusTarget> spatialTarget(const std::optional<KestrovaFocusTarget>& current,
                                                     KestrovaFocusDirection direction) const;

    // Cost of moving from the page nearest to (cx, cy) to `frame`: the gap along the motion weighs
    // 1000 per unit; pages that overlap across the motion earn the overlap, others pay 100 per unit
    // of centre offset.
    double directionalScore(KestrovaFocusDirection direction, const KestrovaFocusFrame& frame, double cx,
                            double cy) const;

    bool operator==(const KestrovaFocusNavigationMap&) const = default;
};

} // namespace kestrova
