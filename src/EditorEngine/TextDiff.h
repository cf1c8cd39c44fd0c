#pragma once

#include "EditorDomain/EditorText.h"
#include "EditorDomain/EditorTextRange.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <utility>

namespace kestrova {

// One contiguous replacement that turns an old text into a new one: `range` in the old text (UTF-16
// units) and the text that takes its place.
struct TextDiff {
    EditorTextRange range;
    QString replacement;

    TextDiff() = default;
    TextDiff(EditorTextRange range, QString replacement)
        : range(range)
        , replacement(std::move(replacement))
    {
    }

    bool operator==(const TextDiff& other) const
    {
        return range == other.range && editor::textEqual(replacement, other.replacement);
    }
};

namespace TextDiffBuilder {

// The replacement of everything between the common prefix and the common suffix of the two texts,
// compared by UTF-16 code unit; the suffix never overlaps the prefix, and neither ends between the
// two units of a surrogate pair. None only when the texts are equal unit for unit: a change of
// Unicode normalisation alone is a change like any other.
std::optional<TextDiff> diff(QStringView oldText, QStringView newText);

} // namespace TextDiffBuilder

} // namespace kestrova
