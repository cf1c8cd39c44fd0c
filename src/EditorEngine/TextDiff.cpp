/*
 * Reduces the difference between two texts to one replaced range by trimming what they share at
 * both ends.
 */
#include "EditorEngine/TextDiff.h"

#include "EditorDomain/CanonicalText.h"

namespace kestrova::TextDiffBuilder {

std::optional<TextDiff> diff(QStringView oldText, QStringView newText)
{
    qsizetype prefix = editor::commonPrefixLength(oldText, newText);
    if (prefix == oldText.size() && prefix == newText.size()) {
        return std::nullopt;
    }
    // Never between the two halves of a surrogate pair: the replacement takes the whole pair.
    if (prefix > 0 && QChar::isHighSurrogate(oldText[prefix - 1].unicode())) {
        --prefix;
    }
    qsizetype suffix = editor::commonSuffixLength(oldText, newText, prefix);
    if (suffix > 0 && QChar::isLowSurrogate(oldText[oldText.size() - suffix].unicode())) {
        --suffix;
    }
    const qsizetype oldEnd = oldText.size() - suffix;
    const qsizetype newEnd = newText.size() - suffix;
    // From "cat" to "cart" the prefix is 2 and the suffix 1, so both ends give the range (2, 0)
    // and the replacement "r".
    return TextDiff(EditorTextRange{prefix, qMax<qsizetype>(oldEnd - prefix, 0)},
                    newText.sliced(prefix, newEnd - prefix).toString());
}

} // namespace kestrova::TextDiffBuilder
