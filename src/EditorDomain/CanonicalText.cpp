#include "EditorDomain/CanonicalText.h"

#include <QString>

#include <bit>
#include <cstdint>
#include <cstring>

namespace kestrova::editor {

namespace {

// Four UTF-16 units at a time; the first differing unit is found from the lowest (or, going
// backwards, the highest) differing bit of the two words.
inline std::uint64_t loadWord(const QChar* units)
{
    std::uint64_t word;
    std::memcpy(&word, units, sizeof word);
    return word;
}

// Normalisation never reaches across the point just before an ASCII unit: an ASCII character is a
// starter, never the second half of a composition, and has no decomposition. The ends of a text are
// boundaries too.
inline bool isNormalizationBoundary(QStringView text, qsizetype index)
{
    return index <= 0 || index >= text.size() || text[index].unicode() < 0x80;
}

} // namespace

qsizetype commonPrefixLength(QStringView left, QStringView right)
{
    const qsizetype limit = qMin(left.size(), right.size());
    const QChar* a = left.data();
    const QChar* b = right.data();
    qsizetype index = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; index + 4 <= limit; index += 4) {
            const std::uint64_t difference = loadWord(a + index) ^ loadWord(b + index);
            if (difference != 0) {
                return index + std::countr_zero(difference) / 16;
            }
        }
    }
    while (index < limit && a[index] == b[index]) {
        ++index;
    }
    return index;
}

qsizetype commonSuffixLength(QStringView left, QStringView right, qsizetype prefix)
{
    const qsizetype limit = qMax<qsizetype>(qMin(left.size(), right.size()) - prefix, 0);
    const QChar* a = left.data() + left.size();
    const QChar* b = right.data() + right.size();
    qsizetype count = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; count + 4 <= limit; count += 4) {
            const std::uint64_t difference = loadWord(a - count - 4) ^ loadWord(b - count - 4);
            if (difference != 0) {
                return count + std::countl_zero(difference) / 16;
            }
        }
    }
    while (count < limit && a[-count - 1] == b[-count - 1]) {
        ++count;
    }
    return count;
}

bool canonicallyEqual(QStringView left, QStringView right)
{
    const qsizetype prefix = commonPrefixLength(left, right);
    if (prefix == left.size() && prefix == right.size()) {
        return true;
    }
    return canonicallyEqual(left, right, prefix, commonSuffixLength(left, right, prefix));
}

bool canonicallyEqual(QStringView left, QStringView right, qsizetype prefix, qsizetype suffix)
{
    if (prefix == left.size() && prefix == right.size()) {
        return true;
    }
    // Below `prefix` both texts hold the same units, so one boundary test serves both.
    qsizetype start = prefix;
    while (start > 0 && !(isNormalizationBoundary(left, start) && isNormalizationBoundary(right, start))) {
        --start;
    }
    qsizetype leftEnd = left.size() - suffix;
    qsizetype rightEnd = right.size() - suffix;
    while (!isNormalizationBoundary(left, leftEnd)) {
        ++leftEnd;
        ++rightEnd;
    }
    const QString leftWindow = left.sliced(start, leftEnd - start).toString();
    const QString rightWindow = right.sliced(start, rightEnd - start).toString();
    return leftWindow.normalized(QString::NormalizationForm_C) == rightWindow.normalized(QString::NormalizationForm_C);
}

} // namespace kestrova::editor
