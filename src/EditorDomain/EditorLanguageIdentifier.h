#pragma once

#include "AppMessagingDomain/Json.h"

#include <QHashFunctions>
#include <QString>
#include <QUrl>

#include <array>
#include <optional>

namespace kestrova {

// The languages the editor knows. Raw values are the case names exactly as spelled here (note the
// capital R of the React cases), matched case-sensitively.
enum class EditorLanguageIdentifier {
    markdown,
    javascript,
    javascriptReact,
    typescript,
    typescriptReact,
    python,
    kotlin,
    java,
    c,
    cpp,
    csharp,
    json,
    swift,
    shell,
    css,
    html,
    plaintext,
};

// Every language, in declared order.
const std::array<EditorLanguageIdentifier, 17>& allEditorLanguageIdentifiers();

QString rawValue(EditorLanguageIdentifier language);
std::optional<EditorLanguageIdentifier> editorLanguageIdentifierFromRawValue(const QString& raw);

inline size_t qHash(EditorLanguageIdentifier language, size_t seed = 0)
{
    return ::qHash(rawValue(language), seed);
}

// The language the shared registry assigns to a file; plaintext when nothing matches.
EditorLanguageIdentifier detectEditorLanguage(const QUrl& url);

// The identifier language servers expect: the shared registry's entry, or the raw value for a
// language the registry does not describe.
QString lspLanguageID(EditorLanguageIdentifier language);

// Serialised as the raw value; any other string is a JsonDecodingError.
JsonValue toJson(EditorLanguageIdentifier language);
EditorLanguageIdentifier editorLanguageIdentifierFromJson(const QJsonValue& value);

} // namespace kestrova
