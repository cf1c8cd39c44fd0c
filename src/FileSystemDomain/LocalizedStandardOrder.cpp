#include "FileSystemDomain/LocalizedStandardOrder.h"

#include <QCollator>
#include <QLocale>

namespace kestrova {

namespace {

QCollator makeCollator()
{
    QCollator collator(QLocale(QLocale::English, QLocale::UnitedStates));
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setIgnorePunctuation(false);
    return collator;
}

} // namespace

int localizedStandardCompare(QStringView lhs, QStringView rhs)
{
    // QCollator is reentrant, not thread-safe: one per thread.
    thread_local const QCollator collator = makeCollator();
    const int order = collator.compare(lhs, rhs);
    if (order != 0) {
        return order < 0 ? -1 : 1;
    }
    const int tieBreak = lhs.compare(rhs, Qt::CaseSensitive);
    return tieBreak < 0 ? -1 : (tieBreak > 0 ? 1 : 0);
}

} // namespace kestrova
