/*
 * Answers questions about lines and builds edited texts, without changing the document. The line
 * queries go through lineHolding, which asks the buffer for the line around an offset. The line
 * edits each come down to one call of replace, which clamps its arguments, has the buffer apply
 * the edit to a new buffer, and returns that buffer's text with a caret. m_text and m_buffer hold
 * the same text, so offsets from the buffer can slice m_text.
 */
#include "EditorEngine/TextDocument.h"

namespace kestrova {

// m_text is declared before m_buffer and so copies the argument before it is moved away.
TextDocument::TextDocument(QString text)
    : m_text(text)
    , m_buffer(std::move(text))
{
}

QString TextDocument::text(qint64 location, qint64 length) const
{
    const qint64 from = clampedOffset(location);
    // `from` is already clamped, so the units left are never fewer than 0 and the slice stays
    // inside the text.
    const qint64 count = qMin(qMax<qint64>(length, 0), m_buffer.utf16Length() - from);
    return m_text.sliced(from, count);
}

qint64 TextDocument::lineStart(qint64 offset) const
{
    return lineHolding(offset).contentRange.location;
}

qint64 TextDocument::lineEnd(qint64 offset) const
{
    return lineHolding(offset).contentRange.end();
}

EditorSelection TextDocument::lineSelection(qint64 offset) const
{
    const LineInfo line = lineHolding(offset);
    return EditorSelection(line.range.location, line.range.length);
}

EditorTextRange TextDocument::lineRange(qint64 offset, bool includingLineEnding) const
{
    const LineInfo line = lineHolding(offset);
    return includingLineEnding ? line.range : line.contentRange;
}

QString TextDocument::lineText(qint64 offset, bool includingLineEnding) const
{
    const EditorTextRange range = lineRange(offset, includingLineEnding);
    return m_text.sliced(range.location, range.length);
}

QString TextDocument::leadingIndentation(qint64 offset) const
{
    const LineInfo line = lineHolding(offset);
    qsizetype count = 0;
    while (count < line.text.size() && (line.text[count] == u' ' || line.text[count] == u'\t')) {
        ++count;
    }
    return line.text.first(count);
}

TextEditResult TextDocument::replace(qint64 location, qint64 length, const QString& replacement,
                                     std::optional<qint64> caret) const
{
    const qint64 textLength = m_buffer.utf16Length();
    const qint64 from = clampedOffset(location);
    const qint64 count = qBound<qint64>(0, length, textLength - from);
    const EditorRange range(m_buffer.position(from), m_buffer.position(from + count));
    auto [buffer, change] = m_buffer.applying(TextEdit(range, replacement));
    const qint64 inserted = replacement.size();
    // A caret beyond the inserted text is pulled back to its end, and a negative one to its start.
    const qint64 caretOffset = qMin(inserted, qMax<qint64>(caret.value_or(inserted), 0));
    const qint64 caretLocation = qMax<qint64>(qMin(from + caretOffset, buffer.utf16Length()), 0);
    return TextEditResult(buffer.storage(), EditorSelection(caretLocation, 0));
}

TextEditResult TextDocument::deleteLine(qint64 offset) const
{
    const LineInfo line = lineHolding(offset);
    // On a last line without a break, the break before it stays: "a\nb" without its second line is
    // "a\n", caret at 2.
    return replace(line.range.location, line.range.length, QString(), 0);
}

TextEditResult TextDocument::insertAfterLine(qint64 offset, const QString& text) const
{
    const LineInfo line = lineHolding(offset);
    return replace(line.range.end(), 0, text, text.size());
}

TextEditResult TextDocument::openLineBelow(qint64 offset) const
{
    const LineInfo line = lineHolding(offset);
    const QString indentation = leadingIndentation(offset);
    const QString lineBreak = m_buffer.lineBreak(line.number).toString();
    // Inserted before the line's own break, which then ends the new line. "  a\n" becomes "  a\n
    // \n", with the caret at 3 + 1 + 2 = 6.
    return replace(line.contentRange.end(), 0, lineBreak + indentation, indentation.size() + lineBreak.size());
}

TextEditResult TextDocument::openLineAbove(qint64 offset) const
{
    const LineInfo line = lineHolding(offset);
    const QString indentation = leadingIndentation(offset);
    // The caret stops after the indentation, before the inserted break.
    return replace(line.range.location, 0, indentation + m_buffer.lineBreak(line.number).toString(), indentation.size());
}

} // namespace kestrova
