#include "GitInfrastructure/LocalizedPathOrder.h"

#include <QLocale>

namespace kestrova {

LocalizedPathOrder::LocalizedPathOrder() : m_collator(QLocale(QLocale::English, QLocale::UnitedStates))
{
    m_collator.setNumericMode(true);
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
    m_collator.setIgnorePunctuation(false);
}

int LocalizedPathOrder::compare(QStringView a, QStringView b) const
{
    const int byCollation = m_collator.compare(a, b);
    if (byCollation != 0) {
        return byCollation;
    }
    return a.compare(b);
}

} // namespace kestrova
