#pragma once

#include "EditorDomain/EditorDocumentDescriptor.h"
#include "EditorDomain/EditorRange.h"

#include <QString>

#include <optional>

namespace kestrova {

// Where a definition lies, with the document's URI as the answering server gave it.
// Serialised as {"document", "range", "uri"}; the URI is left out when absent.
struct EditorDefinitionLocation {
    EditorDocumentDescriptor document;
    EditorRange range;
    std::optional<QString> uri;

    JsonValue toJson() const;
    static EditorDefinitionLocation fromJson(const QJsonValue& value);

    bool operator==(const EditorDefinitionLocation& other) const;
};

size_t qHash(const EditorDefinitionLocation& location, size_t seed = 0);

} // namespace kestrova
