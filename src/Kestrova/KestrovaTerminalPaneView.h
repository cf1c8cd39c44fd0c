#pragma once

#include "Kestrova/KestrovaFocusCoordinator.h"
#include "Shell/ShellTheme.h"
#include "TerminalDomain/TerminalPane.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>

namespace kestrova {

class ShellGlassSurface;

// What a pane shows inside its frame: the terminal view of the pane's shell session, built for the
// pane with a function that reports the directories the shell moves to. The session behind it
// outlives the view, so building it again re-attaches the same shell.
using KestrovaTerminalPaneContentFactory =
    std::function<QWidget*(const TerminalPane& pane, bool isFocused, ShellColorScheme colorScheme,
                           std::function<void(const QUrl&)> onWorkingDirectoryChange)>;

// How the window reaches the terminal sessions behind its panes.
struct KestrovaTerminalPaneHosting {
    // Builds a pane's terminal view; none leaves the pane's frame empty.
    KestrovaTerminalPaneContentFactory makeContent;
    // Gives the pane's terminal the keyboard focus (shortly after, once it can take it); without it
    // the pane's view takes the focus itself.
    std::function<void(const TerminalPaneID&)> focusSession;
    // Asks every terminal to draw again after the arrangement around them changed.
    std::function<void()> redrawAllSessions;
    // Tells a pane's terminal view whether its pane holds the focus, so that one that no longer does
    // never takes the keys back (when resized or started later); none leaves the view as it was built.
    std::function<void(QWidget* content, bool isFocused)> setContentFocused;
    // Drops a focus request of the pane's terminal that has not come due yet: the focus model asked
    // for something else meanwhile (a title field, a panel), which keeps the keys.
    std::function<void(const TerminalPaneID&)> cancelFocusSession;
};

// One terminal pane of the surface: the pane's terminal view inset on a terminal-toned surface.
// A click anywhere in it reports focus; when the focus model asks for this pane, its terminal view
// takes the keyboard focus. It changes no state itself.
class KestrovaTerminalPaneView : public QWidget {
    Q_OBJECT

public:
    static constexpr int leadingInset = 10;
    static constexpr int verticalInset = 8;

    KestrovaTerminalPaneView(TerminalPane pane, bool isFocused, KestrovaFocusCoordinator* focusCoordinator,
                             std::function<void()> onFocus,
                             std::function<void(const TerminalPaneID&, const QUrl&)> onWorkingDirectoryChange,
                             KestrovaTerminalPaneHosting hosting, QWidget* parent = nullptr);

    const TerminalPane& pane() const { return m_pane; }
    bool isFocused() const { return m_isFocused; }
    // Updates the pane's values (same id) without building its terminal view again.
    void setPane(const TerminalPane& pane, bool isFocused);
    QWidget* content() const { return m_content; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void requestedTargetChanged();
    void buildContent();

    TerminalPane m_pane;
    bool m_isFocused;
    QPointer<KestrovaFocusCoordinator> m_focusCoordinator;
    std::function<void()> m_onFocus;
    std::function<void(const TerminalPaneID&, const QUrl&)> m_onWorkingDirectoryChange;
    KestrovaTerminalPaneHosting m_hosting;
    ShellGlassSurface* m_background = nullptr;
    QPointer<QWidget> m_content;
    ShellColorScheme m_builtScheme = ShellColorScheme::light;
};

} // namespace kestrova
