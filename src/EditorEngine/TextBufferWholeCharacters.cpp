#include "EditorEngine/TextBufferWholeCharacters.h"

#include <utility>

namespace kestrova {

bool isCharacterBoundary(const TextBuffer& text, qint64 offset)
{
    const qint64 at = text.clampedOffset(offset);
    if (at == 0 || at == text.utf16Length()) {
        return true;
    }
    return !(text.at(at - 1).isHighSurrogate() && text.at(at).isLowSurrogate());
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
