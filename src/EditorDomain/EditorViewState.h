#pragma once

#include "AppMessagingDomain/Json.h"
#include "EditorDomain/EditorSelection.h"

#include <cmath>

namespace kestrova {

// Where a document was last scrolled and what was selected in it: the selection in UTF-16 units and
// the horizontal and vertical scroll offsets in points. The constructor stores an offset below 0, or
// NaN, as 0; decoding keeps what it reads. Equal field by field as floating-point numbers, so a NaN
// offset is never equal.
// Serialised as {"selection", "scrollHorizontal", "scrollVertical"}; a non-finite offset has no JSON
// form (it is written as null, and a whole window state holding one is not written at all).
struct EditorViewState {
    EditorSelection selection;
    double scrollHorizontal = 0.0;
    double scrollVertical = 0.0;

    EditorViewState() = default;
    EditorViewState(EditorSelection selection, double scrollHorizontal, double scrollVertical)
        : selection(selection)
        , scrollHorizontal(validOffset(scrollHorizontal))
        , scrollVertical(validOffset(scrollVertical))
    {
    }

    // The values exactly as given (what decoding produces).
    static EditorViewState unclamped(EditorSelection selection, double scrollHorizontal, double scrollVertical)
    {
        EditorViewState state;
        state.selection = selection;
        state.scrollHorizontal = scrollHorizontal;
        state.scrollVertical = scrollVertical;
        return state;
    }

    bool hasFiniteOffsets() const { return std::isfinite(scrollHorizontal) && std::isfinite(scrollVertical); }

    JsonValue toJson() const;
    static EditorViewState fromJson(const QJsonValue& value);

    bool operator==(const EditorViewState&) const = default;

private:
    static double validOffset(double offset) { return std::isnan(offset) || offset < 0 ? 0.0 : offset; }
};

} // namespace kestrova
