#pragma once

#include "TerminalDomain/TerminalPaneID.h"

#include <QString>

namespace kestrova {

// A surface of the window that can hold keyboard focus.
struct KestrovaFocusTarget {
    enum class Kind { terminalPane, leftPanel, editorPanel, rightPanel, toolbarSearch };

    Kind kind = Kind::leftPanel;
    TerminalPaneID paneID; // only meaningful for terminalPane

    static KestrovaFocusTarget terminalPane(TerminalPaneID id) { return {Kind::terminalPane, std::move(id)}; }
    static KestrovaFocusTarget leftPanel() { return {Kind::leftPanel, {}}; }
    static KestrovaFocusTarget editorPanel() { return {Kind::editorPanel, {}}; }
    static KestrovaFocusTarget rightPanel() { return {Kind::rightPanel, {}}; }
    static KestrovaFocusTarget toolbarSearch() { return {Kind::toolbarSearch, {}}; }

    bool isTerminalPane() const { return kind == Kind::terminalPane; }

    // Same case, and for panes the same pane id.
    bool operator==(const KestrovaFocusTarget& other) const
    {
        return kind == other.kind && (kind != Kind::terminalPane || paneID == other.paneID);
    }

    // Readable form for logs and test output: "terminalPane(<id>)", "leftPanel", ...
    QString description() const;
};

} // namespace kestrova
