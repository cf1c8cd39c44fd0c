#include "EditorEngine/CompletionInsertion.h"

#include <QChar>

#include <algorithm>

namespace kestrova {

namespace {

bool isIdentifierUnit(char16_t unit)
{
    return (unit >= u'0' && unit <= u'9') || (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z')
        || unit == u'_' || unit == u'$';
}

// The end of the run of decimal digits (any script, a surrogate pair counting as one character) that
// starts at `from`; `from` itself when there is none.
qsizetype digitRunEnd(QStringView text, qsizetype from)
{
    qsizetype at = from;
    while (at < text.size()) {
        char32_t codePoint = text[at].unicode();
        qsizetype width = 1;
        if (QChar::isHighSurrogate(codePoint) && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(text[at], text[at + 1]);
            width = 2;
        }
        if (!QChar::isDigit(codePoint)) {
            break;
        }
        at += width;
    }
    return at;
}

// Each pass walks the text once from the left, replacing non-overlapping markers. A failed match
// resumes where it failed: the units it passed ("{" and digits) cannot begin a marker.

// "${n:text}" -> text, where text holds no "}".
QString expandPlaceholders(QStringView text)
{
    QString result;
    result.reserve(text.size());
    qsizetype copied = 0;
    qsizetype at = 0;
    while (at < text.size()) {
        if (text[at] != u'$') {
            ++at;
            continue;
        }
        const qsizetype start = at;
        if (start + 1 >= text.size() || text[start + 1] != u'{') {
            at = start + 1;
            continue;
        }
        const qsizetype digitsEnd = digitRunEnd(text, start + 2);
        if (digitsEnd == start + 2 || digitsEnd >= text.size() || text[digitsEnd] != u':') {
            at = qMax(digitsEnd, start + 1);
            continue;
        }
        const qsizetype close = text.indexOf(u'}', digitsEnd + 1);
        if (close < 0) {
            break;  // no "}" is left, so no later marker can match either
        }
        result += text.sliced(copied, start - copied);
        result += text.sliced(digitsEnd + 1, close - digitsEnd - 1);
        copied = close + 1;
        at = close + 1;
    }
    result += text.sliced(copied);
    return result;
}

// "${n}" -> nothing.
QString removeBracedTabStops(QStringView text)
{
    QString result;
    result.reserve(text.size());
    qsizetype copied = 0;
    qsizetype at = 0;
    while (at < text.size()) {
        if (text[at] != u'$') {
            ++at;
            continue;
        }
        const qsizetype start = at;
        if (start + 1 >= text.size() || text[start + 1] != u'{') {
            at = start + 1;
            continue;
        }
        const qsizetype digitsEnd = digitRunEnd(text, start + 2);
        if (digitsEnd == start + 2 || digitsEnd >= text.size() || text[digitsEnd] != u'}') {
            at = qMax(digitsEnd, start + 1);
            continue;
        }
        result += text.sliced(copied, start - copied);
        copied = digitsEnd + 1;
        at = digitsEnd + 1;
    }
    result += text.sliced(copied);
    return result;
}

// "$n" -> nothing, taking every digit that follows.
QString removeTabStops(QStringView text)
{
    QString result;
    result.reserve(text.size());
    qsizetype copied = 0;
    qsizetype at = 0;
    while (at < text.size()) {
        if (text[at] != u'$') {
            ++at;
            continue;
        }
        const qsizetype digitsEnd = digitRunEnd(text, at + 1);
        if (digitsEnd == at + 1) {
            ++at;
            continue;
        }
        result += text.sliced(copied, at - copied);
        copied = digitsEnd;
        at = digitsEnd;
    }
    result += text.sliced(copied);
    return result;
}

// An edit's range in UTF-16 units of the old text, with its place in the edit list.
struct ResolvedCompletionEdit {
    qsizetype index;
    qint64 location;
    qint64 length;
    QString replacement;
};

ResolvedCompletionEdit resolve(qsizetype index, const TextEdit& edit, const TextBuffer& buffer)
{
    // offset() clamps the line to the buffer and the column to the line's content.
    const qint64 start = buffer.offset(edit.range.start);
    const qint64 end = buffer.offset(edit.range.end);
    return ResolvedCompletionEdit{index, start, qMax<qint64>(0, end - start), edit.replacement};
}

} // namespace

namespace CompletionInsertion {

CompletionReplacementContext replacementContext(const TextBuffer& buffer, qint64 caret)
{
    const QString& text = buffer.storage();
    const qint64 offset = buffer.clampedOffset(caret);
    qint64 start = offset;
    while (start > 0 && isIdentifierUnit(text[start - 1].unicode())) {
        --start;
    }
    qint64 end = offset;
    while (end < text.size() && isIdentifierUnit(text[end].unicode())) {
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

QString expandSnippet(const QString& text, InsertTextFormat format)
{
    if (format == InsertTextFormat::plainText) {
        return text;
    }
    const QString placeholders = expandPlaceholders(text);
    const QString bracedStops = removeBracedTabStops(placeholders);
    return removeTabStops(bracedStops);
}

QList<TextEdit> edits(const CompletionItem& item, const TextBuffer& buffer, const EditorPosition& caret,
                      const std::optional<EditorRange>& replacementRange)
{
    EditorRange range;
    QString text;
    if (item.textEdit) {
        range = item.textEdit->range;
        text = item.textEdit->replacement;
    } else {
        range = replacementRange ? *replacementRange : CompletionInsertion::replacementRange(buffer, caret);
        text = item.insertText;
    }
    QList<TextEdit> result;
    result.reserve(1 + item.additionalTextEdits.size());
    result.append(TextEdit(range, expandSnippet(text, item.insertTextFormat)));
    result.append(item.additionalTextEdits);
    return result;
}

std::optional<CompletionEditApplication> apply(const CompletionItem& item, const TextBuffer& buffer,
                                               const EditorPosition& caret,
                                               const std::optional<EditorRange>& replacementRange)
{
    QList<TextEdit> list = edits(item, buffer, caret, replacementRange);
    std::optional<TextEditResult> result = applyEdits(list.first(), list.sliced(1), buffer);
    if (!result) {
        return std::nullopt;
    }
    return CompletionEditApplication{std::move(list), std::move(*result)};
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
        if (position.column >= requestCaret.column) {
            position.column = qMax<qint64>(position.column + moved, caret.column);
        } else if (position.column > caret.column) {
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

std::optional<TextEditResult> applyEdits(const TextEdit& main, const QList<TextEdit>& additional,
                                         const TextBuffer& buffer)
{
    QList<ResolvedCompletionEdit> resolved;
    resolved.reserve(1 + additional.size());
    resolved.append(resolve(0, main, buffer));
    for (qsizetype i = 0; i < additional.size(); ++i) {
        resolved.append(resolve(i + 1, additional[i], buffer));
    }

    QList<ResolvedCompletionEdit> ordered = resolved;
    std::sort(ordered.begin(), ordered.end(), [](const ResolvedCompletionEdit& a, const ResolvedCompletionEdit& b) {
        if (a.location != b.location) {
            return a.location < b.location;
        }
        return a.length != b.length ? a.length < b.length : a.index < b.index;
    });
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
    const QString& old = buffer.storage();
    QString text;
    qint64 grown = 0;
    for (const ResolvedCompletionEdit& edit : resolved) {
        grown += edit.replacement.size() - edit.length;
    }
    text.reserve(qMax<qint64>(0, old.size() + grown));
    qint64 copied = 0;
    for (const ResolvedCompletionEdit& edit : ordered) {
        if (edit.location > copied) {
            text += QStringView(old).sliced(copied, edit.location - copied);
        }
        text += edit.replacement;
        copied = qMax(copied, edit.location + edit.length);
    }
    text += QStringView(old).sliced(copied);

    const ResolvedCompletionEdit& primary = resolved.first();
    qint64 caret = primary.location;
    for (const ResolvedCompletionEdit& edit : resolved) {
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
