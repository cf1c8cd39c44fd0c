#pragma once

#include "Kestrova/KestrovaCommandActions.h"
#include "Kestrova/KestrovaMainContent.h"
#include "Kestrova/KestrovaTerminalPaneView.h"
#include "Kestrova/KestrovaWorkspacePanelHost.h"
#include "Kestrova/KestrovaWorkspaceTabsPanel.h"

#include <QPointer>
#include <QWidget>

#include <optional>

namespace kestrova {

class CommandPaletteOverlay;
class KestrovaRootContext;
class KestrovaToolbar;
class ShellGlassSurface;
class ShellLayoutHost;

// The whole of a main window's content: the toolbar above the window shell's layout host, with the
// workspace-area tabs in the left slot, the workspace panel in the right slot and the main content in
// the centre, inside the command palette's overlay, over the window background, in the store's theme
// mode.
//
// The first time it appears it puts the store's command handler on the window's bus, then the
// workspace panel model's (once per view, never removed); each time it appears it refreshes the focus
// map, installs the palette's providers and action sink, gives the panel model the active area and
// applies the stored editor theme, which it also follows while it lives. Changes of the store's layout, areas and editor
// visibility refresh the focus map and the views; changes of the areas or of the active area reach
// the panel model. The panel model asks through this view before deleting anything for good.
class KestrovaShellView : public QWidget {
    Q_OBJECT

public:
    KestrovaShellView(KestrovaRootContext& context, KestrovaTerminalPaneHosting hosting = {},
                      QWidget* parent = nullptr);
    ~KestrovaShellView() override;

    KestrovaToolbar* toolbar() const { return m_toolbar; }
    CommandPaletteOverlay* paletteOverlay() const { return m_paletteOverlay; }
    ShellLayoutHost* layoutHost() const { return m_layoutHost; }
    // The tabs panel while the left panel shows it.
    KestrovaWorkspaceTabsPanel* tabsPanel() const { return m_tabsPanel; }
    KestrovaMainContent* mainContent() const { return m_mainContent; }
    // The workspace panel while the right panel shows it.
    KestrovaWorkspacePanelHost* workspacePanelHost() const { return m_workspacePanelHost; }
    bool didRegisterCommandHandler() const { return m_didRegisterCommandHandler; }
    const std::optional<CommandHandlerToken>& workspacePanelCommandHandlerToken() const
    {
        return m_workspacePanelCommandHandlerToken;
    }

    // Dispatches `shell(command)` on the window's bus.
    void sendShellLayoutCommand(const ShellLayoutCommand& command);
    // The stored editor theme, or `system` when it names no mode, handed to the store.
    void applyStoredEditorTheme();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void handleAppear();
    // The focusable surface (pane, editor, side panel) that holds the widget, if any.
    std::optional<KestrovaFocusTarget> surfaceContaining(const QWidget* widget) const;
    // Sends the focus of the surface holding the new focus widget when the focus model names another;
    // keys that landed on chrome go back to a surface.
    void keyboardFocusChanged(QWidget* old, QWidget* now);
    void returnKeys(QWidget* old);
    // The keys held by a side panel's widget leave it (the panel switched away or hidden): they go
    // to the place that had them before the panel took them, never to another widget of the panel.
    void returnKeysFromPanel(const KestrovaFocusTarget& panel);
    void registerCommandHandlers();
    void send(const KestrovaCommand& command);
    void shellLayoutChanged();
    void areasChanged();
    void updateWorkspacePanelRoots();
    void syncToolbar();
    void syncTabsPanel();
    void syncWorkspacePanelHost();
    void applyThemeMode();

    KestrovaRootContext& m_context;
    KestrovaCommandActions m_actions;
    bool m_didRegisterCommandHandler = false;
    std::optional<CommandHandlerToken> m_workspacePanelCommandHandlerToken;
    ShellGlassSurface* m_background = nullptr;
    QWidget* m_layoutContent = nullptr;
    CommandPaletteOverlay* m_paletteOverlay = nullptr;
    KestrovaToolbar* m_toolbar = nullptr;
    ShellLayoutHost* m_layoutHost = nullptr;
    QPointer<KestrovaWorkspaceTabsPanel> m_tabsPanel;
    QPointer<KestrovaWorkspacePanelHost> m_workspacePanelHost;
    QPointer<KestrovaMainContent> m_mainContent;
};

} // namespace kestrova
