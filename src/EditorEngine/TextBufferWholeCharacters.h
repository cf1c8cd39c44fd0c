#pragma once

#include "EditorDomain/EditorRange.h"
#include "EditorDomain/EditorSelection.h"
#include "EditorEngine/TextBuffer.h"

#include <optional>

namespace kestrova {

// True when `offset` (clamped to the text) falls between two characters, not between the two halves
// of a surrogate pair.
bool isCharacterBoundary(const TextBuffer& text, qint64 offset);

// Where a range from elsewhere (a server's answer, a place named for another file) lands in `text`:
// its ends placed as TextBuffer::offset places them, ordered, as a selection; none when either end
// falls inside a character. Every range that leads into a document passes here before it selects,
// edits or marks anything.
std::optional<EditorSelection> wholeCharacterSelection(const TextBuffer& text, const EditorRange& range);

} // namespace kestrova
