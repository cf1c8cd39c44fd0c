#pragma once

#include "Terminal/TerminalPTYSession.h"

#include <QMap>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class QWidget;

namespace kestrova {

class TerminalContainerView;

// What a terminal pane shows: a description of the pane's terminal that a parent view turns into a
// widget with `make` and brings up to date with `update` whenever the pane's values change. The
// widget hosts the pane's long-lived session (found in the shared registry by `id`, or given
// directly), starts its shell once the widget is in a window with a non-empty size, and gives the
// terminal the keyboard focus when the pane becomes focused. Building a new widget for the same
// pane moves the same terminal, with the same shell, into it.
struct TerminalPTYView {
    // What a widget remembers across updates.
    struct Coordinator {
        bool previousFocus = false; // the `isFocused` of the last update
    };

    std::shared_ptr<TerminalPTYSession> providedSession; // when set, the registry is not consulted
    std::optional<QString> id;                           // the pane identifier, the registry's key
    QString title;
    QUrl cwdURL;                                         // the working directory of a new session
    QMap<QString, QString> environment;                  // extra variables for a shell not started yet
    TerminalPTYSession::WorkingDirectoryCallback onWorkingDirectoryChange;
    bool isFocused = false;
    TerminalColorProfile colorProfile;

    static TerminalPTYView forSession(std::shared_ptr<TerminalPTYSession> session, bool isFocused,
                                      const TerminalColorProfile& colorProfile);
    static TerminalPTYView forPane(const QString& id, const QString& title, const QUrl& cwdURL,
                                   const QMap<QString, QString>& environment,
                                   TerminalPTYSession::WorkingDirectoryCallback onWorkingDirectoryChange,
                                   bool isFocused, const TerminalColorProfile& colorProfile);

    // The provided session, else the shared registry's session of `id` (made on first use). None
    // when there is neither: the widget then shows nothing.
    std::shared_ptr<TerminalPTYSession> resolveSession() const;

    // A new widget for this description.
    TerminalContainerView* make(QWidget* parent = nullptr) const;
    // Brings a widget made by `make` up to date (any other widget just gets the terminal view).
    void update(QWidget* view) const;

    // Puts the session's terminal view into `host`, filling it; every other child widget of the
    // host is taken out (another session's view is only detached, anything else deleted).
    static void attachTerminalView(QWidget* host, TerminalPTYSession& session);
};

} // namespace kestrova
