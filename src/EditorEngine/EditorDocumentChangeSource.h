#pragma once

#include "EditorDomain/EditorCommand.h"
#include "EditorDomain/EditorEditOperation.h"

#include <utility>
#include <variant>

namespace kestrova {

// Where a change of a document's text came from: a command of a transaction, the user's typing, a
// replacement from outside (a reload), or a silent change that stays out of the undo history (undo and
// redo themselves). Equal when the same case, `command` with equal commands. Not serialised.
struct EditorDocumentChangeSource {
    struct Command {
        EditorCommand command;
        bool operator==(const Command&) const = default;
    };
    struct Typing {
        bool operator==(const Typing&) const = default;
    };
    struct External {
        bool operator==(const External&) const = default;
    };
    struct Silent {
        bool operator==(const Silent&) const = default;
    };

    using Value = std::variant<Command, Typing, External, Silent>;
    Value value;

    static EditorDocumentChangeSource command(EditorCommand command) { return {Command{std::move(command)}}; }
    static EditorDocumentChangeSource typing() { return {Typing{}}; }
    static EditorDocumentChangeSource external() { return {External{}}; }
    static EditorDocumentChangeSource silent() { return {Silent{}}; }

    template <typename Case>
    bool is() const
    {
        return std::holds_alternative<Case>(value);
    }

    // The command of the `command` case, or null.
    const EditorCommand* commandValue() const
    {
        const auto* payload = std::get_if<Command>(&value);
        return payload ? &payload->command : nullptr;
    }

    // How the undo history treats the change: typing may group, silent is not recorded, commands and
    // changes from outside are steps of their own.
    EditorEditKind editKind() const
    {
        if (is<Typing>()) {
            return EditorEditKind::typing;
        }
        if (is<Silent>()) {
            return EditorEditKind::silent;
        }
        return EditorEditKind::semantic;
    }

    bool operator==(const EditorDocumentChangeSource&) const = default;
};

} // namespace kestrova
