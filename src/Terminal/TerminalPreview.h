#pragma once

#include <QWidget>

namespace kestrova {

class BottomTerminalPanelView;
class TerminalWorkspace;

// A harness for the bottom terminal panel: a panel 600 wide and `height` (360) high on the window
// colour, wired to a workspace of its own. New tabs open in the home directory, closing a tab
// ends its shell first, the hide button does nothing, and the end of a handle drag redraws every
// terminal session (the drag itself changes no height). It opens a tab when it comes on screen
// without an active one.
class TerminalPreview : public QWidget {
    Q_OBJECT

public:
    static constexpr int panelWidth = 600;

    explicit TerminalPreview(QWidget* parent = nullptr);

    TerminalWorkspace* workspace() const { return m_workspace; }
    double panelHeight() const { return m_height; }
    BottomTerminalPanelView* panel() const { return m_panel; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    TerminalWorkspace* m_workspace;
    double m_height = 360;
    BottomTerminalPanelView* m_panel;
};

} // namespace kestrova
