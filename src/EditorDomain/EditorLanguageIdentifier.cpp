/*
 * Converts languages to and from their raw strings and JSON, and answers questions about them by
 * asking the shared registry. The string conversions all read one table, so encoding and decoding
 * cannot drift apart. File detection and the language server identifier depend on the registry,
 * which is built on first use.
 */
#include "EditorDomain/EditorLanguageIdentifier.h"

#include "EditorDomain/EditorLanguageRegistry.h"

namespace kestrova {

namespace {
using L = EditorLanguageIdentifier;
// These strings are the serialised form, so changing one makes JSON written earlier undecodable.
// They also feed qHash(), which hashes the raw value. A new language needs a row here.
constexpr std::pair<L, const char*> kRaw[] = {
    {L::markdown, "markdown"},     {L::javascript, "javascript"},
    {L::javascriptReact, "javascriptReact"}, {L::typescript, "typescript"},
    {L::typescriptReact, "typescriptReact"}, {L::python, "python"},
    {L::kotlin, "kotlin"},         {L::java, "java"},
    {L::c, "c"},                   {L::cpp, "cpp"},
    {L::csharp, "csharp"},         {L::json, "json"},
    {L::swift, "swift"},           {L::shell, "shell"},
    {L::css, "css"},               {L::html, "html"},
    {L::plaintext, "plaintext"},
};
} // namespace

const std::array<EditorLanguageIdentifier, 17>& allEditorLanguageIdentifiers()
{
    // The size is fixed by hand. With too few initialisers the array would still compile, its tail
    // filled with the zero value, markdown, so the number and the list must grow together.
    static constexpr std::array<EditorLanguageIdentifier, 17> all{
        L::markdown, L::javascript, L::javascriptReact, L::typescript, L::typescriptReact, L::python,
        L::kotlin,   L::java,       L::c,               L::cpp,        L::csharp,          L::json,
        L::swift,    L::shell,      L::css,             L::html,       L::plaintext,
    };
    return all;
}

QString rawValue(EditorLanguageIdentifier language)
{
    return json::encodeRawValue(language, kRaw);
}

std::optional<EditorLanguageIdentifier> editorLanguageIdentifierFromRawValue(const QString& raw)
{
    return json::rawValueCase(raw, kRaw);
}

EditorLanguageIdentifier detectEditorLanguage(const QUrl& url)
{
    return EditorLanguageRegistry::shared().language(url);
}

QString lspLanguageID(EditorLanguageIdentifier language)
{
    const std::optional<EditorLanguageDefinition> definition = EditorLanguageRegistry::shared().definition(language);
    // For shell this gives "shellscript" rather than the raw "shell". The built-in table describes
    // every language, so the raw value matters only if a row is taken out.
    return definition ? definition->lspLanguageID : rawValue(language);
}

JsonValue toJson(EditorLanguageIdentifier language)
{
    return rawValue(language);
}

EditorLanguageIdentifier editorLanguageIdentifierFromJson(const QJsonValue& value)
{
    return json::decodeRawValue(value, kRaw, u"EditorLanguageIdentifier");
}

} // namespace kestrova
