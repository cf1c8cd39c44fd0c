/*
 * Carries out layout commands on a state the caller owns and works out how large a panel may be in
 * a given window area. apply stores sizes clamped to fixed limits that do not depend on the
 * window. The two effective functions take the window area into account and return a number
 * without storing it, so a preferred size is not lost when the window is small.
 */
#include "ShellDomain/ShellLayoutService.h"

#include "AppMessagingDomain/Overloaded.h"
#include "ShellDomain/ShellMetrics.h"

#include <algorithm>
#include <cmath>

namespace kestrova {

namespace {

// min(value, maximum), then max(that, minimum); a NaN anywhere on the way ends at the minimum.
double clamped(double value, double minimum, double maximum)
{
    // Infinities need no case of their own: positive infinity ends at the maximum and negative
    // infinity at the minimum.
    return std::isnan(value) ? minimum : std::max(minimum, std::min(value, maximum));
}

double sideWidth(double width)
{
    return clamped(width, ShellMetrics::sidePanelMinWidth, ShellMetrics::sidePanelMaxWidth);
}

double bottomHeight(double height)
{
    return clamped(height, ShellMetrics::bottomPanelMinHeight, ShellMetrics::bottomPanelMaxHeight);
}

} // namespace

void ShellLayoutService::apply(const ShellLayoutCommand& command, ShellLayoutState& state) const
{
    using C = ShellLayoutCommand;
    // There is no catch-all handler, so a command type without its own lambda is a compile error
    // rather than a silently ignored command.
    std::visit(Overloaded{
                   [&](const C::SetLeftPanelVisible& c) { state.leftPanel.isVisible = c.isVisible; },
                   [&](const C::SetRightPanelVisible& c) { state.rightPanel.isVisible = c.isVisible; },
                   [&](const C::SetBottomPanelVisible& c) { state.bottomPanel.isVisible = c.isVisible; },
                   [&](const C::ResizeLeftPanel& c) { state.leftPanel.width = sideWidth(c.width); },
                   [&](const C::ResizeRightPanel& c) { state.rightPanel.width = sideWidth(c.width); },
                   [&](const C::ResizeBottomPanel& c) { state.bottomPanel.height = bottomHeight(c.height); },
                   [&](const C::SetLeftPanelRole& c) {
                       // The role is copied even when it is empty, which clears the old one; the
                       // panel is shown in both cases.
                       state.leftPanel.activeRole = c.role;
                       state.leftPanel.isVisible = true;
                   },
                   [&](const C::SetRightPanelRole& c) {
                       state.rightPanel.activeRole = c.role;
                       state.rightPanel.isVisible = true;
                   },
                   [&](const C::SetBottomPanelKind& c) {
                       state.bottomPanel.activeKind = c.kind;
                       state.bottomPanel.isVisible = true;
                   },
                   [&](const C::SetStatusBarVisible& c) { state.isStatusBarVisible = c.isVisible; },
                   [&](const C::ToggleLeftPanel&) { state.leftPanel.isVisible = !state.leftPanel.isVisible; },
                   [&](const C::ToggleRightPanel&) { state.rightPanel.isVisible = !state.rightPanel.isVisible; },
                   [&](const C::ToggleBottomPanel&) { state.bottomPanel.isVisible = !state.bottomPanel.isVisible; },
               },
               command.value);
}

double ShellLayoutService::effectiveSideWidth(bool otherPanelVisible, double preferredWidth, double totalWidth,
                                              double otherPanelWidth) const
{
    constexpr double minimum = ShellMetrics::sidePanelMinWidth;
    // The share is the tighter limit until the area is about 1857 wide: 1000 gives 280, while 2200
    // gives 616 and is cut to 520.
    const double cap = std::min(ShellMetrics::sidePanelMaxShare * totalWidth, ShellMetrics::sidePanelMaxWidth);
    // A hidden panel still remembers its width, so that width must not be subtracted here. With
    // 1000 in total and a visible neighbour of 300, the space left is 1000 - 300 - 420 - 12 = 268.
    const double base = otherPanelVisible ? totalWidth - otherPanelWidth : totalWidth;
    const double dividers = otherPanelVisible ? 2 * ShellMetrics::sideDividerThickness
                                              : ShellMetrics::sideDividerThickness;
    const double available = base - ShellMetrics::contentMinWidth - dividers;
    // An unknown size (NaN) leaves no room beyond the minimum.
    const double room = std::isnan(available) || std::isnan(cap) ? minimum : std::min(available, cap);
    // Keeps the limit from dropping below 220: at a total of 600 the cap is 168 and the space 174,
    // yet the result is 220.
    const double upper = std::max(minimum, room);
    const double wanted = std::isnan(preferredWidth) ? minimum : std::max(preferredWidth, minimum);
    return std::min(upper, wanted);
}

double ShellLayoutService::effectiveBottomHeight(double preferredHeight, double totalHeight) const
{
    constexpr double minimum = ShellMetrics::bottomPanelMinHeight;
    // Must come first, because a NaN total makes the comparison with the minimum below false and
    // would carry on into std::min.
    if (std::isnan(totalHeight)) {
        return minimum;
    }
    const double room = totalHeight - ShellMetrics::contentMinHeight - ShellMetrics::bottomDividerThickness;
    const double share = ShellMetrics::bottomPanelMaxShare * totalHeight;
    if (room < minimum) {
        // Below the minimum the share wins; an area of no height (or a nonsensical negative one)
        // leaves nothing.
        return std::max(0.0, std::min(share, minimum));
    }
    // The share can be under the minimum even here: a total of 380 leaves room for 154, but the
    // share is 133. As this limit is applied last, 133 is returned.
    const double upper = std::min({ShellMetrics::bottomPanelMaxHeight, room, share});
    const double wanted = std::isnan(preferredHeight) ? minimum : std::max(preferredHeight, minimum);
    return std::min(wanted, upper);
}

} // namespace kestrova
