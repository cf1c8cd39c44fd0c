#include "EditorEngine/EditorIndentationPolicy.h"

#include <QList>
#include <QStringView>

namespace kestrova {

namespace {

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

// The text with (location, length) replaced, built in one allocation.
QString replaced(QStringView text, qint64 location, qint64 length, QStringView replacement)
{
    QString result;
    result.reserve(text.size() - length + replacement.size());
    result.append(text.first(location));
    result.append(replacement);
    result.append(text.sliced(location + length));
    return result;
}

} // namespace

TextEditResult EditorIndentationPolicy::apply(EditorSmartEditCommand command, const TextBuffer& buffer,
                                              EditorSelection selection) const
{
    switch (command) {
    case EditorSmartEditCommand::newline:
        return newline(buffer, selection);
    case EditorSmartEditCommand::indent:
        return indent(buffer, selection);
    case EditorSmartEditCommand::outdent:
        return outdent(buffer, selection);
    }
    return TextEditResult(buffer.storage(), clampedSelection(selection, buffer.utf16Length()));
}

TextEditResult EditorIndentationPolicy::newline(const TextBuffer& buffer, EditorSelection selection) const
{
    const QStringView text = buffer.storage();
    const qint64 textLength = text.size();
    const qint64 caret = qBound<qint64>(0, selection.location, textLength);
    const qint64 length = qBound<qint64>(0, selection.length, textLength - caret);

    const qint64 line = buffer.position(caret).line - 1;
    const qint64 lineStart = buffer.lineStartOffsets()[line];
    const qint64 contentEnd = lineStart + buffer.lineContentLengths()[line];
    qint64 indentationEnd = lineStart;
    while (indentationEnd < contentEnd && isIndentation(text[indentationEnd])) {
        ++indentationEnd;
    }
    const QStringView indentation = text.sliced(lineStart, indentationEnd - lineStart);

    qint64 lastBeforeCaret = caret;
    while (lastBeforeCaret > lineStart && isInlineWhitespace(text[lastBeforeCaret - 1])) {
        --lastBeforeCaret;
    }
    const bool deepens = lastBeforeCaret > lineStart && opensBlock(text[lastBeforeCaret - 1]);
    const bool betweenBrackets =
        length == 0 && caret > 0 && caret < textLength && isBracketPair(text[caret - 1], text[caret]);

    const QString& unit = m_options.indentUnit;
    QString inserted(u'\n');
    inserted += indentation;
    qint64 newCaret = 0;
    if (betweenBrackets) {
        inserted += unit;
        newCaret = caret + inserted.size();
        inserted += u'\n';
        inserted += indentation;
    } else {
        if (deepens) {
            inserted += unit;
        }
        newCaret = caret + inserted.size();
    }
    QString result = replaced(text, caret, length, inserted);
    const qint64 resultLength = result.size();
    return TextEditResult(std::move(result), EditorSelection(qBound<qint64>(0, newCaret, resultLength), 0));
}

TextEditResult EditorIndentationPolicy::indent(const TextBuffer& buffer, EditorSelection selection) const
{
    const QStringView text = buffer.storage();
    const QString& unit = m_options.indentUnit;
    const EditorSelection clamped = clampedSelection(selection, text.size());
    if (clamped.length < 1) {
        QString result = replaced(text, clamped.location, 0, unit);
        const qint64 caret = qBound<qint64>(0, clamped.location + unit.size(), result.size());
        return TextEditResult(std::move(result), EditorSelection(caret, 0));
    }

    const LineSpan lines = selectedLines(buffer, clamped);
    const QList<qint64>& starts = buffer.lineStartOffsets();
    const qint64 selectionEnd = clamped.location + clamped.length;
    QString result;
    result.reserve(text.size() + (lines.last - lines.first + 1) * unit.size());
    qint64 copied = 0;
    qint64 unitsBefore = 0;
    qint64 unitsInside = 0;
    for (qint64 line = lines.first; line <= lines.last; ++line) {
        const qint64 start = starts[line];
        result.append(text.sliced(copied, start - copied));
        result.append(unit);
        copied = start;
        if (start <= clamped.location) {
            ++unitsBefore;
        } else if (start < selectionEnd) {
            ++unitsInside;
        }
    }
    result.append(text.sliced(copied));
    return TextEditResult(std::move(result),
                          EditorSelection(clamped.location + unitsBefore * unit.size(),
                                          clamped.length + unitsInside * unit.size()));
}

TextEditResult EditorIndentationPolicy::outdent(const TextBuffer& buffer, EditorSelection selection) const
{
    const QStringView text = buffer.storage();
    const qint64 textLength = text.size();
    const qint64 unitLength = m_options.indentUnit.size();
    const EditorSelection clamped = clampedSelection(selection, textLength);
    const LineSpan lines = selectedLines(buffer, clamped);
    const QList<qint64>& starts = buffer.lineStartOffsets();

    struct Removal {
        qint64 start;
        qint64 count;
    };
    QList<Removal> removals;
    for (qint64 line = lines.first; line <= lines.last; ++line) {
        const qint64 start = starts[line];
        if (start >= textLength) {
            continue;
        }
        qint64 count = 0;
        if (text[start] == u'\t') {
            count = 1;
        } else {
            while (count < unitLength && start + count < textLength && text[start + count] == u' ') {
                ++count;
            }
        }
        if (count > 0) {
            removals.append({start, count});
        }
    }
    if (removals.isEmpty()) {
        return TextEditResult(buffer.storage(), clamped);
    }

    QString result;
    qint64 removed = 0;
    for (const Removal& removal : removals) {
        removed += removal.count;
    }
    result.reserve(textLength - removed);
    qint64 copied = 0;
    for (const Removal& removal : removals) {
        result.append(text.sliced(copied, removal.start - copied));
        copied = removal.start + removal.count;
    }
    result.append(text.sliced(copied));

    // Each end of the selection moves back by what was removed before it; an end inside a removed run
    // lands where that run was, so the selection never takes in characters it did not cover.
    const auto mapped = [&removals](qint64 offset) {
        qint64 result = offset;
        for (const Removal& removal : removals) {
            if (removal.start >= offset) {
                break;
            }
            result -= qMin(removal.count, offset - removal.start);
        }
        return result;
    };
    const qint64 location = mapped(clamped.location);
    const qint64 end = mapped(clamped.location + clamped.length);
    return TextEditResult(std::move(result), EditorSelection(location, end - location));
}

} // namespace kestrova
