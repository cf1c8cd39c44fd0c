#pragma once

#include "EditorDomain/EditorDocumentDescriptor.h"
#include "EditorDomain/EditorPosition.h"

namespace kestrova {

// Find the references to what stands at `position`, counting the declaration itself or not.
// Serialised as {"document", "position", "includeDeclaration"}, all keys required.
struct EditorReferenceRequest {
    EditorDocumentDescriptor document;
    EditorPosition position;
    bool includeDeclaration = false;

    JsonValue toJson() const;
    static EditorReferenceRequest fromJson(const QJsonValue& value);

    bool operator==(const EditorReferenceRequest&) const = default;
};

size_t qHash(const EditorReferenceRequest& request, size_t seed = 0);

} // namespace kestrova
