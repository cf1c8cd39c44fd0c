#pragma once

#include "EditorDomain/EditorText.h"
#include "EditorDomain/EditorTextRange.h"

#include <QString>

namespace kestrova {

// One line as a view shows it: its number (at least 1), its whole span including the line break, and
// its text without the break.
struct EditorVisualLine {
    qint64 lineNumber = 1;
    EditorTextRange range;
    QString text;

    EditorVisualLine() = default;
    EditorVisualLine(qint64 lineNumber, EditorTextRange range, QString text)
        : lineNumber(qMax<qint64>(lineNumber, 1))
        , range(range)
        , text(std::move(text))
    {
    }

    bool operator==(const EditorVisualLine& other) const
    {
        return lineNumber == other.lineNumber && range == other.range && editor::textEqual(text, other.text);
    }
};

} // namespace kestrova
