#pragma once

#include <QtGlobal>

namespace kestrova {

// Marker for command types sent over a command bus. The bus itself does not require it.
struct AppCommand {
};

// Marker for event types published on an event bus. The bus itself does not require it.
struct AppEvent {
};

// What one handler answered for a command.
enum class AppCommandHandlingResult {
    handled,   // the handler took the command; dispatch stops
    unhandled, // the handler declined it; dispatch goes on
};

// The outcome of one dispatch: how many handlers were called and whether one took the command.
struct AppCommandDispatchResult {
    qint64 matchedHandlers = 0;
    AppCommandHandlingResult result = AppCommandHandlingResult::unhandled;

    AppCommandDispatchResult() = default;
    AppCommandDispatchResult(qint64 matched, AppCommandHandlingResult handlingResult)
        : matchedHandlers(matched > 0 ? matched : 0)
        , result(handlingResult)
    {
    }

    static AppCommandDispatchResult unhandledResult() { return {}; }

    bool operator==(const AppCommandDispatchResult&) const = default;
};

} // namespace kestrova
