#pragma once

#include "EditorDomain/EditorPosition.h"
#include "EditorDomain/EditorRange.h"
#include "EditorEngine/TextBuffer.h"
#include "LSPDomain/LSPPosition.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace kestrova::lspconversion {

// The units a server counts characters of a line in. UTF-16 unless the server and the client agreed
// on another at the start.
enum class PositionEncoding { utf8, utf16, utf32 };
// The units this client and its servers agree on: the client offers no other than the protocol's
// default, so every server counts in UTF-16. Whatever places a server's range takes it from here.
constexpr PositionEncoding kAgreedPositionEncoding = PositionEncoding::utf16;

// A server's range in the editor's terms, or why it cannot be placed in the text.
struct PlacedRange {
    std::optional<EditorRange> range;
    QString refusal;
};

// The one place a server's range meets the text it is about. Refused: a line that is not in the
// text (the start of the line after a final line break is the end of the text), a character count past the end of its line, and one that falls inside a character (between
// the two halves of a surrogate pair, inside a UTF-8 sequence). An end before the start is turned
// around. Columns of the result are the editor's: 1-based UTF-16 units.
PlacedRange placedRange(const LSPRange& range, const TextBuffer& text, PositionEncoding encoding);
// The 1-based UTF-16 column of `character` units of `encoding` into `line`, or the refusal's text.
std::optional<qint64> editorColumn(QStringView line, qint64 character, PositionEncoding encoding,
                                   QString* refusal = nullptr);
// The server's character count of the editor's 1-based UTF-16 `column` in `line`.
qint64 serverCharacter(QStringView line, qint64 column, PositionEncoding encoding);

// True when the text a server gives to be written holds only whole characters (no unpaired
// surrogate, which no file can hold as UTF-8).
bool isWholeText(QStringView text);

} // namespace kestrova::lspconversion
