/*
 * Indexes language definitions by language, extension and file name, and resolves a URL to a
 * language from those indexes. The constructor sorts first and then fills the hashes in that
 * order, which is how rank decides between rival claims. Lookups only read, and they lower-case
 * the URL's parts, so keys must be lower-case to be found.
 */
#include "EditorDomain/EditorLanguageRegistry.h"

#include "FileSystemDomain/LocalizedStandardOrder.h"

#include <QtGlobal>

#include <algorithm>

namespace kestrova {

EditorLanguageRegistry::EditorLanguageRegistry(const QList<EditorLanguageDefinition>& definitions)
    : m_definitions(definitions)
{
    std::stable_sort(m_definitions.begin(), m_definitions.end(),
                     [](const EditorLanguageDefinition& a, const EditorLanguageDefinition& b) {
                         if (a.relevanceRank != b.relevanceRank) {
                             return a.relevanceRank < b.relevanceRank;
                         }
                         // Reached only on equal ranks. If the names tie as well, the stable sort
                         // keeps the input order, which makes the winner of a shared extension
                         // predictable.
                         return localizedStandardCompare(a.displayName, b.displayName) < 0;
                     });
    for (const EditorLanguageDefinition& definition : std::as_const(m_definitions)) {
        if (m_definitionsByLanguage.contains(definition.language)) {
            qFatal("Duplicate values for key: '%s'", qPrintable(rawValue(definition.language)));
        }
        m_definitionsByLanguage.insert(definition.language, definition);
        for (const QString& extension : definition.fileExtensions) {
            // QHash::insert would overwrite an existing entry, so without this check the last
            // claimant would win. If ranks 50 and 60 both list "h", rank 50 is visited first and
            // keeps it.
            if (!m_languagesByExtension.contains(extension)) {
                m_languagesByExtension.insert(extension, definition.language);
            }
            m_supportedFileExtensions.insert(extension);
        }
        for (const QString& fileName : definition.fileNames) {
            if (!m_languagesByFileName.contains(fileName)) {
                m_languagesByFileName.insert(fileName, definition.language);
            }
        }
    }
}

const EditorLanguageRegistry& EditorLanguageRegistry::shared()
{
    static const EditorLanguageRegistry registry(EditorLanguageDefinition::defaults());
    return registry;
}

EditorLanguageIdentifier EditorLanguageRegistry::language(const QUrl& url) const
{
    // Whole names go first so that a listed name beats its own extension. "/src/SConstruct"
    // becomes "sconstruct" and yields python; "/src/Main.CPP" matches no name, then yields cpp
    // through "cpp".
    const auto byName = m_languagesByFileName.constFind(editor::lastPathComponent(url).toLower());
    if (byName != m_languagesByFileName.cend()) {
        return *byName;
    }
    const auto byExtension = m_languagesByExtension.constFind(editor::pathExtension(url).toLower());
    if (byExtension != m_languagesByExtension.cend()) {
        return *byExtension;
    }
    return EditorLanguageIdentifier::plaintext;
}

std::optional<EditorLanguageDefinition> EditorLanguageRegistry::definition(EditorLanguageIdentifier language) const
{
    const auto found = m_definitionsByLanguage.constFind(language);
    if (found == m_definitionsByLanguage.cend()) {
        return std::nullopt;
    }
    return *found;
}

namespace editor {

QString lastPathComponent(const QUrl& url)
{
    QString path = url.path();
    // Drops every trailing slash but stops at one character: "/a/b//" becomes "/a/b", whose last
    // component is "b".
    while (path.size() > 1 && path.endsWith(u'/')) {
        path.chop(1);
    }
    if (path == QLatin1String("/")) {
        return path;
    }
    // Without a slash lastIndexOf() gives -1, so mid(0) returns the whole path.
    return path.mid(path.lastIndexOf(u'/') + 1);
}

QString pathExtension(const QUrl& url)
{
    const QString name = lastPathComponent(url);
    const qsizetype dot = name.lastIndexOf(u'.');
    // Only the last dot counts: "a.tar.gz" gives "gz", and ".bashrc" gives "bashrc". A name ending
    // in a dot gives an empty string, the same as a name without one.
    return dot < 0 ? QString() : name.mid(dot + 1);
}

} // namespace editor

} // namespace kestrova
