#pragma once

#include <QStringView>

namespace kestrova::textTrimming {

// Tab and the Unicode space separators (category Zs); not line ends.
bool isWhitespace(char16_t unit);
// The above, the line ends LF, VT, FF, CR, NEL, and the line and paragraph separators.
bool isWhitespaceOrNewline(char16_t unit);

QStringView trimWhitespace(QStringView text);
QStringView trimWhitespaceAndNewlines(QStringView text);

} // namespace kestrova::textTrimming
