#pragma once

#include "EditorDomain/EditorText.h"
#include "EditorDomain/EditorTextRange.h"

#include <QString>

#include <utility>

namespace kestrova {

// One line of a text buffer: its 1-based number, its span with and without the line break (same
// location), its text without the line break, and whether it ends in one. The constructor raises a
// number below 1 to 1 and stores the rest as given; not serialised.
struct LineInfo {
    qint64 number = 1;
    EditorTextRange range;
    EditorTextRange contentRange;
    QString text;
    bool hasLineEnding = false;

    LineInfo() = default;
    LineInfo(qint64 number, EditorTextRange range, EditorTextRange contentRange, QString text, bool hasLineEnding)
        : number(qMax<qint64>(number, 1))
        , range(range)
        , contentRange(contentRange)
        , text(std::move(text))
        , hasLineEnding(hasLineEnding)
    {
    }

    bool operator==(const LineInfo& other) const
    {
        return number == other.number && range == other.range && contentRange == other.contentRange
            && editor::textEqual(text, other.text) && hasLineEnding == other.hasLineEnding;
    }
};

} // namespace kestrova
