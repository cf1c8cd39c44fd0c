#pragma once

#include "Shell/ShellIcon.h"
#include "Terminal/TerminalContainerView.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

namespace kestrova {

class TerminalWorkspace;

// The empty state of a terminal panel: the "terminal" symbol, the title "Terminal" and the line
// "Abre una pestaña para iniciar una sesión.", centred, on a transparent background.
class TerminalEmptyStateView : public QWidget {
    Q_OBJECT

public:
    explicit TerminalEmptyStateView(QWidget* parent = nullptr);

    static QString title();
    static QString symbolName();
    static QString description();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<ShellTemplateImage> m_symbol;
};

// The content of a terminal panel: the terminal of the workspace's active tab (its shell's
// session found in the shared registry by the tab id, focused, in the dark profile, with no
// working-directory callback), or the empty state when no tab is active. A change of the active
// tab takes the old terminal down and builds one for the new tab; the old tab's shell runs on.
class TerminalPanelContent : public QWidget {
    Q_OBJECT

public:
    explicit TerminalPanelContent(TerminalWorkspace* workspace, int leadingPadding, QWidget* parent = nullptr);

    // The terminal shown, or none while the empty state shows.
    TerminalContainerView* terminalView() const { return m_terminal; }
    const std::optional<QString>& shownTabID() const { return m_shownTabID; }
    TerminalEmptyStateView* emptyState() const { return m_emptyState; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void placeChildren();

    QPointer<TerminalWorkspace> m_workspace;
    int m_leadingPadding;
    std::optional<QString> m_shownTabID;
    QPointer<TerminalContainerView> m_terminal;
    TerminalEmptyStateView* m_emptyState;
};

} // namespace kestrova
