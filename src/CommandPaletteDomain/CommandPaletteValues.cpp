/*
 * Converts modes, kinds, queries, invocations, actions and entries to texts and JSON and back. One
 * name table for each enumeration drives both writing and parsing, so the two directions agree on
 * spelling. Larger values nest smaller ones: an entry writes its action, which writes its
 * invocation, and fromJson descends the same way. A missing required key or a wrongly typed value
 * ends decoding with an exception, while absent optional texts are left out when written.
 */
#include "CommandPaletteDomain/CommandPaletteAction.h"
#include "CommandPaletteDomain/CommandPaletteItem.h"
#include "CommandPaletteDomain/CommandPaletteMode.h"
#include "CommandPaletteDomain/CommandPaletteQuery.h"

// The palette's plain values: raw values, display texts and serialised forms.

namespace kestrova {

namespace {

constexpr std::pair<CommandPaletteMode, const char*> kModes[] = {
    {CommandPaletteMode::files, "files"},
    {CommandPaletteMode::symbols, "symbols"},
    {CommandPaletteMode::commands, "commands"},
};

constexpr std::pair<CommandPaletteItemKind, const char*> kKinds[] = {
    {CommandPaletteItemKind::file, "file"},
    {CommandPaletteItemKind::symbol, "symbol"},
    {CommandPaletteItemKind::command, "command"},
};

// Folds one more value into a running hash. The shifted seed terms make the order of calls matter,
// and the added constant keeps a zero from vanishing: combine(0, 0) gives the constant, not 0.
// Unsigned overflow simply wraps.
size_t combine(size_t seed, size_t value)
{
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

} // namespace

QList<CommandPaletteMode> allCommandPaletteModes()
{
    return {CommandPaletteMode::files, CommandPaletteMode::symbols, CommandPaletteMode::commands};
}

QString rawValue(CommandPaletteMode mode)
{
    return json::encodeRawValue(mode, kModes);
}

QString title(CommandPaletteMode mode)
{
    switch (mode) {
    case CommandPaletteMode::files:
        return QStringLiteral("Files");
    case CommandPaletteMode::symbols:
        return QStringLiteral("Symbols");
    case CommandPaletteMode::commands:
        return QStringLiteral("Commands");
    }
    return {};
}

QString placeholder(CommandPaletteMode mode)
{
    switch (mode) {
    case CommandPaletteMode::files:
        return QStringLiteral("Search files...");
    case CommandPaletteMode::symbols:
        return QStringLiteral("Search symbols...");
    case CommandPaletteMode::commands:
        return QStringLiteral("Search commands...");
    }
    return {};
}

QString shortcutHint(CommandPaletteMode mode)
{
    switch (mode) {
    case CommandPaletteMode::files:
        return QStringLiteral("Cmd P");
    case CommandPaletteMode::symbols:
        return QStringLiteral("Cmd T");
    case CommandPaletteMode::commands:
        return QStringLiteral("Cmd Shift P");
    }
    return {};
}

// The match is exact: "Files", " files" and an empty string give none. The JSON reader further
// down uses the same table but throws instead.
std::optional<CommandPaletteMode> commandPaletteModeFromRawValue(const QString& raw)
{
    return json::rawValueCase(raw, kModes);
}

CommandPaletteItemKind paletteItemKind(CommandPaletteMode mode)
{
    switch (mode) {
    case CommandPaletteMode::files:
        return CommandPaletteItemKind::file;
    case CommandPaletteMode::symbols:
        return CommandPaletteItemKind::symbol;
    case CommandPaletteMode::commands:
        return CommandPaletteItemKind::command;
    }
    // The return type has no empty value, so a mode outside the enumeration falls back to file.
    return CommandPaletteItemKind::file;
}

QString rawValue(CommandPaletteItemKind kind)
{
    return json::encodeRawValue(kind, kKinds);
}

std::optional<CommandPaletteItemKind> commandPaletteItemKindFromRawValue(const QString& raw)
{
    return json::rawValueCase(raw, kKinds);
}

JsonValue toJson(CommandPaletteMode mode)
{
    return rawValue(mode);
}

CommandPaletteMode commandPaletteModeFromJson(const QJsonValue& value)
{
    return json::decodeRawValue(value, kModes, u"CommandPaletteMode");
}

JsonValue toJson(CommandPaletteItemKind kind)
{
    return rawValue(kind);
}

CommandPaletteItemKind commandPaletteItemKindFromJson(const QJsonValue& value)
{
    return json::decodeRawValue(value, kKinds, u"CommandPaletteItemKind");
}

JsonValue CommandPaletteQuery::toJson() const
{
    // Inside a member function the bare name toJson finds the member without parameters, which
    // hides the free overloads. The namespace qualifier reaches the one that takes a mode.
    return JsonObject{{QStringLiteral("text"), text}, {QStringLiteral("mode"), kestrova::toJson(mode)}};
}

CommandPaletteQuery CommandPaletteQuery::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value, u"CommandPaletteQuery");
    return {json::requiredString(object, QStringLiteral("text")),
            commandPaletteModeFromJson(json::required(object, QStringLiteral("mode")))};
}

JsonValue CommandPaletteCommandInvocation::toJson() const
{
    JsonObject object{{QStringLiteral("id"), id.toJson()}, {QStringLiteral("title"), title}};
    // An absent payload leaves its key out, while an empty one is written as an empty string, so
    // the two stay distinct after a round trip.
    object.insertIfPresent(QStringLiteral("payload"), payload);
    return object;
}

CommandPaletteCommandInvocation CommandPaletteCommandInvocation::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value, u"CommandPaletteCommandInvocation");
    return {CommandPaletteCommandID::fromJson(json::required(object, QStringLiteral("id"))),
            json::requiredString(object, QStringLiteral("title")),
            json::optionalString(object, QStringLiteral("payload"))};
}

size_t qHash(const CommandPaletteCommandInvocation& invocation, size_t seed)
{
    seed = combine(seed, qHash(invocation.id));
    seed = combine(seed, ::qHash(invocation.title));
    // Hashing the presence first sends an absent and an empty payload, which compare unequal, down
    // different paths. The leading :: is needed for the int: argument-dependent lookup adds no
    // namespace for it, and the overloads in kestrova would hide Qt's.
    seed = combine(seed, ::qHash(invocation.payload ? 1 : 0));
    return invocation.payload ? combine(seed, ::qHash(*invocation.payload)) : seed;
}

QString CommandPaletteAction::caseName() const
{
    // The numbers are positions in the variant's list of alternatives, so reordering that list
    // would attach the wrong names to the payloads written by toJson.
    switch (value.index()) {
    case 0:
        return QStringLiteral("openFile");
    case 1:
        return QStringLiteral("openLocation");
    default:
        return QStringLiteral("runCommand");
    }
}

JsonValue CommandPaletteAction::toJson() const
{
    if (const auto* open = as<OpenFile>()) {
        return json::encodeCase(caseName(), JsonObject{{QStringLiteral("path"), open->path}});
    }
    if (const auto* location = as<OpenLocation>()) {
        return json::encodeCase(caseName(), JsonObject{{QStringLiteral("path"), location->path},
                                                       {QStringLiteral("line"), location->line},
                                                       {QStringLiteral("column"), location->column}});
    }
    // The earlier returns took the file and location cases, which leaves a command. Its invocation
    // sits one level down, as in {"runCommand":{"_0":{"id":"x.y","title":"X"}}}.
    return json::encodeCase(caseName(), JsonObject{{QStringLiteral("_0"), as<RunCommand>()->invocation.toJson()}});
}

CommandPaletteAction CommandPaletteAction::fromJson(const QJsonValue& value)
{
    // Exactly one of the listed names must be present: unknown keys beside it are ignored, but
    // none or two of the listed ones fail.
    const json::DecodedCase decoded =
        json::decodeCase(value, {u"openFile", u"openLocation", u"runCommand"}, u"CommandPaletteAction");
    const QJsonObject payload = json::toObject(decoded.payload, decoded.name);
    if (decoded.name == u"openFile") {
        return openFile(json::requiredString(payload, QStringLiteral("path")));
    }
    if (decoded.name == u"openLocation") {
        return openLocation(json::requiredString(payload, QStringLiteral("path")),
                            json::requiredInt64(payload, QStringLiteral("line")),
                            json::requiredInt64(payload, QStringLiteral("column")));
    }
    // Neither name above matched, so the remaining listed one is meant. A further case needs both
    // an entry in the list and its own branch, or it would be decoded here as a command.
    return runCommand(CommandPaletteCommandInvocation::fromJson(json::required(payload, QStringLiteral("_0"))));
}

JsonValue CommandPaletteItem::toJson() const
{
    JsonObject object{{QStringLiteral("id"), id.toJson()}, {QStringLiteral("title"), title}};
    object.insertIfPresent(QStringLiteral("subtitle"), subtitle);
    object.insertIfPresent(QStringLiteral("detail"), detail);
    object.insert(QStringLiteral("systemImage"), systemImage);
    object.insert(QStringLiteral("kind"), kestrova::toJson(kind));
    object.insert(QStringLiteral("action"), action.toJson());
    JsonArray words;
    for (const QString& keyword : keywords) {
        words.append(keyword);
    }
    // Written even when empty, because fromJson requires the array.
    object.insert(QStringLiteral("keywords"), words);
    return object;
}

// Fills a local entry key by key; an exception at any step discards it, so the caller never gets a
// half-read one.
CommandPaletteItem CommandPaletteItem::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value, u"CommandPaletteItem");
    CommandPaletteItem item;
    item.id = CommandPaletteItemID::fromJson(json::required(object, QStringLiteral("id")));
    item.title = json::requiredString(object, QStringLiteral("title"));
    item.subtitle = json::optionalString(object, QStringLiteral("subtitle"));
    item.detail = json::optionalString(object, QStringLiteral("detail"));
    item.systemImage = json::requiredString(object, QStringLiteral("systemImage"));
    item.kind = commandPaletteItemKindFromJson(json::required(object, QStringLiteral("kind")));
    item.action = CommandPaletteAction::fromJson(json::required(object, QStringLiteral("action")));
    for (const QJsonValue& keyword : json::requiredArray(object, QStringLiteral("keywords"))) {
        // A single element that is not a string rejects the whole entry rather than being skipped.
        item.keywords.append(json::toString(keyword, u"keywords"));
    }
    return item;
}

} // namespace kestrova
