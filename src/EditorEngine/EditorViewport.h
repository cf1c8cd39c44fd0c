#pragma once

#include <QtGlobal>

namespace kestrova {

// The lines a view shows: the first one (1-based) and how many. Stored as given; whoever reads a
// viewport clamps it to its text.
struct EditorViewport {
    qint64 startLine = 1;
    qint64 visibleLineCount = 0;

    bool operator==(const EditorViewport&) const = default;
};

} // namespace kestrova
