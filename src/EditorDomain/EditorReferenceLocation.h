#pragma once

#include "EditorDomain/EditorDocumentDescriptor.h"
#include "EditorDomain/EditorRange.h"

#include <QString>

#include <optional>

namespace kestrova {

// One reference found, with the document's URI as the answering server gave it.
// Serialised as {"document", "range", "uri"}; the URI is left out when absent, the id never written.
struct EditorReferenceLocation {
    EditorDocumentDescriptor document;
    EditorRange range;
    std::optional<QString> uri;

    // A stable key for lists: the URI when present (even empty), else the document id, then
    // "#<startLine>:<startColumn>-<endLine>:<endColumn>". Takes no part in equality.
    QString id() const;

    JsonValue toJson() const;
    static EditorReferenceLocation fromJson(const QJsonValue& value);

    bool operator==(const EditorReferenceLocation& other) const;
};

size_t qHash(const EditorReferenceLocation& location, size_t seed = 0);

} // namespace kestrova
