#pragma once

#include <QtGlobal>

#include <algorithm>

namespace kestrova {

// How much history is kept and when a visit replaces the current location.
class NavigationHistoryPolicy {
public:
    // Clamps: at least one entry per stack, and a distance of at least 0 lines.
    NavigationHistoryPolicy(qint64 maximumEntries, qint64 coalescingLineDistance)
        : m_maximumEntries(std::max<qint64>(1, maximumEntries))
        , m_coalescingLineDistance(std::max<qint64>(0, coalescingLineDistance))
    {
    }

    // The most locations each stack keeps (the current location is not counted).
    qint64 maximumEntries() const { return m_maximumEntries; }
    // The largest line distance at which a visit replaces the current location instead of adding one.
    qint64 coalescingLineDistance() const { return m_coalescingLineDistance; }

    bool operator==(const NavigationHistoryPolicy&) const = default;

private:
    qint64 m_maximumEntries;
    qint64 m_coalescingLineDistance;
};

} // namespace kestrova
