#pragma once

#include "EditorEngine/TextBuffer.h"

#include <QFont>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QStringView>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <span>

namespace kestrova {

// How wide the editor font draws a line's text, measured the way the line layout places it: tabs stop
// every four spaces from the start of a row, other characters take their font's advance (fallback
// fonts included, so CJK and symbols count at their real width). Plain ASCII is counted at the fixed
// advance without shaping, so measuring a whole document stays linear and cheap.
class BasicEditorTextMeasure {
public:
    explicit BasicEditorTextMeasure(const QFont& font);

    const QFont& font() const { return m_font; }
    double spaceAdvance() const { return m_space; }
    double tabStop() const { return m_tabStop; }
    // The width of the text laid out on one row from x = 0.
    double width(QStringView text) const;
    // Where rows start when the text is wrapped at `available` points: offsets into the text, the
    // first always 0. Every row holds at least one character and never splits a surrogate pair or
    // parts a combining mark from its base.
    QList<qint64> rowStarts(QStringView text, double available) const;
    // The x after the character at `index` placed at `x`; `index` moves past the whole character.
    double advance(QStringView text, qsizetype& index, double x) const;

private:
    double codePointAdvance(char32_t codePoint) const;

    QFont m_font;
    double m_space = 0;
    double m_tabStop = 0;
    mutable QHash<char32_t, double> m_advances;
};

// The measured width of every line of a document: an edit re-measures only the lines it replaced, and
// the widest line is found again only in the block of lines where the widest one was among them. Rows
// for wrapping are cached per line for one wrapping width.
//
// A plain line's width follows from its length, which the buffer's line index gives, so only the
// other lines' widths are kept: the lines are held in blocks, a block of plain lines alone keeps no
// number for them, and a block with other lines keeps four bytes a line. A document of millions of
// short ASCII lines then costs a few bytes a block, not a second index as large as the buffer's.
//
// A document of many lines is measured on the shared pool (`measureInBackground`): one number per
// line is memory the size of the document's index to fill, which would hold the window up for as
// long. Until the widths arrive, each line asked for is measured by its own text, the widest line is
// that of the document's first lines, and edits are noted; the arrived widths have the noted edits
// replayed over them and the lines they put in measured again.
class BasicEditorLineExtents {
public:
    explicit BasicEditorLineExtents(const QFont& font);
    ~BasicEditorLineExtents();

    const BasicEditorTextMeasure& measure() const { return m_measure; }

    // Measures every line of the text anew.
    void reset(const TextBuffer& buffer);
    // From how many lines a document is better measured in the background.
    static constexpr qint64 kBackgroundLines = 100'000;
    // Measures every line of the text anew on the shared pool, from a copy of the buffer. `arrived`
    // runs on `context`'s thread once the widths are there to take: it calls `takeMeasured` with the
    // buffer as it is then. A later reset or measuring drops this one.
    void measureInBackground(const TextBuffer& buffer, QObject* context, std::function<void()> arrived);
    // True while the widths measured in the background have not been taken.
    bool measuring() const { return m_pending != nullptr; }
    // Takes the widths measured in the background (waiting for them if need be), with the edits made
    // since replayed over them; `buffer` is the text as it is now.
    void takeMeasured(const TextBuffer& buffer);
    // Lines `firstLine` ... `firstLine + removedLines - 1` of the old text became `insertedLines` lines
    // starting at `firstLine` in `buffer` (the new text); `inserted` is the text the edit put in. An edit
    // within one line of plain ASCII that puts in plain ASCII is counted, not measured.
    // `removedUnits`, when known, is how many units the edit took out (so that a plain line typed into
    // tells how wide it was before).
    void replaceLines(const TextBuffer& buffer, qint64 firstLine, qint64 removedLines, qint64 insertedLines,
                      QStringView inserted = {}, qint64 removedUnits = -1);

    qint64 lineCount() const;
    // 1-based; 0 outside the document.
    double width(const TextBuffer& buffer, qint64 line) const;
    // The widest line's width; `buffer` is the text as it is now (the plain lines' lengths are read
    // from it).
    double widest(const TextBuffer& buffer) const;
    // The bytes the kept widths hold: what the widths cost a document of many lines.
    qint64 heldBytes() const;
    // The rows the line takes when wrapped at `available` points (at least 1).
    qint64 rowCount(const TextBuffer& buffer, qint64 line, double available) const;
    // Where a wrapped row starts (a column of the line; the line's length past its last row), and the
    // row a column lies on (the last row for the line's end). Plain ASCII lines are counted; others
    // walk the line once per wrapping width and keep its row starts until it is edited.
    qint64 rowStart(const TextBuffer& buffer, qint64 line, double available, qint64 row) const;
    qint64 rowAt(const TextBuffer& buffer, qint64 line, double available, qint64 column) const;

    // Positions along one unwrapped row of a line, without laying the line out: the x where a column
    // (a UTF-16 offset in the line) starts, and the character boundary at or left of an x. Plain ASCII
    // lines are counted; other lines are walked from the nearest of the checkpoints kept every
    // `kCheckpointSpacing` units, so that a position in a line of millions of characters costs one
    // checkpoint's walk.
    static constexpr qint64 kCheckpointSpacing = 1024;
    double xAt(const TextBuffer& buffer, qint64 line, qint64 column) const;
    qint64 columnAt(const TextBuffer& buffer, qint64 line, double x) const;
    // A character boundary at or before the column (never between the two halves of a pair).
    static qint64 boundaryAtOrBefore(QStringView text, qint64 column);

    // A line's text as the view draws it: breaks other than CR and LF become a visible mark of the same
    // length, so offsets stay those of the document.
    static QString displayText(const TextBuffer& buffer, qint64 line);
    // The same for the columns `start` ... `start + length - 1` of the line.
    static QString displayText(const TextBuffer& buffer, qint64 line, qint64 start, qint64 length);

private:
    struct Checkpoint {
        qint64 column = 0;
        double x = 0;
    };
    double measureLine(const TextBuffer& buffer, qint64 line, bool& plain) const
    {
        return measureLine(m_measure, buffer, line, plain);
    }
    static double measureLine(const BasicEditorTextMeasure& measure, const TextBuffer& buffer, qint64 line,
                              bool& plain);
    // A line's width as kept: four bytes a line of a block that keeps them; a float carries a width to
    // well under a point for lines of millions of characters. A plain line keeps +infinity (its width
    // is read from its length), another line its width negated; NaN stands for a line still to
    // measure while edits are replayed.
    using StoredWidth = float;
    static constexpr StoredWidth kPlain = std::numeric_limits<StoredWidth>::infinity();
    // A run of consecutive lines from the one with index `first` (0-based): `widths` is empty when
    // every line of the block is plain. `widest` is the widest line's width as kept, when known.
    struct WidthBlock {
        qint64 first = 0;
        qint64 lines = 0;
        QList<StoredWidth> widths;
        double widest = 0;
        bool widestKnown = true;
    };
    // The lines a block is cut at when measured, and the size an edited block may grow to.
    static constexpr qint64 kBlockLines = 1024;
    static constexpr qint64 kLargestBlock = 2 * kBlockLines;
    struct Measured {
        QList<WidthBlock> blocks;
        qint64 lines = 0;
        double widest = 0;
    };
    // Every line's width as stored, measured with `measure`.
    static Measured measureAll(const BasicEditorTextMeasure& measure, const TextBuffer& buffer);
    // Finds the plain lines of the text given as its runs of units and their widths, into blocks of
    // `lines` lines in all, noting the others (1-based) for measuring; false when the text does not have
    // `lines` lines.
    static bool scanPlainWidths(std::span<const QStringView> runs, double advance, qint64 lines, Measured& measured,
                                QList<qint64>& others);
    // The width kept for a line that `stored` holds, a plain line's read from its length.
    double widthOf(const TextBuffer& buffer, qint64 line, StoredWidth stored) const
    {
        return stored == kPlain ? plainWidth(buffer, line) : double(-stored);
    }
    double plainWidth(const TextBuffer& buffer, qint64 line) const
    {
        return kept(static_cast<double>(buffer.lineContentLength(line)) * m_measure.spaceAdvance());
    }
    // The block holding the line with this index (0-based).
    qsizetype blockOf(qint64 index) const;
    StoredWidth storedAt(qint64 index) const
    {
        const WidthBlock& block = m_blocks[blockOf(index)];
        return block.widths.isEmpty() ? kPlain : block.widths[index - block.first];
    }
    // The lines [first, first + removed) give way to lines whose stored widths are `inserted`.
    void splice(qint64 first, qint64 removed, const QList<StoredWidth>& inserted);
    // The widest line of a block, found again from the text.
    void findWidest(const TextBuffer& buffer, WidthBlock& block) const;
    // A line's width and whether it is plain, stored or, while measuring, measured now.
    double lineWidth(const TextBuffer& buffer, qint64 line, bool& plain) const;
    bool isPlainLine(const TextBuffer& buffer, qint64 line) const
    {
        if (m_pending) {
            bool plain = false;
            measureLine(buffer, line, plain);
            return plain;
        }
        return storedAt(line - 1) == kPlain;
    }
    const QList<Checkpoint>& checkpoints(const TextBuffer& buffer, qint64 line) const;

    BasicEditorTextMeasure m_measure;
    // The lines' widths, in blocks (see `WidthBlock`); m_lines lines in all.
    mutable QList<WidthBlock> m_blocks;
    qint64 m_lines = 0;
    static StoredWidth stored(double width, bool plain) { return plain ? kPlain : StoredWidth(-width); }
    // A width as it reads back once kept, for the widest line to be compared with the kept ones.
    static double kept(double width) { return double(StoredWidth(width)); }
    mutable QHash<qint64, QList<Checkpoint>> m_checkpoints;
    // While the widths are measured in the background: the edits made since, as (first line, lines
    // removed, lines put in), the line count now and the widest line known.
    struct Pending {
        ~Pending();
        quint64 generation = 0;
        QFuture<Measured> measured;
        QPointer<QObject> watcher;
        QList<std::array<qint64, 3>> edits;
        qint64 lines = 0;
        double widest = 0;
    };
    std::unique_ptr<Pending> m_pending;
    quint64 m_generation = 0;
    mutable double m_widest = 0;
    mutable bool m_widestKnown = true;
    // Columns per row of a plain line wrapped at `available`.
    qint64 plainColumns(double available) const;
    const QList<qint64>& rowStarts(const TextBuffer& buffer, qint64 line, double available) const;
    void useRowsWidth(double available) const;

    // Rows per line for `m_rowsWidth`; 0 where not yet counted. Empty until lines wrap.
    mutable QList<qint64> m_rows;
    // Row starts of the lines other than plain ones that were asked for, for `m_rowsWidth`.
    mutable QHash<qint64, QList<qint64>> m_rowStarts;
    mutable double m_rowsWidth = -1;
};

} // namespace kestrova
