/*
 * Compares two names by the shared standard order, taking its quick ASCII comparison when both
 * names allow it and the full localized one otherwise.
 */
#include "GitInfrastructure/LocalizedPathOrder.h"

#include "FileSystemDomain/LocalizedStandardOrder.h"

namespace kestrova {

LocalizedPathOrder::LocalizedPathOrder() : m_collator(makeStandardOrderCollator()) { }

bool LocalizedPathOrder::isPlainAscii(QStringView text)
{
    return isPlainStandardOrderText(text);
}

std::optional<int> LocalizedPathOrder::asciiCompare(QStringView a, QStringView b)
{
    if (!isPlainAscii(a) || !isPlainAscii(b)) {
        return std::nullopt;
    }
    return comparePlainAscii(a, b);
}

// Checks nothing itself: callers must have passed both names through isPlainAscii first.
int LocalizedPathOrder::comparePlainAscii(QStringView a, QStringView b)
{
    return comparePlainStandardOrder(a, b);
}

// Leaves m_collator alone; that one makes the sort keys in stableSort.
int LocalizedPathOrder::collatorCompare(QStringView a, QStringView b) const
{
    return localizedStandardCompare(a, b);
}

int LocalizedPathOrder::compare(QStringView a, QStringView b) const
{
    // Tests for a value, not for nonzero: equal ASCII names return 0 here.
    if (const std::optional<int> fast = asciiCompare(a, b)) {
        return *fast;
    }
    return collatorCompare(a, b);
}

} // namespace kestrova
