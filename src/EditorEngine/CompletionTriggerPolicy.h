#pragma once

#include "EditorEngine/CompletionRequest.h"

#include "EditorDomain/EditorLanguageIdentifier.h"
#include "EditorDomain/EditorText.h"
#include "EditorDomain/TextChange.h"

#include <QSet>
#include <QString>

#include <optional>

namespace kestrova {

// A reason to open the completion list without being asked: the character just typed. Equal when
// kind and character are equal (the character as Unicode text).
struct CompletionTrigger {
    CompletionTriggerKind kind = CompletionTriggerKind::triggerCharacter;
    std::optional<QString> character;

    bool operator==(const CompletionTrigger& other) const
    {
        return kind == other.kind && editor::textEqual(character, other.character);
    }
};

// Decides from a text change alone whether typing should open the completion list. Has no state;
// all instances are equal.
class CompletionTriggerPolicy {
public:
    // A trigger for a pure insertion of one user-perceived character that is a letter or number (any
    // script), "_", "$" or one of the language's trigger characters; never for white space, for
    // changes that replaced text, for pastes of more than one character or in plain text.
    static std::optional<CompletionTrigger> trigger(const TextChange& change, EditorLanguageIdentifier language);

    // The punctuation that opens completion in a language (single characters; none for plain text).
    static QSet<QString> triggerCharacters(EditorLanguageIdentifier language);

    bool operator==(const CompletionTriggerPolicy&) const = default;
};

} // namespace kestrova
