#pragma once

#include "EditorDomain/EditorGutterGlyph.h"
#include "EditorDomain/EditorGutterLane.h"
#include "EditorDomain/EditorLineNumberMode.h"
#include "EditorDomain/EditorText.h"

#include <QList>
#include <QString>

namespace kestrova {

// One visible line's entry in the gutter: its number (at least 1), the label of the line-number
// column and whether the caret is on it.
struct EditorGutterLine {
    qint64 lineNumber = 1;
    QString label;
    bool isCurrentLine = false;

    EditorGutterLine() = default;
    EditorGutterLine(qint64 lineNumber, QString label, bool isCurrentLine)
        : lineNumber(qMax<qint64>(lineNumber, 1))
        , label(std::move(label))
        , isCurrentLine(isCurrentLine)
    {
    }

    bool operator==(const EditorGutterLine& other) const
    {
        return lineNumber == other.lineNumber && editor::textEqual(label, other.label)
            && isCurrentLine == other.isCurrentLine;
    }
};

// What the gutter shows for one screen: the numbering mode, one entry per visible line, the glyphs on
// visible lines, the lanes from left to right, the width of the number column in digits (at least 2)
// and whether the glyph margin is shown.
struct EditorGutterModel {
    EditorLineNumberMode mode = EditorLineNumberMode::absolute;
    QList<EditorGutterLine> lines;
    QList<EditorGutterGlyph> glyphs;
    QList<EditorGutterLane> lanes;
    qint64 digitCount = 2;
    bool glyphMarginEnabled = false;

    EditorGutterModel() = default;
    EditorGutterModel(EditorLineNumberMode mode, QList<EditorGutterLine> lines, QList<EditorGutterGlyph> glyphs,
                      QList<EditorGutterLane> lanes, qint64 digitCount, bool glyphMarginEnabled)
        : mode(mode)
        , lines(std::move(lines))
        , glyphs(std::move(glyphs))
        , lanes(std::move(lanes))
        , digitCount(qMax<qint64>(digitCount, 2))
        , glyphMarginEnabled(glyphMarginEnabled)
    {
    }

    bool operator==(const EditorGutterModel&) const = default;
};

} // namespace kestrova
