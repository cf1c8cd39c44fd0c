#include "EditorEngine/TextDiff.h"

#include "EditorDomain/CanonicalText.h"

namespace kestrova::TextDiffBuilder {

std::optional<TextDiff> diff(QStringView oldText, QStringView newText)
{
    const qsizetype prefix = editor::commonPrefixLength(oldText, newText);
    const qsizetype suffix = editor::commonSuffixLength(oldText, newText, prefix);
    if (editor::canonicallyEqual(oldText, newText, prefix, suffix)) {
        return std::nullopt;
    }
    const qsizetype oldEnd = oldText.size() - suffix;
    const qsizetype newEnd = newText.size() - suffix;
    return TextDiff(EditorTextRange{prefix, qMax<qsizetype>(oldEnd - prefix, 0)},
                    newText.sliced(prefix, newEnd - prefix).toString());
}

} // namespace kestrova::TextDiffBuilder
