#pragma once

#include "EditorDomain/EditorDocumentDescriptor.h"
#include "EditorDomain/EditorDocumentSource.h"
#include "EditorDomain/EditorRange.h"

#include <optional>

namespace kestrova {

// A request to show a document, optionally selecting a range once it is shown.
// Serialised as {"document", "source", "initialSelection"}; the selection is left out when absent.
struct EditorOpenDocumentRequest {
    EditorDocumentDescriptor document;
    EditorDocumentSource source;
    std::optional<EditorRange> initialSelection;

    JsonValue toJson() const;
    static EditorOpenDocumentRequest fromJson(const QJsonValue& value);

    bool operator==(const EditorOpenDocumentRequest&) const = default;
};

size_t qHash(const EditorOpenDocumentRequest& request, size_t seed = 0);

} // namespace kestrova
