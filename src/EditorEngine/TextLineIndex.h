#pragma once

#include <QList>
#include <QtGlobal>

namespace kestrova {

// A run of consecutive lines: the first one's index and start, and each line's distance from that
// start (the first distance 0).
struct TextLineIndexBlock {
    qint64 firstLine = 0;
    qint64 base = 0;
    QList<quint16> offsets;
};

} // namespace kestrova

Q_DECLARE_TYPEINFO(kestrova::TextLineIndexBlock, Q_RELOCATABLE_TYPE);

namespace kestrova {

// Where each line of a text begins, in blocks of lines. A block holds the start of its first line and
// the other lines' starts as 16-bit distances from it, so the index costs two bytes a line; a block
// never spans more than 65,535 units (a line further out begins a block of its own, so lines longer
// than a few dozen units on average make blocks of fewer lines).
//
// An edit rewrites only the blocks holding the lines it replaces (a few thousand lines at most, for a
// small edit) and moves the blocks after them by a number each, never touching their lines. Blocks
// are implicitly shared: a copy of the index costs a list of block handles, and an edit of one copy
// writes its own blocks only where it edits.
class TextLineIndex {
public:
    // One line, starting at 0.
    TextLineIndex();

    // Builds an index by appending ascending starts; the first start appended must be 0 for a whole
    // text's index.
    class Builder {
    public:
        explicit Builder(qint64 firstLine = 0)
            : m_firstLine(firstLine)
        {
        }
        void append(qint64 start);
        qint64 count() const { return m_count; }
        // The blocks built, the last one trimmed to its lines.
        TextLineIndex finish();

    private:
        friend class TextLineIndex;
        QList<TextLineIndexBlock> m_blocks;
        qint64 m_firstLine = 0;
        qint64 m_count = 0;
    };

    qint64 count() const { return m_count; }
    // The start of the line with this index, which must lie in 0..<count.
    qint64 start(qint64 index) const;
    // The index of the last line starting at or before `offset` (0 when none does).
    qint64 indexAtOrBefore(qint64 offset) const;
    // Every line's start, in order.
    QList<qint64> starts() const;

    // The lines [first, end) give way to lines beginning at `starts` (ascending, in the edited text's
    // offsets), and the lines from `end` on move by `shift` units.
    void replace(qint64 first, qint64 end, const QList<qint64>& starts, qint64 shift);

    // The bytes the index holds (its blocks' room and their handles), for whoever weighs the memory a
    // text costs.
    qint64 heldBytes() const;
    // How many line starts edits have written into blocks of their own (copies carry the count on):
    // what tells whether an edit copied the index away from a copy that shares it.
    quint64 startsWrittenByEdits() const { return m_startsWritten; }

    // The lines a block is cut at when built, and the size a block edited is let grow to before it is
    // cut again.
    static constexpr qint64 kBlockLines = 2'048;
    static constexpr qint64 kLargestBlock = 2 * kBlockLines;

private:
    // The block holding the line with this index.
    qsizetype blockOf(qint64 index) const;

    QList<TextLineIndexBlock> m_blocks;
    qint64 m_count = 0;
    quint64 m_startsWritten = 0;
};

} // namespace kestrova
