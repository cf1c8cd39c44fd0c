#pragma once

#include "EditorDomain/EditorDocumentDescriptor.h"
#include "EditorDomain/EditorPosition.h"

namespace kestrova {

// Go to the definition of what stands at `position` in `document`.
// Serialised as {"document", "position"}.
struct EditorDefinitionRequest {
    EditorDocumentDescriptor document;
    EditorPosition position;

    JsonValue toJson() const;
    static EditorDefinitionRequest fromJson(const QJsonValue& value);

    bool operator==(const EditorDefinitionRequest&) const = default;
};

size_t qHash(const EditorDefinitionRequest& request, size_t seed = 0);

} // namespace kestrova
