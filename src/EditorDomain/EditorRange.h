#pragma once

#include "EditorDomain/EditorPosition.h"

namespace kestrova {

// The text from `start` up to, not including, `end`; equal ends are an insertion point. The
// constructors order the two ends; assigning a field afterwards does not, and neither does decoding.
// Serialised as {"start": position, "end": position}.
struct EditorRange {
    EditorPosition start;
    EditorPosition end;

    EditorRange() = default;
    EditorRange(EditorPosition start, EditorPosition end)
        : start(end < start ? end : start)
        , end(end < start ? start : end)
    {
    }
    // Each number raised to at least 1, then the ends ordered.
    EditorRange(qint64 startLine, qint64 startColumn, qint64 endLine, qint64 endColumn)
        : EditorRange(EditorPosition(startLine, startColumn), EditorPosition(endLine, endColumn))
    {
    }

    // The ends exactly as given, neither clamped nor ordered (what decoding produces).
    static EditorRange unordered(EditorPosition start, EditorPosition end)
    {
        EditorRange range;
        range.start = start;
        range.end = end;
        return range;
    }

    JsonValue toJson() const;
    static EditorRange fromJson(const QJsonValue& value);

    bool operator==(const EditorRange&) const = default;
};

inline size_t qHash(const EditorRange& range, size_t seed = 0)
{
    return qHash(range.end, qHash(range.start, seed));
}

} // namespace kestrova
