#pragma once

#include "EditorEngine/EditorDecorationEngine.h"

#include <QList>
#include <QString>

#include <functional>
#include <utility>

namespace kestrova {

class TextBuffer;

// Decorations placed in a text once and carried through its edits, as EditorDecorationEngine::moving
// carries them (same ranges, same offsets, same order), with work per edit that follows the
// decorations around the edit rather than all of them.
//
// While the list is in decoration order within one layer, its start offsets ascend and every
// decoration is `closed`, the decorations after an edit are not touched: they form a tail whose
// offsets take a pending shift (each edit before them adds its change in length) and whose ranges
// are made from those offsets in the text when read. Every decoration in the tail was moved by an edit before it, which is what
// makes its range the position of its offset. Otherwise each edit moves the whole list the plain way.
class EditorMovingDecorationList {
public:
    void reset(const QList<EditorDecoration>& decorations, const TextBuffer& buffer);
    void clear();
    bool isEmpty() const { return m_entries.isEmpty(); }
    qsizetype size() const { return m_entries.size(); }

    // `replaced` at `location` gave way to `inserted` units, which made `buffer`.
    void edit(qint64 location, const QString& replaced, qint64 inserted, const TextBuffer& buffer);

    // All of them, in order; `buffer` is the text after the last edit.
    QList<EditorDecoration> decorations(const TextBuffer& buffer) const;
    // Those whose range reaches into lines `first` to `last` (both included), in order.
    QList<EditorDecoration> decorationsOnLines(qint64 first, qint64 last, const TextBuffer& buffer) const;
    // The same ones without copying them: `visit` is given each decoration (its range may be out of
    // date; the offsets are not), the offsets of its ends in `buffer` and the line of its start.
    // At least as many as visitOnLines visits, and not many more when the list is in order.
    qsizetype sizeNearLines(qint64 first, qint64 last, const TextBuffer& buffer) const;
    void visitOnLines(qint64 first, qint64 last, const TextBuffer& buffer,
                      const std::function<void(const EditorDecoration&, qint64 start, qint64 end, qint64 startLine)>& visit) const;

private:
    qint64 startOf(qsizetype index) const;
    // The entries from `first` to `second` (exclusive) hold every one that may reach into the lines.
    std::pair<qsizetype, qsizetype> entriesNearLines(qint64 first, qint64 last, const TextBuffer& buffer) const;
    // The entry as the plain list would hold it, in `buffer`.
    EditorPlacedDecoration placedAt(qsizetype index, const TextBuffer& buffer) const;
    // The first entry whose start offset is at least `offset` (the starts ascend).
    qsizetype firstStartingAtOrAfter(qint64 offset) const;
    // Gives the tail's ranges and offsets to its entries: no entry waits for a shift.
    void settle(const TextBuffer& buffer);
    bool allowsTail() const;
    void noteSpans(qsizetype from, qsizetype to);

    QList<EditorPlacedDecoration> m_entries;
    // Entries from here on are the tail: offsets short of m_shift, ranges not kept.
    qsizetype m_tailFrom = 0;
    qint64 m_shift = 0;
    // At least the length of every entry, to find those that may reach an edit from before it.
    qint64 m_longest = 0;
    // At least the lines from start to end of every entry, to find those that reach into lines.
    qint64 m_longestLines = 0;
    bool m_tailAllowed = false;
};

} // namespace kestrova
