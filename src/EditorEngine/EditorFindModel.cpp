#include "EditorEngine/EditorFindModel.h"

#include "EditorDomain/EditorText.h"
#include "EditorEngine/EditorDecorationEngine.h"
#include "EditorEngine/TextBuffer.h"

#include <QUuid>

namespace kestrova {

namespace {

// Appends the decimal digits of `value` at `out`, returning the position after them.
char16_t* appendDecimal(char16_t* out, qint64 value)
{
    char16_t digits[20];
    int count = 0;
    // Negative numbers only come from decoded positions; their magnitude is built unsigned.
    quint64 magnitude = value < 0 ? quint64(0) - quint64(value) : quint64(value);
    do {
        digits[count++] = char16_t(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) {
        *out++ = u'-';
    }
    while (count > 0) {
        *out++ = digits[--count];
    }
    return out;
}

// "<index>-<start line>-<start column>-<end line>-<end column>", built with a single allocation: a
// search can produce one id per keystroke for every match in the document.
QString matchId(qint64 index, const EditorRange& range)
{
    char16_t buffer[5 * 21 + 4];
    char16_t* out = buffer;
    const qint64 parts[] = {index, range.start.line, range.start.column, range.end.line, range.end.column};
    for (qsizetype part = 0; part < 5; ++part) {
        if (part > 0) {
            *out++ = u'-';
        }
        out = appendDecimal(out, parts[part]);
    }
    return QString(reinterpret_cast<const QChar*>(buffer), out - buffer);
}

} // namespace

EditorFindMatch::EditorFindMatch(EditorRange range, qint64 index)
    : id(matchId(qMax<qint64>(index, 0), range))
    , range(range)
    , index(qMax<qint64>(index, 0))
{
}

bool EditorFindMatch::operator==(const EditorFindMatch& other) const
{
    return editor::textEqual(id, other.id) && range == other.range && index == other.index;
}

EditorFindModel::EditorFindModel(QString query, bool caseSensitive, QList<EditorFindMatch> matches,
                                 std::optional<qint64> selectedIndex)
    : query(std::move(query))
    , caseSensitive(caseSensitive)
    , matches(std::move(matches))
    , selectedIndex(selectedIndex)
{
}

EditorFindModel::EditorFindModel(QString query, const TextBuffer& buffer, bool caseSensitive, qint64 caretOffset)
    : query(std::move(query))
    , caseSensitive(caseSensitive)
{
    const QList<EditorTextRange> spans =
        EditorDecorationEngine::searchMatchSpans(this->query, buffer.storage(), caseSensitive);
    matches.reserve(spans.size());
    editor::ForwardPositionCursor cursor(buffer);
    for (const EditorTextRange& span : spans) {
        const EditorPosition start = cursor.position(span.location);
        const EditorPosition end = cursor.position(span.end());
        matches.append(EditorFindMatch(EditorRange(start, end), matches.size()));
    }
    if (matches.isEmpty()) {
        return;
    }
    selectedIndex = 0;
    for (const EditorFindMatch& match : matches) {
        // Where the match starts as a caret would stand there: a start inside a line break (a query
        // beginning with the LF of a CRLF) counts as the end of that line's content.
        if (buffer.offset(match.range.start) >= caretOffset) {
            selectedIndex = match.index;
            break;
        }
    }
}

EditorFindModel EditorFindModel::moved(qint64 steps) const
{
    EditorFindModel copy = *this;
    const qint64 count = matches.size();
    if (count == 0) {
        return copy;
    }
    const qint64 base = selectedIndex ? *selectedIndex : (steps < 0 ? count : -1);
    // Reduced first so that no sum can overflow, whatever the stored index and the step.
    const qint64 index = ((base % count) + (steps % count)) % count;
    copy.selectedIndex = index < 0 ? index + count : index;
    return copy;
}

QList<EditorDecoration> EditorFindModel::decorations() const
{
    QList<EditorDecoration> decorations;
    decorations.reserve(matches.size());
    for (const EditorFindMatch& match : matches) {
        EditorDecoration decoration;
        decoration.id = QUuid::createUuid();
        decoration.range = match.range;
        decoration.layer = EditorDecorationLayer::searchMatch;
        decoration.behavior = EditorDecorationRangeBehavior::closed;
        decoration.payload = query;
        decorations.append(std::move(decoration));
    }
    return decorations;
}

bool EditorFindModel::operator==(const EditorFindModel& other) const
{
    return editor::textEqual(query, other.query) && caseSensitive == other.caseSensitive && matches == other.matches
        && selectedIndex == other.selectedIndex;
}

} // namespace kestrova
