#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

namespace kestrova {

class ChromeIconButton;
class TerminalPanelContent;
class TerminalTabStrip;
class TerminalWorkspace;

// A tabbed terminal panel that fills the room its owner gives it: a 44-high header with the tab
// strip and a new-tab button ("Nueva terminal"), a hairline under the header, the active tab's
// terminal (or the empty state) below, and a 1-wide line along its leading edge. The header is
// the window colour in full screen, else transparent. It never changes the workspace: every
// intention goes to its owner's callbacks. When it comes on screen with no active tab, it asks
// for one through `onCreateTab`. Nothing here calls `onTogglePanel`.
class TerminalPanelView : public QWidget {
    Q_OBJECT

public:
    static constexpr int headerHeight = 44;
    static constexpr int headerPadding = 10;
    static constexpr int headerSpacing = 8;

    TerminalPanelView(TerminalWorkspace* workspace, bool isFullScreen, std::function<void()> onCreateTab,
                      std::function<void(const QString&)> onFocusTab, std::function<void(const QString&)> onCloseTab,
                      std::function<void()> onTogglePanel, QWidget* parent = nullptr);

    TerminalWorkspace* workspace() const { return m_workspace; }
    bool isFullScreen() const { return m_isFullScreen; }
    void setFullScreen(bool isFullScreen);

    QWidget* header() const { return m_header; }
    TerminalTabStrip* tabStrip() const { return m_tabStrip; }
    ChromeIconButton* newTabButton() const { return m_newTabButton; }
    TerminalPanelContent* content() const { return m_content; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<TerminalWorkspace> m_workspace;
    bool m_isFullScreen;
    std::function<void()> m_onCreateTab;
    std::function<void()> m_onTogglePanel;
    QWidget* m_header;
    TerminalTabStrip* m_tabStrip;
    ChromeIconButton* m_newTabButton;
    TerminalPanelContent* m_content;
    QWidget* m_leadingLine;
};

} // namespace kestrova
