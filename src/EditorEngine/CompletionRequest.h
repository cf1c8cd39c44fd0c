#pragma once

#include "EditorDomain/EditorPosition.h"
#include "EditorDomain/EditorText.h"

#include <QString>

#include <optional>

namespace kestrova {

// Why a completion list is asked for.
enum class CompletionTriggerKind {
    // The user asked explicitly.
    invoked,
    // Typing a character started the request; the request carries the character.
    triggerCharacter,
    // Asking again after an incomplete list. Nothing in the engine produces it.
    triggerForIncompleteCompletions,
};

// A question for completions at the caret: `position` is 1-based in the document's current text, and
// `triggerCharacter` is the typed character for `triggerCharacter` requests (absent otherwise).
// Equal field by field, the character as Unicode text. Not serialised: the language-server layer
// converts it to its own wire form.
struct CompletionRequest {
    EditorPosition position;
    CompletionTriggerKind triggerKind = CompletionTriggerKind::invoked;
    std::optional<QString> triggerCharacter;

    bool operator==(const CompletionRequest& other) const
    {
        return position == other.position && triggerKind == other.triggerKind
            && editor::textEqual(triggerCharacter, other.triggerCharacter);
    }
};

} // namespace kestrova
