#pragma once

#include "EditorDomain/EditorKeyEvent.h"

#include <QString>

#include <optional>

namespace kestrova {

// The keys the open completion list answers to.
enum class CompletionKey { up, down, enter, tab, escape };

// The key for a key name, in any mix of case: "up"/"arrowup", "down"/"arrowdown", "return"/"enter",
// "tab", "escape"/"esc". None for any other name.
std::optional<CompletionKey> completionKey(const QString& name);
// The key of an event with no modifier held; none as soon as any modifier is.
std::optional<CompletionKey> completionKey(const EditorKeyEvent& event);

} // namespace kestrova
