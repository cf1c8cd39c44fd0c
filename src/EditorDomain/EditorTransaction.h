#pragma once

#include "EditorDomain/EditorCommand.h"

#include <QList>

#include <utility>

namespace kestrova {

// Commands carried out as one step, in order. Two transactions are equal when they hold equal
// commands in the same order. Not serialised.
struct EditorTransaction {
    QList<EditorCommand> commands;

    EditorTransaction() = default;
    explicit EditorTransaction(QList<EditorCommand> commands)
        : commands(std::move(commands))
    {
    }

    // The shared transaction without commands: what a key handler answers when it takes a key without
    // producing commands, or when no handler takes it.
    static const EditorTransaction& empty();

    bool isEmpty() const { return commands.isEmpty(); }

    bool operator==(const EditorTransaction&) const = default;
};

} // namespace kestrova
