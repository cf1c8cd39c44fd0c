#include "EditorDomain/EditorKeyEvent.h"

#include "EditorDomain/EditorText.h"

namespace kestrova {

namespace {
QSet<QString> canonicalNames(const QSet<QString>& names)
{
    QSet<QString> canonical;
    canonical.reserve(names.size());
    for (const QString& name : names) {
        canonical.insert(editor::canonicalText(name));
    }
    return canonical;
}
} // namespace

bool EditorKeyEvent::operator==(const EditorKeyEvent& other) const
{
    if (!editor::textEqual(key, other.key)) {
        return false;
    }
    // Modifier names are plain ASCII in practice, so the exact comparison nearly always decides.
    return modifiers == other.modifiers || canonicalNames(modifiers) == canonicalNames(other.modifiers);
}

} // namespace kestrova
