#pragma once

#include "AppMessagingDomain/Json.h"

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace kestrova {

// What a syntax token is, which decides its colour. Raw values are the case names.
enum class EditorSyntaxTokenKind { keyword, string, number, type, property, function, comment, heading, link, plain };

QString rawValue(EditorSyntaxTokenKind kind);
std::optional<EditorSyntaxTokenKind> editorSyntaxTokenKindFromRawValue(const QString& raw);

inline size_t qHash(EditorSyntaxTokenKind kind, size_t seed = 0)
{
    return ::qHash(rawValue(kind), seed);
}

JsonValue toJson(EditorSyntaxTokenKind kind);
EditorSyntaxTokenKind editorSyntaxTokenKindFromJson(const QJsonValue& value);

} // namespace kestrova
