#pragma once

namespace kestrova {

// Layout constants of the window shell, in points unless marked as a share.
struct ShellMetrics {
    ShellMetrics() = delete;

    static constexpr double headerHeight = 44;           // a header bar, a toolbar
    static constexpr double chromeButtonSize = 26;       // side of a square chrome button
    static constexpr double toolbarPillHeight = 26;
    static constexpr double headerAuxiliaryWidth = 190;
    static constexpr double headerAuxiliarySpacing = 20;
    static constexpr double toolbarHorizontalPadding = 8;
    static constexpr double toolbarItemSpacing = 6;
    static constexpr double trafficLightReserve = 94;      // width kept free for the three window buttons
    static constexpr double trafficLightLeading = 14;      // x of the first window button
    static constexpr double trafficLightSpacing = 20;      // between neighbouring window buttons
    static constexpr double trafficLightCenterOffset = 22; // button centre line below the top
    static constexpr double sidePanelMinWidth = 220;
    static constexpr double sidePanelMaxWidth = 520;
    static constexpr double sidePanelMaxShare = 0.28; // of the layout area's width, while dragging
    static constexpr double sideDividerThickness = 6;
    static constexpr double bottomPanelMinHeight = 140;
    static constexpr double bottomPanelMaxHeight = 420;
    static constexpr double bottomPanelMaxShare = 0.35; // of the layout area's height, while dragging
    static constexpr double bottomDividerThickness = 6;
    static constexpr double contentMinWidth = 420;  // kept for the centre while a side panel is dragged
    static constexpr double contentMinHeight = 220; // kept for the centre while the bottom panel is dragged
};

} // namespace kestrova
