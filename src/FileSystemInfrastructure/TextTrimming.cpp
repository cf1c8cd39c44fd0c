/*
 * Trims text from both ends by a test on single UTF-16 units, and returns a view into the caller's
 * text, which must outlive it.
 */
#include "FileSystemInfrastructure/TextTrimming.h"

#include <QChar>

namespace kestrova::textTrimming {

bool isWhitespace(char16_t unit)
{
    if (unit == u' ' || unit == u'\t') {
        return true;
    }
    // Below 0x80 only space and tab count, so the category lookup is kept for the rest, such as
    // U+00A0.
    return unit >= 0x80 && QChar::category(char32_t(unit)) == QChar::Separator_Space;
}

bool isWhitespaceOrNewline(char16_t unit)
{
    // These line ends are control characters by category, so they have to be named by value.
    if (isWhitespace(unit) || (unit >= 0x0A && unit <= 0x0D) || unit == 0x85) {
        return true;
    }
    const QChar::Category category = QChar::category(char32_t(unit));
    return category == QChar::Separator_Line || category == QChar::Separator_Paragraph;
}

namespace {

template <typename Predicate>
QStringView trim(QStringView text, Predicate predicate)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // " a b\t" gives begin 1 and end 4, so "a b"; text of whitespace alone ends with begin == end,
    // an empty view.
    while (begin < end && predicate(text[begin].unicode())) {
        ++begin;
    }
    while (end > begin && predicate(text[end - 1].unicode())) {
        --end;
    }
    return text.sliced(begin, end - begin);
}

} // namespace

QStringView trimWhitespace(QStringView text)
{
    return trim(text, isWhitespace);
}

QStringView trimWhitespaceAndNewlines(QStringView text)
{
    return trim(text, isWhitespaceOrNewline);
}

} // namespace kestrova::textTrimming
