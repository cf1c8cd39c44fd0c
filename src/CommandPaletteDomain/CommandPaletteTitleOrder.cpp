/*
 * Routes title comparisons to the shared standard order: the plain comparison runs when both
 * titles pass the plain-text check, and a single failing title sends the pair to
 * localizedStandardCompare.
 */
#include "CommandPaletteDomain/CommandPaletteTitleOrder.h"

#include "FileSystemDomain/LocalizedStandardOrder.h"

namespace kestrova {

int comparePlainTitles(QStringView a, QStringView b)
{
    return comparePlainStandardOrder(a, b);
}

bool takesPlainTitleOrder(QStringView title)
{
    return isPlainStandardOrderText(title);
}

int compareCommandPaletteTitles(QStringView lhs, QStringView rhs)
{
    if (isPlainStandardOrderText(lhs) && isPlainStandardOrderText(rhs)) {
        return comparePlainStandardOrder(lhs, rhs);
    }
    return localizedStandardCompare(lhs, rhs);
}

} // namespace kestrova
