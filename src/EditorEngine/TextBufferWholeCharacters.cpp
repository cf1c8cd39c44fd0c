#include "EditorEngine/TextBufferWholeCharacters.h"

#include <utility>

namespace kestrova {

bool isCharacterBoundary(const TextBuffer& text, qint64 offset)
{
    const qint64 at = text.clampedOffset(offset);
    if (at == 0 || at == text.utf16Length()) {
        return true;
    }
    // The unit at the offset first: it is seldom the second half of a pair.
    return !text.at(at).isLowSurrogate() || !text.at(at - 1).isHighSurrogate();
}

std::optional<EditorSelection> wholeCharacterSelection(const TextBuffer& text, const EditorRange& range)
{
    qint64 start = text.offset(range.start);
    qint64 end = text.offset(range.end);
    if (end < start) {
        std::swap(start, end);
    }
    if (!isCharacterBoundary(text, start) || !isCharacterBoundary(text, end)) {
        return std::nullopt;
    }
    return EditorSelection(start, end - start);
}

} // namespace kestrova
