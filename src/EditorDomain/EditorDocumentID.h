#pragma once

#include "AppMessagingDomain/Json.h"
#include "EditorDomain/EditorText.h"

#include <QString>

#include <utility>

namespace kestrova {

// The identifier of an editor document; for a file, "file://" followed by its path. Made from any
// string. Serialised as the bare string.
struct EditorDocumentID {
    QString rawValue;

    EditorDocumentID() = default;
    explicit EditorDocumentID(QString rawValue)
        : rawValue(std::move(rawValue))
    {
    }

    JsonValue toJson() const { return rawValue; }
    static EditorDocumentID fromJson(const QJsonValue& value)
    {
        return EditorDocumentID(json::toString(value, u"EditorDocumentID"));
    }

    bool operator==(const EditorDocumentID& other) const { return editor::textEqual(rawValue, other.rawValue); }
};

inline size_t qHash(const EditorDocumentID& id, size_t seed = 0)
{
    return editor::textHash(id.rawValue, seed);
}

} // namespace kestrova
