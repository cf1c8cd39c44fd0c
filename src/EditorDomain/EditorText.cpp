/*
 * Compares and hashes strings by canonical equivalence, leaving the strings themselves unchanged.
 */
#include "EditorDomain/EditorText.h"

#include "EditorDomain/CanonicalText.h"

namespace kestrova::editor {

QString canonicalText(const QString& text)
{
    return text.normalized(QString::NormalizationForm_C);
}

bool textEqual(const QString& left, const QString& right)
{
    return canonicallyEqual(left, right);
}

size_t textHash(const QString& text, size_t seed)
{
    // Normalizing first gives canonically equal strings the same hash, as textEqual requires.
    return qHash(canonicalText(text), seed);
}

} // namespace kestrova::editor
