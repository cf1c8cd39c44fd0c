#pragma once

#include "CommandPaletteDomain/CommandPaletteMode.h"

#include <QString>

#include <utility>

namespace kestrova {

// What the user typed, exactly as typed, and the mode the palette is in.
// Serialised as {"text", "mode"}.
struct CommandPaletteQuery {
    QString text;
    CommandPaletteMode mode = CommandPaletteMode::files;

    CommandPaletteQuery() = default;
    CommandPaletteQuery(QString text, CommandPaletteMode mode)
        : text(std::move(text))
        , mode(mode)
    {
    }

    // The text without leading and trailing white space and line breaks (Unicode separators, tab,
    // CR, LF, VT, FF, NEL); case and inner white space kept.
    QString trimmedText() const { return text.trimmed(); }

    JsonValue toJson() const;
    static CommandPaletteQuery fromJson(const QJsonValue& value);

    bool operator==(const CommandPaletteQuery&) const = default;
};

} // namespace kestrova
