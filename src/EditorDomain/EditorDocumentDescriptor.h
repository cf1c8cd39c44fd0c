#pragma once

#include "EditorDomain/EditorDocumentID.h"
#include "EditorDomain/EditorLanguageIdentifier.h"

#include <QString>

#include <optional>
#include <utility>

namespace kestrova {

// What travels with every request about a document: its identifier, the name shown for it and its
// language.
// Serialised as {"id": string, "displayName": string, "language": raw value}, all keys required.
struct EditorDocumentDescriptor {
    EditorDocumentID id;
    QString displayName;
    EditorLanguageIdentifier language = EditorLanguageIdentifier::plaintext;

    EditorDocumentDescriptor() = default;
    EditorDocumentDescriptor(EditorDocumentID id, QString displayName, EditorLanguageIdentifier language)
        : id(std::move(id))
        , displayName(std::move(displayName))
        , language(language)
    {
    }

    // The descriptor of a file: the id "file://" + path (the path unchanged, so it equals the file
    // source's URI), the given name or else the path's last component, and the given language or
    // else the one the shared language registry assigns to the file. A relative path is taken
    // against the current directory.
    static EditorDocumentDescriptor forFile(const QString& path, std::optional<QString> displayName = std::nullopt,
                                            std::optional<EditorLanguageIdentifier> language = std::nullopt);

    JsonValue toJson() const;
    static EditorDocumentDescriptor fromJson(const QJsonValue& value);

    bool operator==(const EditorDocumentDescriptor& other) const
    {
        return id == other.id && editor::textEqual(displayName, other.displayName) && language == other.language;
    }
};

inline size_t qHash(const EditorDocumentDescriptor& descriptor, size_t seed = 0)
{
    seed = editor::hashCombine(seed, qHash(descriptor.id));
    seed = editor::hashCombine(seed, editor::textHash(descriptor.displayName));
    return editor::hashCombine(seed, qHash(descriptor.language));
}

} // namespace kestrova
