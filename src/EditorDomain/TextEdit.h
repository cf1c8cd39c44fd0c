/*
 * Pairs a range with the text to put there, as a plain value that applies nothing itself.
 */
#pragma once

#include "EditorDomain/EditorRange.h"
#include "EditorDomain/EditorText.h"

#include <QString>

#include <utility>

namespace kestrova {

// Replace `range` by `replacement`. Stored as given; not serialised.
struct TextEdit {
    EditorRange range;
    QString replacement;

    TextEdit() = default;
    TextEdit(EditorRange range, QString replacement)
        : range(range)
        , replacement(std::move(replacement))
    {
    }

    bool operator==(const TextEdit& other) const
    {
        // Replacements compare as Unicode text, so composed and decomposed accents are equal.
        return range == other.range && editor::textEqual(replacement, other.replacement);
    }
};

} // namespace kestrova
