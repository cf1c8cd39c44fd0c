#pragma once

#include "CommandPaletteDomain/CommandPaletteIdentifiers.h"

#include <QString>

#include <optional>
#include <utility>
#include <variant>

namespace kestrova {

// A request to run one application command, with an optional argument.
// Serialised as {"id", "title", "payload"}; "payload" is left out when absent.
struct CommandPaletteCommandInvocation {
    CommandPaletteCommandID id;
    QString title;
    std::optional<QString> payload;

    CommandPaletteCommandInvocation() = default;
    CommandPaletteCommandInvocation(CommandPaletteCommandID id, QString title,
                                    std::optional<QString> payload = std::nullopt)
        : id(std::move(id))
        , title(std::move(title))
        , payload(std::move(payload))
    {
    }

    JsonValue toJson() const;
    static CommandPaletteCommandInvocation fromJson(const QJsonValue& value);

    bool operator==(const CommandPaletteCommandInvocation&) const = default;
};

// Identifier, title, then a presence flag and the payload when there is one.
size_t qHash(const CommandPaletteCommandInvocation& invocation, size_t seed = 0);

// What choosing an entry does. The palette only hands it to the application. Equal when the same
// case with equal payloads; not hashed. Serialised as {"<case>": {payload}}, the invocation under "_0".
struct CommandPaletteAction {
    struct OpenFile {
        QString path; // absolute
        bool operator==(const OpenFile&) const = default;
    };
    struct OpenLocation {
        QString path; // absolute
        qint64 line = 0;
        qint64 column = 0;
        bool operator==(const OpenLocation&) const = default;
    };
    struct RunCommand {
        CommandPaletteCommandInvocation invocation;
        bool operator==(const RunCommand&) const = default;
    };

    using Value = std::variant<OpenFile, OpenLocation, RunCommand>;
    Value value;

    static CommandPaletteAction openFile(QString path) { return {OpenFile{std::move(path)}}; }
    static CommandPaletteAction openLocation(QString path, qint64 line, qint64 column)
    {
        return {OpenLocation{std::move(path), line, column}};
    }
    static CommandPaletteAction runCommand(CommandPaletteCommandInvocation invocation)
    {
        return {RunCommand{std::move(invocation)}};
    }

    template <typename Case>
    const Case* as() const
    {
        return std::get_if<Case>(&value);
    }
    QString caseName() const;

    JsonValue toJson() const;
    static CommandPaletteAction fromJson(const QJsonValue& value);

    bool operator==(const CommandPaletteAction&) const = default;
};

} // namespace kestrova
