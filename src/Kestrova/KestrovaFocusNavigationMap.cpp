/*
 * Works out where keyboard focus goes next, either along the map's order or across its rectangles.
 * Stepping by order turns the current target into an index, adds the offset and wraps the result.
 * Moving by side looks up the current page, drops the pages that are not wholly past its edge and
 * keeps the candidate with the lowest directionalScore. Nothing here changes the map or moves the
 * focus: the caller gets a target and acts on it.
 */
#include "Kestrova/KestrovaFocusNavigationMap.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrova {

std::optional<KestrovaFocusPage> KestrovaFocusNavigationMap::page(const KestrovaFocusTarget& target) const
{
    for (const KestrovaFocusPage& candidate : pages) {
        if (candidate.target == target) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::optional<KestrovaFocusTarget> KestrovaFocusNavigationMap::cyclicTarget(
    const std::optional<KestrovaFocusTarget>& current, int offset) const
{
    const qsizetype count = pages.size();
    if (count == 0) {
        return std::nullopt;
    }
    // Stays -1 for a target that is missing or not on the map, so a step of +1 lands on index 0.
    qsizetype position = -1;
    if (current) {
        for (qsizetype index = 0; index < count; ++index) {
            if (pages[index].target == *current) {
                position = index;
                break;
            }
        }
    }
    const qsizetype shifted = position + offset;
    // The % operator keeps the sign of the dividend, so count is added before the second one. With
    // 3 pages, position 0 and offset -1 give -1, then 2, the last page; position 2 and offset +1
    // give 3, then 0.
    const qsizetype wrapped = ((shifted % count) + count) % count;
    return pages[wrapped].target;
}

namespace {

// Tests one edge against the opposite one, so a page that overlaps the current one along the
// motion lies on neither side. Cycling directions have no side, which leaves spatialTarget without
// a candidate for them.
bool liesOnSide(KestrovaFocusDirection direction, const KestrovaFocusFrame& candidate, const KestrovaFocusFrame& current)
{
    switch (direction) {
    case KestrovaFocusDirection::left:
        return candidate.maxX() <= current.minX();
    case KestrovaFocusDirection::right:
        return candidate.minX() >= current.maxX();
    case KestrovaFocusDirection::up:
        return candidate.maxY() <= current.minY();
    case KestrovaFocusDirection::down:
        return candidate.minY() >= current.maxY();
    case KestrovaFocusDirection::next:
    case KestrovaFocusDirection::previous:
        return false;
    }
    return false;
}

} // namespace

std::optional<KestrovaFocusTarget> KestrovaFocusNavigationMap::spatialTarget(
    const std::optional<KestrovaFocusTarget>& current, KestrovaFocusDirection direction) const
{
    const std::optional<KestrovaFocusPage> currentPage = current ? page(*current) : std::nullopt;
    if (!currentPage) {
        return pages.isEmpty() ? std::nullopt : std::optional(pages.first().target);
    }
    const KestrovaFocusFrame& from = currentPage->frame;
    const double cx = from.midX();
    const double cy = from.midY();

    std::optional<KestrovaFocusTarget> best;
    double bestScore = std::numeric_limits<double>::infinity();
    for (const KestrovaFocusPage& candidate : pages) {
        if (candidate.target == currentPage->target || !liesOnSide(direction, candidate.frame, from)) {
            continue;
        }
        const double score = directionalScore(direction, candidate.frame, cx, cy);
        // The first candidate is taken whatever its score; after that only a strictly lower one
        // replaces it.
        if (!best || score < bestScore) {
            best = candidate.target;
            bestScore = score;
        }
    }
    return best;
}

double KestrovaFocusNavigationMap::directionalScore(KestrovaFocusDirection direction, const KestrovaFocusFrame& frame,
                                                    double cx, double cy) const
{
    if (pages.isEmpty() || direction == KestrovaFocusDirection::next || direction == KestrovaFocusDirection::previous) {
        return 0;
    }
    // The reference is the page whose centre is nearest to the given centre, first one on ties.
    const KestrovaFocusFrame* reference = nullptr;
    double nearest = std::numeric_limits<double>::infinity();
    for (const KestrovaFocusPage& candidate : pages) {
        const double distance = std::hypot(candidate.frame.midX() - cx, candidate.frame.midY() - cy);
        // Taking the first page unconditionally guarantees that reference is set before it is
        // dereferenced below.
        if (!reference || distance < nearest) {
            reference = &candidate.frame;
            nearest = distance;
        }
    }
    const KestrovaFocusFrame& r = *reference;

    double gap = 0;
    double overlap = 0;
    double centreOffset = 0;
    switch (direction) {
    case KestrovaFocusDirection::left:
    case KestrovaFocusDirection::right:
        gap = direction == KestrovaFocusDirection::left ? r.minX() - frame.maxX() : frame.minX() - r.maxX();
        overlap = std::max(0.0, std::min(r.maxY(), frame.maxY()) - std::max(r.minY(), frame.minY()));
        centreOffset = std::abs(frame.midY() - cy);
        break;
    case KestrovaFocusDirection::up:
    case KestrovaFocusDirection::down:
        gap = direction == KestrovaFocusDirection::up ? r.minY() - frame.maxY() : frame.minY() - r.maxY();
        overlap = std::max(0.0, std::min(r.maxX(), frame.maxX()) - std::max(r.minX(), frame.minX()));
        centreOffset = std::abs(frame.midX() - cx);
        break;
    case KestrovaFocusDirection::next:
    case KestrovaFocusDirection::previous:
        return 0;
    }
    // Lower is better, and the result can be negative. From a 100 by 100 page at the origin going
    // right, a page 10 away that shares 50 of its height costs 10 * 1000 - 50 = 9950. One that
    // touches the edge but sits 200 off centre with no overlap costs 200 * 100 = 20000, so the
    // first wins.
    return std::max(gap, 0.0) * 1000 + (overlap > 0 ? 0 : centreOffset * 100) - overlap;
}

} // namespace kestrova
