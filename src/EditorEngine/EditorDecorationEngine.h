#pragma once

#include "EditorDomain/EditorDecoration.h"
#include "EditorDomain/EditorSelection.h"
#include "EditorDomain/EditorTextRange.h"
#include "EditorDomain/TextChange.h"
#include "EditorEngine/EditorViewport.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace kestrova {

class TextBuffer;

// A decoration with the offsets of its ends in the text it lies in (the offsets `TextBuffer::offset`
// gives for its positions there).
struct EditorPlacedDecoration {
    EditorDecoration decoration;
    qint64 start = 0;
    qint64 end = 0;
};

// A document's decorations in one list, kept in decoration order: by layer (raw value ascending, so
// breakpoints first and selections last), then by range start, then by range end; decorations equal
// in that order keep their relative order. A plain value, equal when the lists are equal.
//
// The static builders make the common decorations from a buffer; each decoration they make gets a
// fresh random id.
class EditorDecorationEngine {
public:
    // One problem reported on a range of the text.
    struct Diagnostic {
        EditorRange range;
        EditorDecorationSeverity severity = EditorDecorationSeverity::error;
        QString message;
    };

    EditorDecorationEngine() = default;
    explicit EditorDecorationEngine(QList<EditorDecoration> decorations);

    const QList<EditorDecoration>& decorations() const { return m_decorations; }

    // Removes the decorations of `layer` (all of them when no layer is given), then adds `replacements`,
    // whatever their layers.
    void replaceDecorations(std::optional<EditorDecorationLayer> layer, QList<EditorDecoration> replacements);

    // The decorations that reach into the viewport's lines, a half-open window from the start of its
    // first line to the start of the line after its last: a decoration ending at column 1 of the first
    // line, or starting at column 1 of the line after the last, lies outside. A viewport of no lines
    // still keeps the decorations that cross the start of its first line.
    QList<EditorDecoration> decorations(const EditorViewport& viewport) const;

    // The decorations moved through `change`, which turned `oldBuffer` into `newBuffer`. Decorations
    // ending at or before the change stay where they are; those starting at or after its replaced
    // text move by the change in length; those overlapping the replaced text are dropped when
    // `closed`, otherwise kept from their start (or the change's, if earlier) to the end of the
    // inserted text.
    QList<EditorDecoration> adjusting(const TextChange& change, const TextBuffer& oldBuffer,
                                      const TextBuffer& newBuffer) const;

    // The same move for decorations placed once (`placing`) and then carried from edit to edit without
    // the text before each edit: `removed` units at `location` gave way to `inserted` units, which made
    // `newBuffer`. The work follows the decorations that move, not the text. The result stays in
    // decoration order.
    static QList<EditorPlacedDecoration> placing(const QList<EditorDecoration>& decorations, const TextBuffer& buffer);
    static void moving(QList<EditorPlacedDecoration>& placed, qint64 location, qint64 removed, qint64 inserted,
                       const TextBuffer& newBuffer);
    // The offset in the text before a change where it starts: its start position's column counted from
    // the line's start, so that a start reaching into a line break keeps its place.
    static qint64 changeStart(const TextChange& change, const TextBuffer& oldBuffer);

    // The caret's line without its line break (`currentLine`, `open`). Only the selection's location
    // counts.
    static EditorDecoration currentLineDecoration(const EditorSelection& selection, const TextBuffer& buffer);
    // The bracket under the caret (the unit at `offset`, clamped into the text) and its partner, opening
    // bracket first, each one unit long (`bracketMatch`, `closed`); nothing when the unit is no bracket
    // or has no partner. Only brackets of the same kind are counted; strings and comments are not
    // recognised.
    static QList<EditorDecoration> bracketMatchDecorations(qint64 offset, const TextBuffer& buffer);
    // One `diagnostic`, `closed` decoration per diagnostic, in the given order.
    static QList<EditorDecoration> diagnosticDecorations(const QList<Diagnostic>& diagnostics);
    // The literal, non-overlapping occurrences of `query` in text order (`searchMatch`, `closed`, the
    // query as payload).
    static QList<EditorDecoration> searchMatchDecorations(const QString& query, const TextBuffer& buffer,
                                                          bool caseSensitive);
    // The same occurrences as UTF-16 spans: searching from the start, each hit at m of length l resumes
    // at m + max(l, 1). Case-insensitive unless `caseSensitive`. One pass over the text, no copies.
    static QList<EditorTextRange> searchMatchSpans(QStringView query, QStringView text, bool caseSensitive);

    bool operator==(const EditorDecorationEngine&) const = default;

private:
    QList<EditorDecoration> m_decorations;
};

namespace editor {

// Sorts into decoration order (stable).
void sortIntoDecorationOrder(QList<EditorDecoration>& decorations);

// The positions of ascending offsets, found by walking the buffer's lines forward once instead of
// searching them for every offset. Each offset must be at least the one before it; the positions are
// those TextBuffer::position gives.
class ForwardPositionCursor {
public:
    explicit ForwardPositionCursor(const TextBuffer& buffer);
    EditorPosition position(qint64 offset);

private:
    const TextBuffer& m_buffer;
    qsizetype m_lineIndex = 0;
};

} // namespace editor

} // namespace kestrova
