#pragma once

#include "AppMessagingDomain/Json.h"
#include "EditorDomain/EditorText.h"

#include <QHashFunctions>
#include <QtGlobal>

namespace kestrova {

// A run of whole lines, `start` to `end` inclusive; a one-line range has equal ends. The constructor
// raises `end` to `start`, so a constructed range never runs backwards; it sets no lower bound (0 and
// negative lines are kept). Assigning a field afterwards, or decoding, takes the numbers as they are.
// Serialised as {"start": integer, "end": integer}, both required.
struct EditorLineRange {
    qint64 start = 0;
    qint64 end = 0;

    EditorLineRange() = default;
    EditorLineRange(qint64 start, qint64 end)
        : start(start)
        , end(qMax(start, end))
    {
    }

    // The two numbers exactly as given (what decoding produces).
    static EditorLineRange unordered(qint64 start, qint64 end)
    {
        EditorLineRange range;
        range.start = start;
        range.end = end;
        return range;
    }

    JsonValue toJson() const;
    static EditorLineRange fromJson(const QJsonValue& value);

    bool operator==(const EditorLineRange&) const = default;
};

inline size_t qHash(const EditorLineRange& range, size_t seed = 0)
{
    seed = editor::hashCombine(seed, ::qHash(range.start));
    return editor::hashCombine(seed, ::qHash(range.end));
}

} // namespace kestrova
