/*
 * Builds display text from a name in one pass over its UTF-16 units, asking for each unit whether
 * it must be escaped. The answer can depend on the unit before it, so the test takes the whole
 * name and an index. The result is for showing only and is not parsed back here.
 */
#include "FileSystemDomain/FileNameDisplay.h"

namespace kestrova::fileNameDisplay {

namespace {

bool isBidirectionalControl(char16_t unit)
{
    return unit == 0x061C || unit == 0x200E || unit == 0x200F || (unit >= 0x202A && unit <= 0x202E)
        || (unit >= 0x2066 && unit <= 0x2069);
}

bool needsEscape(QStringView name, qsizetype index)
{
    const char16_t unit = name[index].unicode();
    if (unit < 0x20 || (unit >= 0x7F && unit <= 0x9F) || unit == 0x2028 || unit == 0x2029
        || isBidirectionalControl(unit)) {
        return true;
    }
    // An escaped byte: a low surrogate in U+DC80..U+DCFF that is not the second half of a pair.
    return unit >= 0xDC80 && unit <= 0xDCFF && !(index > 0 && QChar::isHighSurrogate(name[index - 1].unicode()));
}

// Pads with zeros and uppercases the digits alone; callers add the lowercase prefix afterwards.
QString hex(unsigned value, int digits)
{
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

} // namespace

QString visibleText(QStringView name)
{
    // Finds the first unit to escape, so that an ordinary or empty name returns without being
    // rebuilt.
    qsizetype first = 0;
    while (first < name.size() && !needsEscape(name, first)) {
        ++first;
    }
    if (first == name.size()) {
        return name.toString();
    }
    QString text = name.first(first).toString();
    for (qsizetype index = first; index < name.size(); ++index) {
        if (!needsEscape(name, index)) {
            text.append(name[index]);
            continue;
        }
        const char16_t unit = name[index].unicode();
        switch (unit) {
        case u'\n': text.append(QLatin1String("\\n")); break;
        case u'\r': text.append(QLatin1String("\\r")); break;
        case u'\t': text.append(QLatin1String("\\t")); break;
        default:
            if (unit < 0x80) {
                text.append(QLatin1String("\\x") + hex(unit, 2));
            } else if (unit >= 0xDC80 && unit <= 0xDCFF) {
                // Subtracting the base recovers the byte: U+DCFF shows as "\xFF".
                text.append(QLatin1String("\\x") + hex(unit - 0xDC00, 2));
            } else {
                text.append(QLatin1String("\\u") + hex(unit, 4));
            }
            break;
        }
    }
    return text;
}

} // namespace kestrova::fileNameDisplay
