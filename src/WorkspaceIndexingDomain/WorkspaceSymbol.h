#pragma once

#include "AppMessagingDomain/Json.h"
#include "EditorDomain/EditorLanguageIdentifier.h"

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace kestrova {

// What a declaration declares. The raw strings are the case names; `class_`, `struct_`, `enum_` and
// `namespace_` carry a trailing underscore only because the plain words are C++ keywords.
enum class WorkspaceSymbolKind {
    class_,
    struct_,
    enum_,
    protocol,
    interface,
    type,
    function,
    method,
    variable,
    constant,
    namespace_,
    unknown,
};

QString rawValue(WorkspaceSymbolKind kind);
// Exactly the twelve raw strings, case-sensitive; nothing for any other string.
std::optional<WorkspaceSymbolKind> workspaceSymbolKindFromRawValue(const QString& raw);
JsonValue toJson(WorkspaceSymbolKind kind);
WorkspaceSymbolKind workspaceSymbolKindFromJson(const QJsonValue& value);

inline size_t qHash(WorkspaceSymbolKind kind, size_t seed = 0)
{
    return ::qHash(static_cast<int>(kind), seed);
}

// Where a declaration is: 1-based line and column, the column in UTF-16 code units.
struct WorkspaceSymbolLocation {
    QString absolutePath;
    QString relativePath;
    qint64 line = 1;
    qint64 column = 1;

    WorkspaceSymbolLocation() = default;
    // Raises line and column to at least 1.
    WorkspaceSymbolLocation(QString absolutePath, QString relativePath, qint64 line, qint64 column);

    JsonValue toJson() const;
    // Keeps what it reads, a line or column below 1 included.
    static WorkspaceSymbolLocation fromJson(const QJsonValue& value);
    bool operator==(const WorkspaceSymbolLocation&) const = default;
};

size_t qHash(const WorkspaceSymbolLocation& location, size_t seed = 0);

// One declaration found in a file. Identified by `id`, but equality and hashing use every field.
struct WorkspaceIndexedSymbol {
    QString id;
    QString name;
    WorkspaceSymbolKind kind = WorkspaceSymbolKind::unknown;
    EditorLanguageIdentifier language = EditorLanguageIdentifier::plaintext;
    WorkspaceSymbolLocation location;

    WorkspaceIndexedSymbol() = default;
    // Without an id, forms "<relativePath>:<line>:<column>:<name>" from the location as stored.
    WorkspaceIndexedSymbol(std::optional<QString> id, QString name, WorkspaceSymbolKind kind,
                           EditorLanguageIdentifier language, WorkspaceSymbolLocation location);

    JsonValue toJson() const;
    // Keeps the id it reads; never re-forms it from the location.
    static WorkspaceIndexedSymbol fromJson(const QJsonValue& value);
    bool operator==(const WorkspaceIndexedSymbol&) const = default;
};

size_t qHash(const WorkspaceIndexedSymbol& symbol, size_t seed = 0);

} // namespace kestrova
