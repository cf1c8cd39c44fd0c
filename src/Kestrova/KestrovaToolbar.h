#pragma once

#include <QWidget>

#include <functional>

class QMenu;

namespace kestrova {

class DirectUpdateToolbarButton;
class ShellChromeButton;
class ShellChromeMenuButton;
class ShellTitlebarOverlay;

// The row of controls across the top of the main window, beside the window buttons: the window's
// menu button, the tabs panel toggle, Back and Forward on the leading side; the update button, Search (the command palette) and
// the workspace panel toggle on the trailing side. A pure view: it shows four flags and runs the actions it is given.
class KestrovaToolbar : public QWidget {
    Q_OBJECT

public:
    static constexpr int height = 44;
    // How strongly the divider between the panel toggle and the history buttons is drawn, as a
    // share of a divider's colour.
    static constexpr double dividerOpacity = 0.45;

    struct Flags {
        bool isLeftPanelVisible = false;
        bool isRightPanelVisible = false;
        bool canGoBack = false;
        bool canGoForward = false;
        bool operator==(const Flags&) const = default;
    };

    struct Actions {
        std::function<void()> onToggleLeftPanel;
        std::function<void()> onToggleRightPanel;
        std::function<void()> onBack;
        std::function<void()> onForward;
        std::function<void()> onSearch;
    };

    KestrovaToolbar(Flags flags, Actions actions, QWidget* parent = nullptr);

    const Flags& flags() const { return m_flags; }
    void setFlags(const Flags& flags);

    ShellTitlebarOverlay* overlay() const { return m_overlay; }
    // Opens the window's menu (the "Terminal" menu's items, then the window's own); its items are
    // given by `setMenuContent`.
    ShellChromeMenuButton* menuButton() const { return m_menuButton; }
    void setMenuContent(std::function<void(QMenu*)> content);
    ShellChromeButton* leftPanelToggle() const { return m_leftToggle; }
    ShellChromeButton* backButton() const { return m_back; }
    ShellChromeButton* forwardButton() const { return m_forward; }
    DirectUpdateToolbarButton* updateButton() const { return m_update; }
    ShellChromeButton* searchButton() const { return m_search; }
    ShellChromeButton* rightPanelToggle() const { return m_rightToggle; }
    QWidget* leadingGroup() const { return m_leading; }
    QWidget* trailingGroup() const { return m_trailing; }

private:
    void apply();

    Flags m_flags;
    Actions m_actions;
    ShellTitlebarOverlay* m_overlay = nullptr;
    QWidget* m_leading = nullptr;
    QWidget* m_trailing = nullptr;
    ShellChromeMenuButton* m_menuButton = nullptr;
    ShellChromeButton* m_leftToggle = nullptr;
    ShellChromeButton* m_back = nullptr;
    ShellChromeButton* m_forward = nullptr;
    DirectUpdateToolbarButton* m_update = nullptr;
    ShellChromeButton* m_search = nullptr;
    ShellChromeButton* m_rightToggle = nullptr;
};

} // namespace kestrova
