/*
 * Makes document descriptors from file paths and converts them to and from JSON. A file URL is
 * built on the way, but it serves only to find a default name and language.
 */
#include "EditorDomain/EditorDocumentDescriptor.h"

#include "EditorDomain/EditorLanguageRegistry.h"

#include <QDir>
#include <QUrl>

namespace kestrova {

EditorDocumentDescriptor EditorDocumentDescriptor::forFile(const QString& path, std::optional<QString> displayName,
                                                           std::optional<EditorLanguageIdentifier> language)
{
    const QUrl url = QUrl::fromLocalFile(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
    return {EditorDocumentID(QStringLiteral("file://") + path),
            displayName ? *displayName : editor::lastPathComponent(url),
            language ? *language : EditorLanguageRegistry::shared().language(url)};
}

JsonValue EditorDocumentDescriptor::toJson() const
{
    return JsonObject{
        {QStringLiteral("id"), id.toJson()},
        {QStringLiteral("displayName"), displayName},
        {QStringLiteral("language"), kestrova::toJson(language)},
    };
}

EditorDocumentDescriptor EditorDocumentDescriptor::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value, u"EditorDocumentDescriptor");
    return {EditorDocumentID::fromJson(json::required(object, QStringLiteral("id"))),
            json::requiredString(object, QStringLiteral("displayName")),
            editorLanguageIdentifierFromJson(json::required(object, QStringLiteral("language")))};
}

} // namespace kestrova
