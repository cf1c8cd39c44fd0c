/*
 * Describes a change to the window's panel layout as a plain value that can be built, compared and
 * passed on before it takes effect. The static functions wrap their argument in a small struct of
 * its own type and store that in the variant; ShellLayoutService::apply later picks its action by
 * the type held. Nothing is checked or clamped here, so an out-of-range or NaN size travels
 * unchanged until apply handles it.
 */
#pragma once

#include <QString>

#include <optional>
#include <variant>

namespace kestrova {

// One change of a ShellLayoutState, carried out by ShellLayoutService::apply. Sizes compare as
// numbers (a NaN size never equals, 0 equals -0).
struct ShellLayoutCommand {
    struct SetLeftPanelVisible {
        bool isVisible;
        bool operator==(const SetLeftPanelVisible&) const = default;
    };
    struct SetRightPanelVisible {
        bool isVisible;
        bool operator==(const SetRightPanelVisible&) const = default;
    };
    struct SetBottomPanelVisible {
        bool isVisible;
        bool operator==(const SetBottomPanelVisible&) const = default;
    };
    // Holds the size as requested: resizeLeftPanel(900) keeps 900, and apply then stores 520 in
    // the layout.
    struct ResizeLeftPanel {
        double width;
        bool operator==(const ResizeLeftPanel&) const = default;
    };
    struct ResizeRightPanel {
        double width;
        bool operator==(const ResizeRightPanel&) const = default;
    };
    struct ResizeBottomPanel {
        double height;
        bool operator==(const ResizeBottomPanel&) const = default;
    };
    // An empty optional is a request too: it clears the role, and apply still shows the panel.
    struct SetLeftPanelRole {
        std::optional<QString> role;
        bool operator==(const SetLeftPanelRole&) const = default;
    };
    struct SetRightPanelRole {
        std::optional<QString> role;
        bool operator==(const SetRightPanelRole&) const = default;
    };
    struct SetBottomPanelKind {
        std::optional<QString> kind;
        bool operator==(const SetBottomPanelKind&) const = default;
    };
    struct SetStatusBarVisible {
        bool isVisible;
        bool operator==(const SetStatusBarVisible&) const = default;
    };
    // Carries no target value, so the result depends on the visibility at the moment apply runs,
    // and applying it twice cancels out.
    struct ToggleLeftPanel {
        bool operator==(const ToggleLeftPanel&) const = default;
    };
    struct ToggleRightPanel {
        bool operator==(const ToggleRightPanel&) const = default;
    };
    struct ToggleBottomPanel {
        bool operator==(const ToggleBottomPanel&) const = default;
    };

    // The held type alone says which panel is meant, since ResizeLeftPanel and ResizeRightPanel
    // have the same shape. A new alternative also needs a handler in ShellLayoutService::apply, or
    // the std::visit there does not compile.
    std::variant<SetLeftPanelVisible, SetRightPanelVisible, SetBottomPanelVisible, ResizeLeftPanel, ResizeRightPanel,
                 ResizeBottomPanel, SetLeftPanelRole, SetRightPanelRole, SetBottomPanelKind, SetStatusBarVisible,
                 ToggleLeftPanel, ToggleRightPanel, ToggleBottomPanel>
        value;

    static ShellLayoutCommand setLeftPanelVisible(bool visible) { return {SetLeftPanelVisible{visible}}; }
    static ShellLayoutCommand setRightPanelVisible(bool visible) { return {SetRightPanelVisible{visible}}; }
    static ShellLayoutCommand setBottomPanelVisible(bool visible) { return {SetBottomPanelVisible{visible}}; }
    static ShellLayoutCommand resizeLeftPanel(double width) { return {ResizeLeftPanel{width}}; }
    static ShellLayoutCommand resizeRightPanel(double width) { return {ResizeRightPanel{width}}; }
    static ShellLayoutCommand resizeBottomPanel(double height) { return {ResizeBottomPanel{height}}; }
    static ShellLayoutCommand setLeftPanelRole(std::optional<QString> role) { return {SetLeftPanelRole{std::move(role)}}; }
    static ShellLayoutCommand setRightPanelRole(std::optional<QString> role)
    {
        return {SetRightPanelRole{std::move(role)}};
    }
    static ShellLayoutCommand setBottomPanelKind(std::optional<QString> kind)
    {
        return {SetBottomPanelKind{std::move(kind)}};
    }
    static ShellLayoutCommand setStatusBarVisible(bool visible) { return {SetStatusBarVisible{visible}}; }
    static ShellLayoutCommand toggleLeftPanel() { return {ToggleLeftPanel{}}; }
    static ShellLayoutCommand toggleRightPanel() { return {ToggleRightPanel{}}; }
    static ShellLayoutCommand toggleBottomPanel() { return {ToggleBottomPanel{}}; }

    // Variants compare the held alternative first and then its fields, so resizing the left panel
    // to 300 differs from resizing the right one to 300.
    bool operator==(const ShellLayoutCommand&) const = default;
};

} // namespace kestrova
