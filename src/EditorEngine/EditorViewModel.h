#pragma once

#include "EditorDomain/EditorConfiguration.h"
#include "EditorDomain/EditorDecoration.h"
#include "EditorDomain/EditorIndentGuide.h"
#include "EditorDomain/EditorPosition.h"
#include "EditorDomain/EditorSelection.h"
#include "EditorEngine/EditorGutterModel.h"
#include "EditorEngine/EditorOverviewRulerModel.h"
#include "EditorEngine/EditorViewport.h"
#include "EditorEngine/EditorVisualLine.h"
#include "EditorEngine/TextBuffer.h"

#include <QList>
#include <QString>

namespace kestrova {

// Everything a text view needs to draw one screen of a document, and what it derives from that: the
// visible lines, the gutter, the indentation guides, the overview ruler and the way from a point on
// screen back to a position. Every derived value is computed afresh on each call; only the visible
// lines are read for lines, gutter and guides. A plain value compared field by field.
struct EditorViewModel {
    TextBuffer buffer;
    EditorConfiguration configuration;
    EditorViewport viewport;
    EditorSelection selection;
    // In the order given; nothing here sorts them.
    QList<EditorDecoration> decorations;

    EditorViewModel(const QString& text, EditorConfiguration configuration, EditorViewport viewport,
                    EditorSelection selection, QList<EditorDecoration> decorations);
    EditorViewModel(TextBuffer buffer, EditorConfiguration configuration, EditorViewport viewport,
                    EditorSelection selection, QList<EditorDecoration> decorations);

    // The position of the selection's location (its length does not count).
    EditorPosition caretPosition() const;
    // The lines from the viewport's start (clamped to the text's lines) for its count, cut at the last
    // line; none for a count of 0 or less.
    QList<EditorVisualLine> visibleLines() const;
    // Labels for the visible lines, the glyphs of breakpoint, git-change and diagnostic decorations that
    // start on a visible line, and the lanes the configuration shows.
    EditorGutterModel gutterModel() const;
    // One guide per indentation level of each visible line, when guides are enabled. A guide is active
    // on the caret's line, and elsewhere up to the caret line's deepest level.
    QList<EditorIndentGuide> indentGuides() const;
    // Markers for the diagnostic, search-match, reference and git-change decorations.
    EditorOverviewRulerModel overviewRulerModel() const;
    // The position at a visible row (0 is the viewport's first line) and a 1-based column, both clamped
    // to the text: a column past a line's end lands at the end of its content.
    EditorPosition position(qint64 visibleRow, qint64 column) const;

    bool operator==(const EditorViewModel&) const = default;

private:
    // The first and last visible line; last < first when no line is visible.
    std::pair<qint64, qint64> visibleLineSpan() const;
};

} // namespace kestrova
