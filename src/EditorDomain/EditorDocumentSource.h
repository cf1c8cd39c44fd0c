#pragma once

#include "AppMessagingDomain/Json.h"

#include <QString>

#include <variant>

namespace kestrova {

// Where a document's text comes from: a file, a virtual document no file backs, or the one unsaved
// scratch document.
// Serialised as {"file": {"path": …}}, {"virtual": {"uri": …}} or {"scratch": {}}; exactly one case
// key, other keys ignored.
struct EditorDocumentSource {
    struct File {
        QString path;
    };
    struct Virtual {
        QString uri;
    };
    struct Scratch { };

    using Value = std::variant<File, Virtual, Scratch>;
    Value value = Scratch{};

    static EditorDocumentSource file(QString path) { return {File{std::move(path)}}; }
    static EditorDocumentSource virtualDocument(QString uri) { return {Virtual{std::move(uri)}}; }
    static EditorDocumentSource scratch() { return {Scratch{}}; }

    // "file://" + the path exactly as stored (no encoding), the virtual URI unchanged, or
    // "scratch://untitled".
    QString uri() const;

    JsonValue toJson() const;
    static EditorDocumentSource fromJson(const QJsonValue& value);

    bool operator==(const EditorDocumentSource& other) const;
};

size_t qHash(const EditorDocumentSource& source, size_t seed = 0);

} // namespace kestrova
