#pragma once

#include <QPointer>
#include <QScrollArea>

#include <functional>

class QHBoxLayout;

namespace kestrova {

class TerminalTabButton;
class TerminalWorkspace;

// The tab strip of a terminal panel: one `TerminalTabButton` per tab of the workspace, in list
// order, 4 apart, in a horizontal scroll view without scroll bars, aligned to the leading edge. A
// tab is marked active when its id equals the workspace's active id. Buttons are kept by tab id
// across refreshes, so a tab keeps its hover state. It redraws when the workspace changes.
class TerminalTabStrip : public QScrollArea {
    Q_OBJECT

public:
    static constexpr int spacing = 4;

    TerminalTabStrip(TerminalWorkspace* workspace, std::function<void(const QString&)> onFocusTab,
                     std::function<void(const QString&)> onCloseTab, QWidget* parent = nullptr);

    void setCallbacks(std::function<void(const QString&)> onFocusTab, std::function<void(const QString&)> onCloseTab);

    // The tab buttons in strip order.
    QList<TerminalTabButton*> tabButtons() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    void refresh();

    QPointer<TerminalWorkspace> m_workspace;
    std::function<void(const QString&)> m_onFocusTab;
    std::function<void(const QString&)> m_onCloseTab;
    QWidget* m_row;
    QHBoxLayout* m_rowLayout;
};

} // namespace kestrova
