#pragma once

#include "FocusManagement/FocusRegistry.h"
#include "Kestrova/KestrovaWorkspaceArea.h"
#include "WorkspacePanel/WorkspacePanelTabBarPlacement.h"
#include "WorkspacePanelDomain/WorkspacePanelTab.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;

namespace kestrova {

class KestrovaWorkspacePanelModel;
class ShellGlassSurface;

// The window's right-hand panel: the selected tab's panel over a one-line footer naming the workspace
// folders, beside a narrow bar of tab buttons, on a glass surface of the panel tone.
//
// It keeps the model's roots in step with the area it is given (when shown, and whenever the area's
// terminal layout changes), gives keyboard focus to the shown panel whenever the right panel holds the
// application's focus (on appearing, when it becomes focused and when the tab changes: a focus
// request with the reason "navigation"). A click on a tab button or on an empty part of the host
// moves no keys: the tab buttons only change the panel shown. When the panel they replace held the
// keys, `keysLeftWithPanel` asks the application to give them back to what had them before; the new
// panel does not take them. The tab changes only through its buttons.
//
// Only the selected panel exists. A tab switch deletes the old panel first, builds and shows the new
// one (which registers its focus target at once), then asks for focus: an old panel never unregisters
// the new one, and the request finds its target.
class KestrovaWorkspacePanelHost : public QWidget {
    Q_OBJECT
public:
    static constexpr int tabBarWidth = 42;
    static constexpr int tabButtonSide = 28;
    static constexpr int footerHeight = 24;

    // One tab of the bar: its label (the button's tooltip), symbol, focus target id suffix and panel.
    struct Tab {
        WorkspacePanelTab tab;
        QString label;
        QString symbolName;
        QString focusSuffix;
        // Builds the tab's panel view over the model's store, registered under `targetID` while shown.
        std::function<QWidget*(KestrovaWorkspacePanelModel& model, FocusRegistry* registry, FocusTargetID targetID,
                               QWidget* parent)>
            makePanel;
    };
    // The tabs, in the bar's order.
    static const QList<Tab>& tabs();
    static const Tab* tabFor(WorkspacePanelTab tab);
    // "kestrova.rightPanel." and the tab's suffix.
    static FocusTargetID focusTargetID(WorkspacePanelTab tab);

    KestrovaWorkspacePanelHost(KestrovaWorkspacePanelModel* model, WorkspacePanelTab selectedPanel,
                               FocusRegistry* focusRegistry, std::optional<KestrovaWorkspaceArea> workspaceArea,
                               WorkspacePanelTabBarPlacement tabBarPlacement, bool isFocused,
                               QWidget* parent = nullptr);
    ~KestrovaWorkspacePanelHost() override;

    WorkspacePanelTab selectedPanel() const { return m_selectedPanel; }
    // The panel shown now.
    QWidget* panel() const { return m_panel; }
    QAbstractButton* tabButton(WorkspacePanelTab tab) const;
    QWidget* tabBar() const;
    QWidget* footer() const;
    ShellGlassSurface* background() const { return m_background; }
    // The footer's text as drawn: the model's root summary, cut to one line.
    QString footerText() const;
    WorkspacePanelTabBarPlacement tabBarPlacement() const { return m_tabBarPlacement; }
    bool isFocused() const { return m_isFocused; }

    // The active area changed, or its panes did: a different terminal layout updates the roots.
    void setWorkspaceArea(std::optional<KestrovaWorkspaceArea> area);
    // Whether the application's focus is on the right panel; turning true focuses the shown panel.
    void setFocused(bool focused);
    // The application asked the right panel to take the keys again (they may have gone elsewhere):
    // the shown panel takes them, unless a widget of it holds them already.
    void takeKeys();
    // The tab buttons' action: shows the tab. The keys stay where they are; when the panel that goes
    // held them, they wait on the host and `keysLeftWithPanel` is emitted.
    void selectTab(WorkspacePanelTab tab);

Q_SIGNALS:
    // The panel that held the keys was replaced by another tab's: the keys are on the host, which
    // takes no typing, until the application gives them back to where they were before the panel.
    void keysLeftWithPanel();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    class TabBar;
    class Footer;

    void buildPanel();
    void requestSelectedPanelFocus();
    bool panelHoldsKeys() const;
    void syncTabButtons();

    QPointer<KestrovaWorkspacePanelModel> m_model;
    WorkspacePanelTab m_selectedPanel;
    // The window's registry, weakly: the window may release it before its views.
    std::weak_ptr<FocusRegistry*> m_focusRegistryReference;
    std::optional<KestrovaWorkspaceArea> m_workspaceArea;
    WorkspacePanelTabBarPlacement m_tabBarPlacement;
    bool m_isFocused;

    ShellGlassSurface* m_background = nullptr;
    TabBar* m_tabBar = nullptr;
    QWidget* m_column = nullptr;
    Footer* m_footer = nullptr;
    QPointer<QWidget> m_panel;
};

} // namespace kestrova
