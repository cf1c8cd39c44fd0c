#pragma once

#include "EditorEngine/FoldingRange.h"

#include <QList>
#include <QSet>
#include <QStringView>

namespace kestrova {

class TextBuffer;

// Finds the foldable blocks of a text. Two rules, the same for every language and blind to strings
// and comments:
// - braces: a "{" and its matching "}" on a later line fold from the line of the "{" to the line of
//   the "}"; unmatched braces fold nothing;
// - indentation: a line ending with ":" folds the lines after it that are indented deeper (a space
//   counts 1, a tab 4), together with blank lines that follow the block's last deeper line.
// The results are merged into one range per start line, the one that reaches furthest (a brace range
// on a tie). Nothing is cached: each call reads the whole buffer once, in time linear in its size.
class FoldingService {
public:
    // All ranges, at most one per start line, by start line ascending.
    QList<FoldingRange> ranges(const TextBuffer& buffer) const;
    // The range of ranges(buffer) that starts at `line`, if any.
    std::optional<FoldingRange> range(qint64 startingAt, const TextBuffer& buffer) const;

    // The lines hidden when the ranges starting at the folded lines are collapsed. Folded lines that
    // start no range hide nothing; nested and overlapping folds simply add up.
    QSet<qint64> hiddenLines(const QList<FoldingRange>& ranges, const QSet<qint64>& foldedLineStarts) const;
    QSet<qint64> hiddenLines(const QSet<qint64>& foldedLineStarts, const TextBuffer& buffer) const;

    bool operator==(const FoldingService&) const = default;

private:
    // One line of the buffer: its 1-based number and its content without the line break.
    struct IndexedLine {
        qint64 number;
        QStringView text;
    };

    // The buffer's lines as views of its units; each line cut between two of the buffer's pieces is
    // copied into a string of its own in `cutLines`, which must outlive the views.
    static QList<IndexedLine> indexedLines(const TextBuffer& buffer, QList<QString>& cutLines);
    static QList<FoldingRange> braceRanges(const QList<IndexedLine>& lines);
    static QList<FoldingRange> indentationRanges(const QList<IndexedLine>& lines);
};

} // namespace kestrova
