#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

namespace kestrova {

class ChromeIconButton;
class TerminalPanelContent;
class TerminalResizeHandle;
class TerminalTabStrip;
class TerminalWorkspace;

// The bottom terminal panel, `height` high: a drag handle on top, a 34-high header with the tab
// strip, a new-tab button ("Nueva terminal") and a hide button ("Ocultar terminal"), and below the
// active tab's terminal, 8 in from the leading edge, or the empty state. The header is the window
// colour in full screen, else transparent. It never changes the workspace nor its own height: the
// owner gets every intention through the callbacks (the handle's drag included) and passes a new
// height in. When it comes on screen with no active tab, it asks for one through `onCreateTab`.
class BottomTerminalPanelView : public QWidget {
    Q_OBJECT

public:
    static constexpr int headerHeight = 34;
    static constexpr int headerPadding = 6;
    static constexpr int headerSpacing = 8;
    static constexpr int contentLeadingPadding = 8;

    BottomTerminalPanelView(TerminalWorkspace* workspace, bool isFullScreen, double height,
                            std::function<void()> onResizeBegan, std::function<void(double)> onResizeChanged,
                            std::function<void()> onResizeEnded, std::function<void()> onCreateTab,
                            std::function<void(const QString&)> onFocusTab,
                            std::function<void(const QString&)> onCloseTab, std::function<void()> onTogglePanel,
                            QWidget* parent = nullptr);

    TerminalWorkspace* workspace() const { return m_workspace; }
    bool isFullScreen() const { return m_isFullScreen; }
    void setFullScreen(bool isFullScreen);
    double panelHeight() const { return m_height; }
    // Shows the panel at this height (the owner's value; the panel never changes it).
    void setPanelHeight(double height);

    TerminalResizeHandle* resizeHandle() const { return m_handle; }
    QWidget* header() const { return m_header; }
    TerminalTabStrip* tabStrip() const { return m_tabStrip; }
    ChromeIconButton* newTabButton() const { return m_newTabButton; }
    ChromeIconButton* hideButton() const { return m_hideButton; }
    TerminalPanelContent* content() const { return m_content; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPointer<TerminalWorkspace> m_workspace;
    bool m_isFullScreen;
    double m_height;
    std::function<void()> m_onCreateTab;
    TerminalResizeHandle* m_handle;
    QWidget* m_header;
    TerminalTabStrip* m_tabStrip;
    ChromeIconButton* m_newTabButton;
    ChromeIconButton* m_hideButton;
    TerminalPanelContent* m_content;
};

} // namespace kestrova
