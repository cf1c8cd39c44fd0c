#pragma once

#include "AppMessagingDomain/Json.h"

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

namespace kestrova {

// What the palette is searching. Raw values (and ids) are the case names, matched exactly.
enum class CommandPaletteMode { files, symbols, commands };

// What an entry stands for. Each mode shows the entries of one kind (paletteItemKind).
enum class CommandPaletteItemKind { file, symbol, command };

// All modes, in declared order.
QList<CommandPaletteMode> allCommandPaletteModes();

QString rawValue(CommandPaletteMode mode);
// The id that identifies a mode in lists: its raw value.
inline QString id(CommandPaletteMode mode)
{
    return rawValue(mode);
}
QString title(CommandPaletteMode mode);
QString placeholder(CommandPaletteMode mode);
QString shortcutHint(CommandPaletteMode mode);
std::optional<CommandPaletteMode> commandPaletteModeFromRawValue(const QString& raw);
// The kind of entries the mode shows.
CommandPaletteItemKind paletteItemKind(CommandPaletteMode mode);

QString rawValue(CommandPaletteItemKind kind);
std::optional<CommandPaletteItemKind> commandPaletteItemKindFromRawValue(const QString& raw);

inline size_t qHash(CommandPaletteMode mode, size_t seed = 0)
{
    return ::qHash(rawValue(mode), seed);
}
inline size_t qHash(CommandPaletteItemKind kind, size_t seed = 0)
{
    return ::qHash(rawValue(kind), seed);
}

// Serialised as the raw value; any other string is a JsonDecodingError.
JsonValue toJson(CommandPaletteMode mode);
CommandPaletteMode commandPaletteModeFromJson(const QJsonValue& value);
JsonValue toJson(CommandPaletteItemKind kind);
CommandPaletteItemKind commandPaletteItemKindFromJson(const QJsonValue& value);

} // namespace kestrova
