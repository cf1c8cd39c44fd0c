#pragma once

#include "EditorEngine/FoldingRange.h"

#include <QList>
#include <QSet>

namespace kestrova {

// The per-file editor state besides the text: lines carrying a breakpoint and the start lines of
// collapsed folds (1-based). The line numbers are kept as given: nothing shifts them when the text
// changes or checks them against the line count. Operations return new values.
struct FileEditorState {
    QSet<qint64> breakpoints;
    QSet<qint64> foldedLineStarts;

    FileEditorState toggleBreakpoint(qint64 line) const;
    FileEditorState toggleFold(qint64 line) const;
    bool isFolded(qint64 line) const { return foldedLineStarts.contains(line); }

    // The ranges that start at a folded line, in the list's order.
    QList<FoldingRange> foldedRanges(const QList<FoldingRange>& ranges) const;
    // The lines the folded ranges among `ranges` hide.
    QSet<qint64> hiddenLines(const QList<FoldingRange>& ranges) const;
    // This state with only the folds that still start one of `ranges`.
    FileEditorState retainingFolds(const QList<FoldingRange>& ranges) const;

    bool operator==(const FileEditorState&) const = default;
};

} // namespace kestrova
