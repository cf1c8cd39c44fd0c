#pragma once

#include "EditorDomain/EditorComparisonRequest.h"
#include "EditorDomain/EditorOpenDocumentRequest.h"

#include <variant>

namespace kestrova {

// What an editor asks of its host: to open another document, or to open a comparison. Two commands
// are equal when they are the same case with equal requests. Not hashed, not serialised.
struct EditorHostCommand {
    struct OpenDocument {
        EditorOpenDocumentRequest request;
        bool operator==(const OpenDocument&) const = default;
    };
    struct OpenComparison {
        EditorComparisonRequest request;
        bool operator==(const OpenComparison&) const = default;
    };

    using Value = std::variant<OpenDocument, OpenComparison>;
    Value value;

    static EditorHostCommand openDocument(EditorOpenDocumentRequest request) { return {OpenDocument{std::move(request)}}; }
    static EditorHostCommand openComparison(EditorComparisonRequest request)
    {
        return {OpenComparison{std::move(request)}};
    }

    // The request of the case, or null for the other case.
    const EditorOpenDocumentRequest* openDocumentRequest() const
    {
        const auto* payload = std::get_if<OpenDocument>(&value);
        return payload ? &payload->request : nullptr;
    }
    const EditorComparisonRequest* openComparisonRequest() const
    {
        const auto* payload = std::get_if<OpenComparison>(&value);
        return payload ? &payload->request : nullptr;
    }

    bool operator==(const EditorHostCommand&) const = default;
};

} // namespace kestrova
