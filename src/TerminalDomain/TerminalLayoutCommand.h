#pragma once

#include "TerminalDomain/TerminalPaneID.h"
#include "TerminalDomain/TerminalSplitAxis.h"

#include <QUrl>

#include <variant>

namespace kestrova {

// A change of a terminal layout, carried out by TerminalLayoutService::apply.
struct TerminalLayoutCommand {
    // Open a new pane in that directory.
    struct OpenTerminal {
        QUrl cwdURL;
        bool operator==(const OpenTerminal&) const = default;
    };
    // Split the focused pane; the new pane starts in the focused pane's directory.
    struct SplitFocusedPane {
        TerminalSplitAxis axis;
        bool operator==(const SplitFocusedPane&) const = default;
    };
    struct FocusPane {
        TerminalPaneID id;
        bool operator==(const FocusPane&) const = default;
    };
    struct ClosePane {
        TerminalPaneID id;
        bool operator==(const ClosePane&) const = default;
    };
    // A new working directory reported by the pane's shell.
    struct UpdatePaneWorkingDirectory {
        TerminalPaneID id;
        QUrl url;
        bool operator==(const UpdatePaneWorkingDirectory&) const = default;
    };

    std::variant<OpenTerminal, SplitFocusedPane, FocusPane, ClosePane, UpdatePaneWorkingDirectory> value;

    static TerminalLayoutCommand openTerminal(QUrl cwdURL) { return {OpenTerminal{std::move(cwdURL)}}; }
    static TerminalLayoutCommand splitFocusedPane(TerminalSplitAxis axis) { return {SplitFocusedPane{axis}}; }
    static TerminalLayoutCommand focusPane(TerminalPaneID id) { return {FocusPane{std::move(id)}}; }
    static TerminalLayoutCommand closePane(TerminalPaneID id) { return {ClosePane{std::move(id)}}; }
    static TerminalLayoutCommand updatePaneWorkingDirectory(TerminalPaneID id, QUrl url)
    {
        return {UpdatePaneWorkingDirectory{std::move(id), std::move(url)}};
    }

    bool operator==(const TerminalLayoutCommand&) const = default;
};

} // namespace kestrova
