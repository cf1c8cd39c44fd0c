#pragma once

#include <QStringView>

namespace kestrova::gitoutput {

// Trims spaces and tabs (Unicode space separators and U+0009) from both ends; line breaks stay.
inline bool isSpaceOrTab(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

inline QStringView trimSpacesAndTabs(QStringView text)
{
    while (!text.isEmpty() && isSpaceOrTab(text.front())) {
        text = text.sliced(1);
    }
    while (!text.isEmpty() && isSpaceOrTab(text.back())) {
        text.chop(1);
    }
    return text;
}

} // namespace kestrova::gitoutput
