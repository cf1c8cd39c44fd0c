#pragma once

#include "EditorDomain/EditorSelection.h"

namespace kestrova {

// Where a text view stands: its selection (UTF-16 units) and its horizontal and vertical scroll
// offsets. Equal field by field.
struct EditorViewState {
    EditorSelection selection;
    double scrollHorizontal = 0.0;
    double scrollVertical = 0.0;

    bool operator==(const EditorViewState&) const = default;
};

} // namespace kestrova
