#pragma once

#include "AppMessagingDomain/Json.h"
#include "EditorDomain/EditorText.h"

#include <QHashFunctions>
#include <QtGlobal>

#include <compare>

namespace kestrova {

// A place in a text: a 1-based line and a 1-based column counted in UTF-16 code units (column 1 is
// before the line's first code unit). The constructor raises values below 1 to 1; decoding keeps
// whatever numbers it reads.
// Serialised as {"line": integer, "column": integer}.
struct EditorPosition {
    qint64 line = 1;
    qint64 column = 1;

    EditorPosition() = default;
    EditorPosition(qint64 line, qint64 column)
        : line(qMax<qint64>(line, 1))
        , column(qMax<qint64>(column, 1))
    {
    }

    // The stored values exactly as given, without clamping (what decoding produces).
    static EditorPosition unclamped(qint64 line, qint64 column)
    {
        EditorPosition position;
        position.line = line;
        position.column = column;
        return position;
    }

    JsonValue toJson() const;
    static EditorPosition fromJson(const QJsonValue& value);

    // Ordered by line, then by column.
    bool operator==(const EditorPosition&) const = default;
    std::strong_ordering operator<=>(const EditorPosition&) const = default;
};

inline size_t qHash(const EditorPosition& position, size_t seed = 0)
{
    seed = editor::hashCombine(seed, ::qHash(position.line));
    return editor::hashCombine(seed, ::qHash(position.column));
}

} // namespace kestrova
