#pragma once

#include "EditorDomain/EditorLanguageDefinition.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>

namespace kestrova {

// An index over language definitions: which language a file is written in, and which definition
// belongs to a language. Built once from its definitions and never changed afterwards.
class EditorLanguageRegistry {
public:
    // Sorts the definitions by rank, then by display name in the file browser's order (input order
    // among equals), and gives every extension and file name to the first definition listing it.
    // Extensions and file names are taken as the definitions hold them. Listing a language twice is
    // a programming error and stops the process.
    explicit EditorLanguageRegistry(const QList<EditorLanguageDefinition>& definitions);

    // The process-wide registry over EditorLanguageDefinition::defaults(), built on first use.
    static const EditorLanguageRegistry& shared();

    const QList<EditorLanguageDefinition>& definitions() const { return m_definitions; }
    const QHash<EditorLanguageIdentifier, EditorLanguageDefinition>& definitionsByLanguage() const
    {
        return m_definitionsByLanguage;
    }
    const QHash<QString, EditorLanguageIdentifier>& languagesByExtension() const { return m_languagesByExtension; }
    const QHash<QString, EditorLanguageIdentifier>& languagesByFileName() const { return m_languagesByFileName; }

    // The lower-cased file name first, then the lower-cased extension; plaintext when neither is known.
    EditorLanguageIdentifier language(const QUrl& url) const;
    std::optional<EditorLanguageDefinition> definition(EditorLanguageIdentifier language) const;
    // Every extension of every definition (file names not included).
    const QSet<QString>& supportedFileExtensions() const { return m_supportedFileExtensions; }

private:
    QList<EditorLanguageDefinition> m_definitions;
    QHash<EditorLanguageIdentifier, EditorLanguageDefinition> m_definitionsByLanguage;
    QHash<QString, EditorLanguageIdentifier> m_languagesByExtension;
    QHash<QString, EditorLanguageIdentifier> m_languagesByFileName;
    QSet<QString> m_supportedFileExtensions;
};

namespace editor {

// The last component of a URL's path, ignoring trailing slashes ("" for the root).
QString lastPathComponent(const QUrl& url);
// The text after the last dot of the last path component, or "" when it has no dot.
QString pathExtension(const QUrl& url);

} // namespace editor

} // namespace kestrova
