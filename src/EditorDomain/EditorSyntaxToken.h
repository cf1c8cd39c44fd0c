#pragma once

#include "EditorDomain/EditorRange.h"
#include "EditorDomain/EditorSyntaxTokenKind.h"

#include <QString>

namespace kestrova {

// A range of text with the kind that decides its colour. The constructor names the token
// "<startLine>:<startColumn>-<endLine>:<endColumn>-<kind>-<text>" (the text appended as it is);
// decoding keeps the id it reads.
// Serialised as {"id", "range", "kind", "text"}.
struct EditorSyntaxToken {
    QString id;
    EditorRange range;
    EditorSyntaxTokenKind kind = EditorSyntaxTokenKind::plain;
    QString text;

    EditorSyntaxToken() = default;
    EditorSyntaxToken(EditorRange range, EditorSyntaxTokenKind kind, QString text);

    JsonValue toJson() const;
    static EditorSyntaxToken fromJson(const QJsonValue& value);

    bool operator==(const EditorSyntaxToken& other) const;
};

} // namespace kestrova
