#pragma once

#include "ShellDomain/ShellLayoutCommand.h"
#include "ShellDomain/ShellLayoutState.h"

namespace kestrova {

// The one place the window's panel layout changes and the limits of the panel sizes apply.
// Stateless; every operation is pure.
class ShellLayoutService {
public:
    // Changes exactly the fields the command names. Resizes clamp into the panel's [min, max]
    // (NaN becomes the minimum) and do not show a hidden panel; hiding keeps size and role; the
    // role and kind setters also show their panel.
    void apply(const ShellLayoutCommand& command, ShellLayoutState& state) const;

    // The width a side panel may take, while it is dragged, in a layout area `totalWidth` wide: the
    // preferred width raised to the minimum and lowered to the smaller of the room left beside the
    // content (and the other panel, when shown) and the share cap, but never below the minimum.
    double effectiveSideWidth(bool otherPanelVisible, double preferredWidth, double totalWidth,
                              double otherPanelWidth) const;

    // The height the bottom panel may take, while it is dragged, in an area `totalHeight` high. Unlike
    // the side panels this may fall below the minimum: the share cap wins in small windows.
    double effectiveBottomHeight(double preferredHeight, double totalHeight) const;
};

} // namespace kestrova
