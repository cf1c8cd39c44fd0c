#pragma once

#include "EditorDomain/EditorOverviewRulerMarker.h"

#include <QList>

namespace kestrova {

// The marks along the scroll bar for a text of `lineCount` lines (at least 1). The constructor sorts
// the markers by line, then by layer (raw value ascending), keeping the given order among equals.
struct EditorOverviewRulerModel {
    QList<EditorOverviewRulerMarker> markers;
    qint64 lineCount = 1;

    EditorOverviewRulerModel() = default;
    EditorOverviewRulerModel(QList<EditorOverviewRulerMarker> markers, qint64 lineCount);

    // Where the marker sits from the top (0) to the bottom (1): (line − 1) / (lineCount − 1), or 0 in a
    // text of one line. Not clamped: a marker past the last line lies beyond 1.
    double relativePosition(const EditorOverviewRulerMarker& marker) const;

    bool operator==(const EditorOverviewRulerModel&) const = default;
};

} // namespace kestrova
