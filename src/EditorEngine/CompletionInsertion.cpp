/*
 * Works out what text an accepted completion item replaces, expands its snippet and applies its
 * edits to a copy of the buffer's text. The main edit's range comes from the item, the caller or a
 * scan around the caret. Ranges are turned into UTF-16 offsets of the old text, checked for
 * overlap, then merged in one walk that also yields the caret. For a snippet, that caret is then
 * moved to its first stop. An item requested at an earlier caret has to go through carriedToCaret
 * first, since the edits are read as positions in the buffer passed in.
 */
#include "EditorEngine/CompletionInsertion.h"
#include "EditorEngine/TextBufferWholeCharacters.h"

#include <QChar>

#include <algorithm>

namespace kestrova {

namespace {

bool isIdentifierUnit(char16_t unit)
{
    // Both halves of a surrogate pair fail this test, so an identifier run holds no part of one.
    return (unit >= u'0' && unit <= u'9') || (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z')
        || unit == u'_' || unit == u'$';
}

// An edit's range in UTF-16 units of the old text, with its place in the edit list.
struct ResolvedCompletionEdit {
    // 0 is the main edit, and i is the additional edit at i - 1. Sorting loses the list order, so
    // it is kept here.
    qsizetype index;
    qint64 location;
    // Units removed from the old text; 0 is a pure insertion.
    qint64 length;
    QString replacement;
};

// None when the edit's range would split a character of the text.
std::optional<ResolvedCompletionEdit> resolve(qsizetype index, const TextEdit& edit, const TextBuffer& buffer)
{
    // offset() clamps the line to the buffer and the column to the line's content.
    const qint64 start = buffer.offset(edit.range.start);
    const qint64 end = buffer.offset(edit.range.end);
    if (!wholeCharacterSelection(buffer, edit.range)) {
        return std::nullopt;
    }
    // A range that ends before it starts gets length 0, so it inserts at its start and removes
    // nothing.
    return ResolvedCompletionEdit{index, start, qMax<qint64>(0, end - start), edit.replacement};
}

} // namespace

namespace CompletionInsertion {

// With "a.value" and caret 4 the scan goes back to 2 and forward to 7: the replacement range
// covers "value" and the query is "va". With no identifier unit on either side, both ranges are
// empty at the caret.
CompletionReplacementContext replacementContext(const TextBuffer& buffer, qint64 caret)
{
    // Asked as the completion list follows each keystroke: read unit by unit, in place.
    const TextBuffer& text = buffer;
    const qint64 offset = buffer.clampedOffset(caret);
    qint64 start = offset;
    while (start > 0 && isIdentifierUnit(text.at(start - 1).unicode())) {
        --start;
    }
    qint64 end = offset;
    while (end < text.utf16Length() && isIdentifierUnit(text.at(end).unicode())) {
        ++end;
    }
    CompletionReplacementContext context;
    context.replacementRange = EditorRange(buffer.position(start), buffer.position(end));
    context.queryRange = EditorRange(buffer.position(start), buffer.position(offset));
    context.query = buffer.text(context.queryRange);
    return context;
}

CompletionReplacementContext replacementContext(const TextBuffer& buffer, const EditorPosition& caret)
{
    return replacementContext(buffer, buffer.offset(caret));
}

EditorRange replacementRange(const TextBuffer& buffer, qint64 caret)
{
    return replacementContext(buffer, caret).replacementRange;
}

EditorRange replacementRange(const TextBuffer& buffer, const EditorPosition& caret)
{
    return replacementContext(buffer, caret).replacementRange;
}

QString expandSnippet(const QString& text, InsertTextFormat format, const SnippetVariables& variables)
{
    // This tests for plain text while apply tests for a snippet, so a format that is neither would
    // be expanded here but not there.
    if (format == InsertTextFormat::plainText) {
        return text;
    }
    return SnippetExpansion::expand(text, variables).text;
}

namespace {

// The main edit's range and its text as the item gives it, before expansion.
std::pair<EditorRange, QString> mainEditSource(const CompletionItem& item, const TextBuffer& buffer,
                                               const EditorPosition& caret,
                                               const std::optional<EditorRange>& replacementRange)
{
    // The item's own edit outranks the caller's range, and then neither the caret nor insertText
    // is used.
    if (item.textEdit) {
        return {item.textEdit->range, item.textEdit->replacement};
    }
    return {replacementRange ? *replacementRange : CompletionInsertion::replacementRange(buffer, caret),
            item.insertText};
}

} // namespace

QList<TextEdit> edits(const CompletionItem& item, const TextBuffer& buffer, const EditorPosition& caret,
                      const std::optional<EditorRange>& replacementRange, const SnippetVariables& variables)
{
    // The list is built without checking it for overlaps; that happens in applyEdits.
    const auto [range, text] = mainEditSource(item, buffer, caret, replacementRange);
    QList<TextEdit> result;
    result.reserve(1 + item.additionalTextEdits.size());
    result.append(TextEdit(range, expandSnippet(text, item.insertTextFormat, variables)));
    result.append(item.additionalTextEdits);
    return result;
}

std::optional<CompletionEditApplication> apply(const CompletionItem& item, const TextBuffer& buffer,
                                               const EditorPosition& caret,
                                               const std::optional<EditorRange>& replacementRange,
                                               const SnippetVariables& variables)
{
    // Expands the snippet itself instead of calling expandSnippet, because the tab stops are
    // needed again once the edits are applied.
    const auto [range, text] = mainEditSource(item, buffer, caret, replacementRange);
    std::optional<ExpandedSnippet> snippet;
    if (item.insertTextFormat == InsertTextFormat::snippet) {
        snippet = SnippetExpansion::expand(text, variables);
    }
    QList<TextEdit> list;
    list.reserve(1 + item.additionalTextEdits.size());
    list.append(TextEdit(range, snippet ? snippet->text : text));
    list.append(item.additionalTextEdits);
    std::optional<TextEditResult> result = applyEdits(list.first(), list.sliced(1), buffer);
    if (!result) {
        return std::nullopt;
    }
    // If the caret ends at 10 after the six units of "max(a)", the main text starts at 4; a stop
    // at offset 4 of length 1 then selects from 8 to 9.
    if (snippet) {
        // The caret stands after the main text; the stop's range is measured from where it starts.
        const qint64 mainStart = qMax<qint64>(0, result->selection.location - snippet->text.size());
        const SnippetTabStop stop = snippet->initialSelection();
        const qint64 size = result->text.size();
        const qint64 location = qBound<qint64>(0, mainStart + stop.offset, size);
        result->selection = EditorSelection(location, qBound<qint64>(0, stop.length, size - location));
    }
    return CompletionEditApplication{std::move(list), std::move(*result)};
}

SnippetVariables snippetVariables(const TextBuffer& buffer, const EditorPosition& caret, const QString& filePath)
{
    SnippetVariables variables;
    // Without a path the four file variables stay unset, while the line and word variables are
    // still filled in.
    if (!filePath.isEmpty()) {
        // With no slash this is -1, so the name below is the whole path.
        const qsizetype slash = filePath.lastIndexOf(QLatin1Char('/'));
        const QString name = filePath.mid(slash + 1);
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        variables.insert(QStringLiteral("TM_FILENAME"), name);
        // Only the last extension is dropped: "a.tar.gz" gives "a.tar". A name whose only dot
        // comes first, such as ".profile", is kept whole.
        variables.insert(QStringLiteral("TM_FILENAME_BASE"), dot > 0 ? name.left(dot) : name);
        variables.insert(QStringLiteral("TM_DIRECTORY"), slash > 0 ? filePath.left(slash) : QString());
        variables.insert(QStringLiteral("TM_FILEPATH"), filePath);
    }
    const qint64 offset = buffer.offset(caret);
    // Going through the offset and back gives the position really used, so the line variables
    // describe an existing line even when the caret lies outside the text.
    const EditorPosition clamped = buffer.position(offset);
    const CompletionReplacementContext word = replacementContext(buffer, offset);
    const qint64 lineStart = buffer.offset(EditorPosition(clamped.line, 1));
    qint64 lineEnd = lineStart;
    const TextBuffer& text = buffer;
    // Stops at either break character, so the line's text has no trailing carriage return in a
    // buffer with CRLF line ends.
    while (lineEnd < text.utf16Length() && text.at(lineEnd) != QLatin1Char('\n')
           && text.at(lineEnd) != QLatin1Char('\r')) {
        ++lineEnd;
    }
    variables.insert(QStringLiteral("TM_CURRENT_LINE"), text.mid(lineStart, lineEnd - lineStart));
    variables.insert(QStringLiteral("TM_CURRENT_WORD"), buffer.text(word.replacementRange));
    variables.insert(QStringLiteral("TM_LINE_NUMBER"), QString::number(clamped.line));
    variables.insert(QStringLiteral("TM_LINE_INDEX"), QString::number(clamped.line - 1));
    return variables;
}

CompletionItem carriedToCaret(const CompletionItem& item, const EditorPosition& requestCaret,
                              const EditorPosition& caret)
{
    if (caret.line != requestCaret.line || caret.column == requestCaret.column) {
        return item;
    }
    const qint64 moved = caret.column - requestCaret.column;
    const auto carry = [&](EditorPosition position) {
        if (position.line != requestCaret.line) {
            return position;
        }
        // Typing three units at column 5 puts the caret at 8: column 5 becomes 8, 7 becomes 10 and
        // 4 stays. A range from 3 to 5 thus grows to 3 to 8 and also replaces what was typed.
        if (position.column >= requestCaret.column) {
            position.column = qMax<qint64>(position.column + moved, caret.column);
        } else if (position.column > caret.column) {
            // Reached only after a deletion. With the request at column 8 and the caret now at 5,
            // column 6 no longer exists and lands at 5.
            position.column = caret.column;
        }
        return position;
    };
    const auto carryEdit = [&](const TextEdit& edit) {
        return TextEdit(EditorRange(carry(edit.range.start), carry(edit.range.end)), edit.replacement);
    };
    CompletionItem carried = item;
    if (carried.textEdit) {
        carried.textEdit = carryEdit(*carried.textEdit);
    }
    for (TextEdit& edit : carried.additionalTextEdits) {
        edit = carryEdit(edit);
    }
    return carried;
}

AdditionalEditsReach additionalEditsReach(const CompletionItem& item, const TextBuffer& buffer)
{
    // Each edit's removed lines as a span of line numbers; spans are joined so that a line reached by
    // two edits counts once.
    QList<std::pair<qint64, qint64>> spans;
    for (const TextEdit& edit : item.additionalTextEdits) {
        const qint64 start = buffer.offset(edit.range.start);
        const qint64 end = buffer.offset(edit.range.end);
        // An insertion removes nothing, so it reaches no line.
        if (end <= start) {
            continue;
        }
        const EditorPosition first = buffer.position(start);
        const EditorPosition last = buffer.position(end);
        // Ending at a line's start removes only the line break before it.
        const qint64 lastLine = last.column > 1 || last.line == first.line ? last.line : last.line - 1;
        spans.append({first.line, std::max(first.line, lastLine)});
    }
    // The joining below relies on spans coming in order of their first line.
    std::sort(spans.begin(), spans.end());
    AdditionalEditsReach reach;
    qint64 reached = 0;
    for (const auto& [first, last] : spans) {
        if (reach.lines == 0) {
            reach.firstLine = first;
        }
        // Only lines past those already reached are added: spans 2 to 4 and 3 to 6 count three
        // lines, then two. A span wholly inside earlier ones adds none.
        const qint64 from = std::max(first, reached + 1);
        if (last >= from) {
            reach.lines += last - from + 1;
        }
        // An earlier span can end later than this one, so the maximum is kept.
        reached = std::max(reached, last);
        reach.lastLine = reached;
    }
    return reach;
}

std::optional<TextEditResult> applyEdits(const TextEdit& main, const QList<TextEdit>& additional,
                                         const TextBuffer& buffer)
{
    QList<ResolvedCompletionEdit> resolved;
    resolved.reserve(1 + additional.size());
    for (qsizetype i = 0; i <= additional.size(); ++i) {
        std::optional<ResolvedCompletionEdit> edit = resolve(i, i == 0 ? main : additional[i - 1], buffer);
        if (!edit) {
            // One edit that can't be resolved refuses the whole list, since applying the rest
            // would leave the item half inserted.
            return std::nullopt;
        }
        resolved.append(std::move(*edit));
    }

    // Sorting works on a copy, because the caret computation below needs the main edit to be first
    // in the resolved list.
    QList<ResolvedCompletionEdit> ordered = resolved;
    std::sort(ordered.begin(), ordered.end(), [](const ResolvedCompletionEdit& a, const ResolvedCompletionEdit& b) {
        if (a.location != b.location) {
            return a.location < b.location;
        }
        // At one offset the shorter edit goes first, so an insertion at 5 precedes a removal of 5
        // to 8 and passes the check below. In the other order it would count as an overlap.
        return a.length != b.length ? a.length < b.length : a.index < b.index;
    });
    // Comparing neighbours is enough: while each edit starts at or after the previous one's end,
    // it also starts after all earlier ends. Edits covering 2 to 5 and 5 to 7 pass.
    for (qsizetype i = 1; i < ordered.size(); ++i) {
        if (ordered[i].location < ordered[i - 1].location + ordered[i - 1].length) {
            return std::nullopt;
        }
    }

    // Every range is taken in the old text, so the new text is built in one walk from the start.
    // Edits at the same offset: the additional ones in list order, then the main edit, so that an
    // insertion where the completed word starts (an import, a keyword) stands before the word. At
    // most one of them removes text (two would overlap), and what it removes starts at that offset
    // whichever place it has among them.
    const auto mainLast = [](const ResolvedCompletionEdit& edit) { return edit.index == 0 ? 1 : 0; };
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&](const ResolvedCompletionEdit& a, const ResolvedCompletionEdit& b) {
                         if (a.location != b.location) {
                             return a.location < b.location;
                         }
                         return mainLast(a) != mainLast(b) ? mainLast(a) < mainLast(b) : a.index < b.index;
                     });
    // The offsets index this text, which stays unchanged while the new one is built.
    const QString& old = buffer.storage();
    QString text;
    qint64 grown = 0;
    for (const ResolvedCompletionEdit& edit : resolved) {
        grown += edit.replacement.size() - edit.length;
    }
    text.reserve(qMax<qint64>(0, old.size() + grown));
    qint64 copied = 0;
    for (const ResolvedCompletionEdit& edit : ordered) {
        // An edit at the offset of a removal already passed lies behind the copied part, so there
        // is no old text to add before it.
        if (edit.location > copied) {
            text += QStringView(old).sliced(copied, edit.location - copied);
        }
        text += edit.replacement;
        // The maximum keeps an insertion that follows a removal at the same offset from moving
        // back and copying the removed text again.
        copied = qMax(copied, edit.location + edit.length);
    }
    text += QStringView(old).sliced(copied);

    const ResolvedCompletionEdit& primary = resolved.first();
    qint64 caret = primary.location;
    for (const ResolvedCompletionEdit& edit : resolved) {
        // Such an edit lies wholly before the main one, as overlaps were refused, so its full
        // change in length shifts the caret. Later edits don't. With twelve units inserted at 0
        // and a main text of six units at 10, the caret ends at 28.
        if (edit.location < primary.location) {
            caret += edit.replacement.size() - edit.length;
        } else if (edit.location == primary.location && edit.index != 0) {
            // Written before the main text; what it removes lies after it.
            caret += edit.replacement.size();
        }
    }
    caret = qBound<qint64>(0, caret + primary.replacement.size(), text.size());
    return TextEditResult(std::move(text), EditorSelection(caret, 0));
}

} // namespace CompletionInsertion

} // namespace kestrova
