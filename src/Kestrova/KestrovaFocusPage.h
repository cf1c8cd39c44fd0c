#pragma once

#include "Kestrova/KestrovaFocusTarget.h"

namespace kestrova {

// A rectangle of the abstract focus space: x grows to the right, y downward ("up" is smaller y).
// Exact comparison, unlike QRectF's fuzzy one.
struct KestrovaFocusFrame {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return x; }
    double maxX() const { return x + width; }
    double midX() const { return x + width / 2; }
    double minY() const { return y; }
    double maxY() const { return y + height; }
    double midY() const { return y + height / 2; }

    bool operator==(const KestrovaFocusFrame&) const = default;
};

// One focusable surface placed on the focus map.
struct KestrovaFocusPage {
    KestrovaFocusTarget target;
    KestrovaFocusFrame frame;

    bool operator==(const KestrovaFocusPage&) const = default;
};

} // namespace kestrova
