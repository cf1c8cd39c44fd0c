/*
 * Works out what a line break, an indent or an outdent does to a text and its selection. `edit`
 * sends each command to its own function, which only reads the buffer and describes the outcome as
 * one replacement plus the selection to set afterwards; `apply` and its three shorthands turn that
 * into a whole new text. Replacement offsets count in the old text, selection offsets in the new
 * one. Selections are clamped to the text before they are used to read the buffer.
 */
#include "EditorEngine/EditorIndentationPolicy.h"

#include <QList>
#include <QStringView>

namespace kestrova {

namespace {

// Bounds the start first, since the room left for the length depends on it: in a text of 10 units,
// (8, 5) becomes (8, 2).
EditorSelection clampedSelection(EditorSelection selection, qint64 textLength)
{
    const qint64 location = qBound<qint64>(0, selection.location, textLength);
    return EditorSelection(location, qBound<qint64>(0, selection.length, textLength - location));
}

// The 0-based indices of the first and last line a (clamped) selection touches: the line holding its
// start and the line holding its last selected unit.
struct LineSpan {
    qint64 first = 0;
    qint64 last = 0;
};

LineSpan selectedLines(const TextBuffer& buffer, EditorSelection selection)
{
    const qint64 from = selection.location;
    // Looking at the last selected unit rather than the end offset leaves out a line the selection
    // merely reaches. In "ab\ncd", the selection (0, 3) ends where the second line starts, but its
    // last unit is the LF at 2, so only the first line counts.
    const qint64 last = selection.length < 1
        ? from
        : qMin(buffer.utf16Length(), qMax<qint64>(selection.location + selection.length - 1, 0));
    return {buffer.position(from).line - 1, buffer.position(last).line - 1};
}

bool isIndentation(QChar unit)
{
    return unit == u' ' || unit == u'\t';
}

// What is trimmed from the text before the caret: the space separators and the tab, no line breaks.
bool isInlineWhitespace(QChar unit)
{
    return unit == u'\t' || unit.category() == QChar::Separator_Space;
}

bool opensBlock(QChar unit)
{
    return unit == u'{' || unit == u'[' || unit == u'(' || unit == u':';
}

bool isBracketPair(QChar open, QChar close)
{
    return (open == u'(' && close == u')') || (open == u'[' && close == u']') || (open == u'{' && close == u'}');
}

} // namespace

TextEditResult EditorIndentationPolicy::apply(EditorSmartEditCommand command, const TextBuffer& buffer,
                                              EditorSelection selection) const
{
    const EditorSmartEdit change = edit(command, buffer, selection);
    // An edit that changes nothing hands back the buffer's own text, but its selection still
    // counts, as it may have been clamped.
    if (!change.changesText()) {
        return TextEditResult(buffer.storage(), change.selection);
    }
    return TextEditResult(change.appliedTo(buffer.storage()), change.selection);
}

TextEditResult EditorIndentationPolicy::newline(const TextBuffer& buffer, EditorSelection selection) const
{
    return apply(EditorSmartEditCommand::newline, buffer, selection);
}

TextEditResult EditorIndentationPolicy::indent(const TextBuffer& buffer, EditorSelection selection) const
{
    return apply(EditorSmartEditCommand::indent, buffer, selection);
}

TextEditResult EditorIndentationPolicy::outdent(const TextBuffer& buffer, EditorSelection selection) const
{
    return apply(EditorSmartEditCommand::outdent, buffer, selection);
}

EditorSmartEdit EditorIndentationPolicy::edit(EditorSmartEditCommand command, const TextBuffer& buffer,
                                              EditorSelection selection) const
{
    switch (command) {
    case EditorSmartEditCommand::newline:
        return newlineEdit(buffer, selection);
    case EditorSmartEditCommand::indent:
        return indentEdit(buffer, selection);
    case EditorSmartEditCommand::outdent:
        return outdentEdit(buffer, selection);
    }
    // Reached only by a value that is none of the three commands: an empty edit, leaving the text
    // as it is.
    return EditorSmartEdit{0, 0, {}, clampedSelection(selection, buffer.utf16Length())};
}

EditorSmartEdit EditorIndentationPolicy::newlineEdit(const TextBuffer& buffer, EditorSelection selection) const
{
    // Reads the caret's line and the unit after the caret, never the whole text.
    const qint64 textLength = buffer.utf16Length();
    const qint64 caret = qBound<qint64>(0, selection.location, textLength);
    const qint64 length = qBound<qint64>(0, selection.length, textLength - caret);

    const qint64 line = buffer.lineNumber(caret) - 1;
    const qint64 lineStart = buffer.lineStartOffset(line + 1);
    const qint64 contentEnd = lineStart + buffer.lineContentLength(line + 1);
    qint64 indentationEnd = lineStart;
    while (indentationEnd < contentEnd && isIndentation(buffer.at(indentationEnd))) {
        ++indentationEnd;
    }
    const QString indentation = buffer.mid(lineStart, indentationEnd - lineStart);

    // Skips blanks back from the caret, no further than the line's start, so that "if (x) { "
    // deepens the next line just as "if (x) {" does.
    qint64 lastBeforeCaret = caret;
    while (lastBeforeCaret > lineStart && isInlineWhitespace(buffer.at(lastBeforeCaret - 1))) {
        --lastBeforeCaret;
    }
    const bool deepens = lastBeforeCaret > lineStart && opensBlock(buffer.at(lastBeforeCaret - 1));
    // Unlike the test above, this one wants the brackets directly on both sides of the caret and
    // nothing selected. The bounds on `caret` keep both reads inside the text.
    const bool betweenBrackets =
        length == 0 && caret > 0 && caret < textLength && isBracketPair(buffer.at(caret - 1), buffer.at(caret));

    const QString& unit = m_options.indentUnit;
    // The file's own line ending, so that a CRLF or CR file does not collect LF lines.
    const QStringView lineBreak = buffer.lineBreak(line + 1);
    QString inserted = lineBreak.toString();
    inserted += indentation;
    qint64 newCaret = 0;
    // The closing bracket gets a line of its own at the old indentation, and the caret stays on
    // the deeper line between. With "  {}", the caret at 3, LF breaks and a unit of four spaces,
    // the caret lands at 3 + 7 = 10, before the second break and its two spaces are added.
    if (betweenBrackets) {
        inserted += unit;
        newCaret = caret + inserted.size();
        inserted += lineBreak;
        inserted += indentation;
    } else {
        if (deepens) {
            inserted += unit;
        }
        newCaret = caret + inserted.size();
    }
    const qint64 resultLength = textLength - length + inserted.size();
    return EditorSmartEdit{caret, length, std::move(inserted), EditorSelection(qBound<qint64>(0, newCaret, resultLength), 0)};
}

EditorSmartEdit EditorIndentationPolicy::indentEdit(const TextBuffer& buffer, EditorSelection selection) const
{
    const QString& unit = m_options.indentUnit;
    const EditorSelection clamped = clampedSelection(selection, buffer.utf16Length());
    // Without a selection the unit goes in at the caret, not at the start of the line.
    if (clamped.length < 1) {
        const qint64 caret =
            qBound<qint64>(0, clamped.location + unit.size(), buffer.utf16Length() + unit.size());
        return EditorSmartEdit{clamped.location, 0, unit, EditorSelection(caret, 0)};
    }

    // One replacement from the first touched line's start to the last touched line's start: the lines
    // in between with a unit before each, and a unit before the last.
    const LineSpan lines = selectedLines(buffer, clamped);
    const auto starts = [&buffer](qint64 index) { return buffer.lineStartOffset(index + 1); };
    const qint64 selectionEnd = clamped.location + clamped.length;
    const qint64 from = starts(lines.first);
    // The last line's own text stays outside the replacement, as only its start gains a unit. With
    // a single line `from` equals `to`, and the edit is a pure insertion.
    const qint64 to = starts(lines.last);
    QString inserted;
    inserted.reserve(to - from + (lines.last - lines.first + 1) * unit.size());
    qint64 unitsBefore = 0;
    qint64 unitsInside = 0;
    for (qint64 line = lines.first; line <= lines.last; ++line) {
        const qint64 start = starts(line);
        inserted.append(unit);
        if (line < lines.last) {
            inserted.append(buffer.mid(start, starts(line + 1) - start));
        }
        // A unit put in at or before the selection's start shifts the selection; one put in
        // further on lengthens it. Selecting all of "a\nb" with a unit of four spaces turns (0, 3)
        // into (4, 7).
        if (start <= clamped.location) {
            ++unitsBefore;
        } else if (start < selectionEnd) {
            ++unitsInside;
        }
    }
    return EditorSmartEdit{from, to - from, std::move(inserted),
                           EditorSelection(clamped.location + unitsBefore * unit.size(),
                                           clamped.length + unitsInside * unit.size())};
}

EditorSmartEdit EditorIndentationPolicy::outdentEdit(const TextBuffer& buffer, EditorSelection selection) const
{
    const qint64 textLength = buffer.utf16Length();
    const qint64 unitLength = m_options.indentUnit.size();
    const EditorSelection clamped = clampedSelection(selection, textLength);
    const LineSpan lines = selectedLines(buffer, clamped);
    const auto starts = [&buffer](qint64 index) { return buffer.lineStartOffset(index + 1); };

    struct Removal {
        qint64 start;
        qint64 count;
    };
    QList<Removal> removals;
    for (qint64 line = lines.first; line <= lines.last; ++line) {
        const qint64 start = starts(line);
        // The empty last line after a final line break starts at the text's end, where there is no
        // unit to read.
        if (start >= textLength) {
            continue;
        }
        qint64 count = 0;
        if (buffer.at(start) == u'\t') {
            count = 1;
        } else {
            // Takes at most one unit's length of spaces, fewer when the line has fewer: with a
            // length of 4, six spaces leave two, and two leave none.
            while (count < unitLength && start + count < textLength && buffer.at(start + count) == u' ') {
                ++count;
            }
        }
        if (count > 0) {
            removals.append({start, count});
        }
    }
    if (removals.isEmpty()) {
        return EditorSmartEdit{clamped.location, 0, {}, clamped};
    }

    // One replacement from the first removed run to the end of the last: what lies between the runs.
    const qint64 from = removals.first().start;
    const qint64 to = removals.last().start + removals.last().count;
    QString inserted;
    qint64 removed = 0;
    for (const Removal& removal : removals) {
        removed += removal.count;
    }
    inserted.reserve(to - from - removed);
    // `copied` marks the end of the last run passed over; the first round appends nothing, since
    // it starts at `from`. For "    a\n    b" with four-space runs at 0 and 6, the units 0 to 10
    // are replaced by "a\n".
    qint64 copied = from;
    for (const Removal& removal : removals) {
        inserted.append(buffer.mid(copied, removal.start - copied));
        copied = removal.start + removal.count;
    }

    // Each end of the selection moves back by what was removed before it; an end inside a removed run
    // lands where that run was, so the selection never takes in characters it did not cover.
    const auto mapped = [&removals](qint64 offset) {
        qint64 result = offset;
        for (const Removal& removal : removals) {
            if (removal.start >= offset) {
                break;
            }
            // With a run of 4 removed at 0, offset 6 moves to 2, while offset 2, inside the run,
            // moves back by only 2, to 0.
            result -= qMin(removal.count, offset - removal.start);
        }
        return result;
    };
    const qint64 location = mapped(clamped.location);
    // Both ends go through the same mapping, which never swaps the order of two offsets, so the
    // length cannot turn negative.
    const qint64 end = mapped(clamped.location + clamped.length);
    return EditorSmartEdit{from, to - from, std::move(inserted), EditorSelection(location, end - location)};
}

} // namespace kestrova
