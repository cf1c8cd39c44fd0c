#pragma once

#include "AppMessagingDomain/AppCommand.h"
#include "CommandPaletteDomain/CommandPaletteAction.h"
#include "CommandPaletteDomain/CommandPaletteMode.h"
#include "EditorDomain/EditorComparisonDocument.h"
#include "EditorDomain/EditorRange.h"
#include "Kestrova/KestrovaFocusDirection.h"
#include "Kestrova/KestrovaFocusTarget.h"
#include "Kestrova/KestrovaKeysMoment.h"
#include "ShellDomain/ShellLayoutCommand.h"
#include "TerminalDomain/TerminalPaneID.h"
#include "TerminalDomain/TerminalSplitAxis.h"
#include "WorkspacePanelDomain/WorkspacePanelCommand.h"

#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>
#include <variant>

namespace kestrova {

// One user intent of a window, sent on that window's command bus and carried out by its store (the
// workspace panel's commands by the panel model). Equal when the case and the payload are equal. No serialised form.
struct KestrovaCommand : AppCommand {
    // A window layout change: panel visibility, sizes, roles.
    struct Shell {
        ShellLayoutCommand command;
        bool operator==(const Shell&) const = default;
    };
    // Make the area the active one.
    struct FocusWorkspaceArea {
        QUuid id;
        bool operator==(const FocusWorkspaceArea&) const = default;
    };
    struct RenameWorkspaceArea {
        QUuid id;
        QString title;
        bool operator==(const RenameWorkspaceArea&) const = default;
    };
    // Close the area with its terminals.
    struct CloseWorkspaceArea {
        QUuid id;
        bool operator==(const CloseWorkspaceArea&) const = default;
    };
    // Open a folder as a terminal there, anything else as a document.
    struct OpenWorkspacePath {
        QUrl url;
        bool operator==(const OpenWorkspacePath&) const = default;
    };
    // Open a terminal in that folder.
    struct OpenTerminalAt {
        QUrl url;
        bool operator==(const OpenTerminalAt&) const = default;
    };
    // Show a read-only two-sided comparison in the active area's editor; asked for at `askedAt`
    // when it answers an earlier request (it takes the keys only if they have not moved since).
    struct OpenComparison {
        EditorComparisonDocument document;
        std::optional<KestrovaKeysMoment> askedAt;
        bool operator==(const OpenComparison&) const = default;
    };
    // Split the focused pane: `vertical` side by side, `horizontal` one above the other.
    struct SplitTerminal {
        TerminalSplitAxis axis;
        bool operator==(const SplitTerminal&) const = default;
    };
    // A pane's shell reported a new working directory.
    struct TerminalWorkingDirectoryChanged {
        TerminalPaneID paneID;
        QUrl url;
        bool operator==(const TerminalWorkingDirectoryChanged&) const = default;
    };
    // A command of the workspace panel, for its model; the store leaves it alone.
    struct WorkspacePanel {
        WorkspacePanelCommand command;
        bool operator==(const WorkspacePanel&) const = default;
    };
    // Move focus one step between surfaces.
    struct Focus {
        KestrovaFocusDirection direction;
        bool operator==(const Focus&) const = default;
    };
    // Present the command palette in that mode.
    struct OpenCommandPalette {
        CommandPaletteMode mode;
        bool operator==(const OpenCommandPalette&) const = default;
    };
    // Carry out the entry the user chose in the palette.
    struct RunCommandPaletteAction {
        CommandPaletteAction action;
        bool operator==(const RunCommandPaletteAction&) const = default;
    };
    // Focus one named surface.
    struct FocusTarget {
        KestrovaFocusTarget target;
        bool operator==(const FocusTarget&) const = default;
    };
    // Open a terminal at the active area's root folder (the start folder without an active area).
    struct OpenTerminal {
        bool operator==(const OpenTerminal&) const = default;
    };
    // A new area at the start folder, made active.
    struct CreateWorkspaceArea {
        bool operator==(const CreateWorkspaceArea&) const = default;
    };
    struct SplitEditorRight {
        bool operator==(const SplitEditorRight&) const = default;
    };
    struct SplitEditorDown {
        bool operator==(const SplitEditorDown&) const = default;
    };
    struct NavigateBack {
        bool operator==(const NavigateBack&) const = default;
    };
    struct NavigateForward {
        bool operator==(const NavigateForward&) const = default;
    };
    // Close the active editor tab or the focused terminal pane, whichever holds focus.
    struct CloseActiveSurface {
        bool operator==(const CloseActiveSurface&) const = default;
    };
    // Open a file in the active area's editor with that range selected and in view (a search match).
    struct OpenWorkspaceLocation {
        QUrl url;
        EditorRange range;
        bool operator==(const OpenWorkspaceLocation&) const = default;
    };

    using Value = std::variant<Shell, FocusWorkspaceArea, RenameWorkspaceArea, CloseWorkspaceArea, OpenWorkspacePath,
                               OpenTerminalAt, OpenComparison, SplitTerminal, TerminalWorkingDirectoryChanged, WorkspacePanel, Focus,
                               OpenCommandPalette, RunCommandPaletteAction, FocusTarget, OpenTerminal, CreateWorkspaceArea, SplitEditorRight, SplitEditorDown,
                               NavigateBack, NavigateForward, CloseActiveSurface, OpenWorkspaceLocation>;
    Value value;

    KestrovaCommand(Value v) : value(std::move(v)) { }

    static KestrovaCommand shell(ShellLayoutCommand command) { return {Shell{std::move(command)}}; }
    static KestrovaCommand focusWorkspaceArea(QUuid id) { return {FocusWorkspaceArea{id}}; }
    static KestrovaCommand renameWorkspaceArea(QUuid id, QString title)
    {
        return {RenameWorkspaceArea{id, std::move(title)}};
    }
    static KestrovaCommand closeWorkspaceArea(QUuid id) { return {CloseWorkspaceArea{id}}; }
    static KestrovaCommand openWorkspacePath(QUrl url) { return {OpenWorkspacePath{std::move(url)}}; }
    static KestrovaCommand openWorkspaceLocation(QUrl url, EditorRange range)
    {
        return {OpenWorkspaceLocation{std::move(url), range}};
    }
    static KestrovaCommand openTerminalAt(QUrl url) { return {OpenTerminalAt{std::move(url)}}; }
    static KestrovaCommand openComparison(EditorComparisonDocument document,
                                          std::optional<KestrovaKeysMoment> askedAt = std::nullopt)
    {
        return {OpenComparison{std::move(document), askedAt}};
    }
    static KestrovaCommand splitTerminal(TerminalSplitAxis axis) { return {SplitTerminal{axis}}; }
    static KestrovaCommand terminalWorkingDirectoryChanged(TerminalPaneID paneID, QUrl url)
    {
        return {TerminalWorkingDirectoryChanged{std::move(paneID), std::move(url)}};
    }
    static KestrovaCommand workspacePanel(WorkspacePanelCommand command) { return {WorkspacePanel{std::move(command)}}; }
    static KestrovaCommand focus(KestrovaFocusDirection direction) { return {Focus{direction}}; }
    static KestrovaCommand openCommandPalette(CommandPaletteMode mode) { return {OpenCommandPalette{mode}}; }
    static KestrovaCommand commandPaletteAction(CommandPaletteAction action)
    {
        return {RunCommandPaletteAction{std::move(action)}};
    }
    static KestrovaCommand focusTarget(KestrovaFocusTarget target) { return {FocusTarget{std::move(target)}}; }
    static KestrovaCommand openTerminal() { return {OpenTerminal{}}; }
    static KestrovaCommand createWorkspaceArea() { return {CreateWorkspaceArea{}}; }
    static KestrovaCommand splitEditorRight() { return {SplitEditorRight{}}; }
    static KestrovaCommand splitEditorDown() { return {SplitEditorDown{}}; }
    static KestrovaCommand navigateBack() { return {NavigateBack{}}; }
    static KestrovaCommand navigateForward() { return {NavigateForward{}}; }
    static KestrovaCommand closeActiveSurface() { return {CloseActiveSurface{}}; }

    // The case name and payload, for logs and test output.
    QString description() const;

    bool operator==(const KestrovaCommand& other) const { return value == other.value; }
};

} // namespace kestrova
