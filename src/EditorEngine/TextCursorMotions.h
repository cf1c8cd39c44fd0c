#pragma once

#include "EditorEngine/TextDocument.h"

#include "EditorDomain/EditorSelection.h"

#include <QtGlobal>

namespace kestrova {

// What a UTF-16 unit of a text is to the word motions. Units outside the text and units that are not
// word characters are `other`; a surrogate never is a word character, and neither is a digit other
// than "0" to "9".
enum class TextCharacterClass : int { lower = 0, upper = 1, digit = 2, underscore = 3, otherLetter = 4, other = 5 };

// The caret motions of the modal keys, over a document's UTF-16 units. Words split at camel-case
// humps and between letters and digits, so one motion steps over one part of fooBar or value2; an
// underscore joins, and a word that begins with capitals (XMLParser) runs on through the lower-case
// letters that follow. A moved caret has length 0; a motion that cannot move returns the selection
// as given, length included. Each motion looks only at the units it passes.
namespace TextCursorMotions {

TextCharacterClass characterClass(const TextDocument& document, qint64 index);
// Whether the unit at `index` is a letter (or combining mark), an ASCII digit or "_": the units of
// every class but `other`.
bool isWordUnit(const TextDocument& document, qint64 index);

// To the first unit of the next word or subword (the end of the text when there is none).
EditorSelection nextWordStart(const TextDocument& document, EditorSelection selection);
// To the first unit of the word or subword before the caret.
EditorSelection previousWordStart(const TextDocument& document, EditorSelection selection);
// To the last unit of the word or subword at or after the caret; a caret on the last unit of a word
// stays.
EditorSelection wordEnd(const TextDocument& document, EditorSelection selection);
// One line down (delta above 0) or up, at the same column but at most on the target line's last
// character (its start when it is empty). Moves one line whatever the size of `delta`.
EditorSelection moveVertically(const TextDocument& document, EditorSelection selection, qint64 delta);

} // namespace TextCursorMotions

} // namespace kestrova
