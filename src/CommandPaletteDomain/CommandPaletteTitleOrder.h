#pragma once

#include <QStringView>

namespace kestrova {

// The shared file-browser order (localizedStandardCompare), answered without the collator when both
// titles are printable ASCII: a table of the collator's own primary weights for those characters,
// numbers compared by value, then code units. Other titles go to localizedStandardCompare itself.
// Ranking sorts tens of thousands of tied titles, where the collator's cost per comparison dominates.
// Safe to call from any thread.
int compareCommandPaletteTitles(QStringView lhs, QStringView rhs);

// For sorts that check each title once: whether a title takes the table, and the table's answer for
// two titles that both do.
bool takesPlainTitleOrder(QStringView title);
int comparePlainTitles(QStringView lhs, QStringView rhs);

} // namespace kestrova
