/*
 * Turns symbol kinds, locations and indexed symbols into JSON and back, and hashes the latter two
 * for use in sets and as keys. A symbol holds its location by value, and its JSON and hash are
 * built on those of the location. Constructors apply the rules, namely positions from 1 and an id
 * for each symbol, while the fromJson functions restore stored fields without applying them again.
 */
#include "WorkspaceIndexingDomain/WorkspaceSymbol.h"

#include <utility>

namespace kestrova {

namespace {

// The trailing underscores only keep the enumerators clear of C++ keywords; the stored names go
// without them. Both directions of the conversion use this table, so each kind needs one row.
constexpr std::pair<WorkspaceSymbolKind, const char*> kKindNames[] = {
    {WorkspaceSymbolKind::class_, "class"},
    {WorkspaceSymbolKind::struct_, "struct"},
    {WorkspaceSymbolKind::enum_, "enum"},
    {WorkspaceSymbolKind::protocol, "protocol"},
    {WorkspaceSymbolKind::interface, "interface"},
    {WorkspaceSymbolKind::type, "type"},
    {WorkspaceSymbolKind::function, "function"},
    {WorkspaceSymbolKind::method, "method"},
    {WorkspaceSymbolKind::variable, "variable"},
    {WorkspaceSymbolKind::constant, "constant"},
    {WorkspaceSymbolKind::namespace_, "namespace"},
    {WorkspaceSymbolKind::unknown, "unknown"},
};

} // namespace

QString rawValue(WorkspaceSymbolKind kind)
{
    return json::encodeRawValue(kind, kKindNames);
}

std::optional<WorkspaceSymbolKind> workspaceSymbolKindFromRawValue(const QString& raw)
{
    return json::rawValueCase(raw, kKindNames);
}

JsonValue toJson(WorkspaceSymbolKind kind)
{
    return rawValue(kind);
}

WorkspaceSymbolKind workspaceSymbolKindFromJson(const QJsonValue& value)
{
    return json::decodeRawValue(value, kKindNames, u"WorkspaceSymbolKind");
}

// Lines and columns count from 1, so a position of 0, 0 becomes 1, 1. The explicit qint64 is
// needed because std::max cannot deduce one type from an int literal and a qint64.
WorkspaceSymbolLocation::WorkspaceSymbolLocation(QString absolutePath, QString relativePath, qint64 line,
                                                 qint64 column)
    : absolutePath(std::move(absolutePath)),
      relativePath(std::move(relativePath)),
      line(std::max<qint64>(1, line)),
      column(std::max<qint64>(1, column))
{
}

JsonValue WorkspaceSymbolLocation::toJson() const
{
    return JsonObject{{QStringLiteral("absolutePath"), absolutePath},
                      {QStringLiteral("relativePath"), relativePath},
                      {QStringLiteral("line"), line},
                      {QStringLiteral("column"), column}};
}

WorkspaceSymbolLocation WorkspaceSymbolLocation::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value, u"WorkspaceSymbolLocation");
    // Filled field by field, so a stored line of 0 stays 0.
    WorkspaceSymbolLocation location;
    location.absolutePath = json::requiredString(object, QStringLiteral("absolutePath"));
    location.relativePath = json::requiredString(object, QStringLiteral("relativePath"));
    location.line = json::requiredInt64(object, QStringLiteral("line"));
    location.column = json::requiredInt64(object, QStringLiteral("column"));
    return location;
}

// Equal locations must hash alike, so a field may be mixed in here only if equality compares it
// too. The order of the fields affects the result.
size_t qHash(const WorkspaceSymbolLocation& location, size_t seed)
{
    return qHashMulti(seed, location.absolutePath, location.relativePath, location.line, location.column);
}

WorkspaceIndexedSymbol::WorkspaceIndexedSymbol(std::optional<QString> id, QString name, WorkspaceSymbolKind kind,
                                               EditorLanguageIdentifier language, WorkspaceSymbolLocation location)
    : name(std::move(name)), kind(kind), language(language), location(std::move(location))
{
    // Only an absent id is replaced; an empty string that was passed in is kept.
    if (id) {
        this->id = std::move(*id);
    } else {
        this->id = this->location.relativePath + QLatin1Char(':') + QString::number(this->location.line)
            + QLatin1Char(':') + QString::number(this->location.column) + QLatin1Char(':') + this->name;
    }
}

JsonValue WorkspaceIndexedSymbol::toJson() const
{
    // The free toJson functions are qualified because the member of that name hides them here.
    return JsonObject{{QStringLiteral("id"), id},
                      {QStringLiteral("name"), name},
                      {QStringLiteral("kind"), kestrova::toJson(kind)},
                      {QStringLiteral("language"), kestrova::toJson(language)},
                      {QStringLiteral("location"), location.toJson()}};
}

WorkspaceIndexedSymbol WorkspaceIndexedSymbol::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value, u"WorkspaceIndexedSymbol");
    WorkspaceIndexedSymbol symbol;
    // The id is taken as stored and not derived again, so it need not match the location read
    // below.
    symbol.id = json::requiredString(object, QStringLiteral("id"));
    symbol.name = json::requiredString(object, QStringLiteral("name"));
    symbol.kind = workspaceSymbolKindFromJson(json::required(object, QStringLiteral("kind")));
    symbol.language = editorLanguageIdentifierFromJson(json::required(object, QStringLiteral("language")));
    symbol.location = WorkspaceSymbolLocation::fromJson(json::required(object, QStringLiteral("location")));
    return symbol;
}

size_t qHash(const WorkspaceIndexedSymbol& symbol, size_t seed)
{
    return qHashMulti(seed, symbol.id, symbol.name, symbol.kind, symbol.language, symbol.location);
}

} // namespace kestrova
