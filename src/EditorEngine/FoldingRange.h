#pragma once

#include "EditorDomain/EditorLineRange.h"
#include "EditorDomain/EditorText.h"

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace kestrova {

// A block of lines the user can collapse: `startLine` stays visible and carries the fold control,
// lines startLine + 1 ... endLine (inclusive) are hidden when it is folded. The constructor keeps
// 1 <= startLine <= endLine; a range of one line hides nothing.
struct FoldingRange {
    // The rule that found the range. Raw values are the case names.
    enum class Kind { braces, indentation };

    qint64 startLine = 1;
    qint64 endLine = 1;
    Kind kind = Kind::braces;

    FoldingRange() = default;
    FoldingRange(qint64 startLine, qint64 endLine, Kind kind)
        : startLine(qMax<qint64>(startLine, 1))
        , endLine(qMax(this->startLine, endLine))
        , kind(kind)
    {
    }

    // "<kind>-<start>-<end>", for example "braces-3-10".
    QString id() const;

    // The lines a fold hides, or none when the range is a single line.
    std::optional<EditorLineRange> hiddenLineRange() const;
    bool hidesLine(qint64 line) const { return startLine < endLine && startLine < line && line <= endLine; }

    bool operator==(const FoldingRange&) const = default;
};

QString rawValue(FoldingRange::Kind kind);
std::optional<FoldingRange::Kind> foldingRangeKindFromRawValue(const QString& raw);

inline size_t qHash(FoldingRange::Kind kind, size_t seed = 0)
{
    return ::qHash(rawValue(kind), seed);
}

inline size_t qHash(const FoldingRange& range, size_t seed = 0)
{
    seed = editor::hashCombine(seed, ::qHash(range.startLine));
    seed = editor::hashCombine(seed, ::qHash(range.endLine));
    return editor::hashCombine(seed, qHash(range.kind));
}

} // namespace kestrova
