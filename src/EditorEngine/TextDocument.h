#pragma once

#include "EditorEngine/TextBuffer.h"
#include "EditorEngine/TextEditResult.h"

#include "EditorDomain/EditorSelection.h"

#include <QString>

#include <optional>

namespace kestrova {

// A text with its buffer, and the line-oriented edits carried out on it. Editing operations leave
// the document unchanged and return the new text with the selection to show; the caller stores it.
// "The line holding an offset" is the buffer's line of position(offset), so an offset inside a line
// break belongs to the line the break ends.
class TextDocument {
public:
    TextDocument() = default;
    explicit TextDocument(QString text);

    const QString& text() const { return m_text; }
    const TextBuffer& buffer() const { return m_buffer; }

    qint64 clampedOffset(qint64 offset) const { return m_buffer.clampedOffset(offset); }
    qint64 lineCount() const { return m_buffer.lineCount(); }
    EditorPosition position(qint64 offset) const { return m_buffer.position(offset); }
    qint64 offset(const EditorPosition& position) const { return m_buffer.offset(position); }
    LineInfo lineInfo(qint64 line) const { return m_buffer.lineInfo(line); }

    // The units from `location` (clamped to the text) for at most `length` units.
    QString text(qint64 location, qint64 length) const;

    // Where the content of the line holding `offset` starts and ends.
    qint64 lineStart(qint64 offset) const;
    qint64 lineEnd(qint64 offset) const;
    // The whole line holding `offset`, its break included.
    EditorSelection lineSelection(qint64 offset) const;
    EditorTextRange lineRange(qint64 offset, bool includingLineEnding) const;
    QString lineText(qint64 offset, bool includingLineEnding) const;
    // The spaces and tabs that open the content of the line holding `offset`.
    QString leadingIndentation(qint64 offset) const;

    // Replaces the units (location, length), both clamped to the text, and puts the caret `caret`
    // units into the inserted text (at most its length; none: after it).
    TextEditResult replace(qint64 location, qint64 length, const QString& replacement,
                           std::optional<qint64> caret = std::nullopt) const;

    // Removes the line holding `offset` with its break; the caret lands where the line began.
    TextEditResult deleteLine(qint64 offset) const;
    // Inserts `text` as given just after the line's break (after its last unit on a last line
    // without one); the caret lands after it.
    TextEditResult insertAfterLine(qint64 offset, const QString& text) const;
    // A new line below or above the line holding `offset`, carrying its indentation; the caret lands
    // at the end of that indentation.
    TextEditResult openLineBelow(qint64 offset) const;
    TextEditResult openLineAbove(qint64 offset) const;

    // The text and the buffer: the buffer holds the same text, so comparing it compares both.
    friend bool operator==(const TextDocument& left, const TextDocument& right)
    {
        return left.m_buffer == right.m_buffer;
    }

private:
    LineInfo lineHolding(qint64 offset) const { return m_buffer.lineInfoContaining(offset); }

    QString m_text;
    TextBuffer m_buffer;
};

} // namespace kestrova
