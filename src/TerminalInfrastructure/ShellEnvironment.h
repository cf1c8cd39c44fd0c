#pragma once

#include "TerminalDomain/TerminalColorProfile.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QMap>
#include <QString>

namespace kestrova {

// The environment a pane's shell starts with. Only a fixed set of the application's variables is
// passed on (PATH is not: the login shell builds its own); the list of entries then goes through
// ShellIntegration::launchConfiguration, which adds the integration's variables and sorts it.
//
// Variables are bytes, as the system holds them: a value need not be UTF-8 (a home folder whose
// name is not, say), and it reaches the shell exactly as the application got it.
class ShellEnvironment {
public:
    // Variables by name.
    using Variables = QMap<QByteArray, QByteArray>;

    // This process's environment, byte for byte; the first of a repeated name wins, as getenv has it.
    static Variables applicationVariables();

    // This user's home folder, the bytes of $HOME; "/" when it is unset or empty.
    static QByteArray homeDirectory();

    // The shell a pane runs, and why it is not the one named (empty when it is).
    struct ShellChoice {
        QByteArray path;
        QByteArray notice;
    };

    // The user's shell by its bytes: $SHELL, else the login shell in the password database, else
    // /bin/zsh when it can be run, else /bin/sh. A bare name ("bash") is looked up only in the
    // folders of the application's PATH that `trustedSearchPath` keeps (absolute folders no other
    // user could have put a program in), never in a relative one: the first program of that name on
    // the raw PATH may be another user's. None found there: the login shell from the password
    // database, else /bin/sh, with the reason in `notice`.
    static ShellChoice chooseShell(const Variables& application);
    static QByteArray shellPath(const Variables& application) { return chooseShell(application).path; }

    // "en_US.UTF-8" when this machine can load that locale, else "C.UTF-8", which every glibc has.
    static QString language();

    // The terminal's defaults, in this order: TERM=xterm-256color, COLORTERM=truecolor, LANG, then
    // those of LOGNAME, USER, DISPLAY, LC_CTYPE, USER, HOME and the desktop session's variables
    // (WAYLAND_DISPLAY, XDG_RUNTIME_DIR, XDG_SESSION_TYPE, DBUS_SESSION_BUS_ADDRESS, XAUTHORITY,
    // SSH_AUTH_SOCK) that the application's environment has.
    static QByteArrayList defaultEntries(const Variables& application, const QString& language);
    static QByteArrayList defaultEntries(const Variables& application)
    {
        return defaultEntries(application, language());
    }

    // For each pair in key order: drops the entries for exactly that key and appends KEY=value (as
    // UTF-8).
    static QByteArrayList applyOverrides(QByteArrayList entries, const QMap<QString, QString>& overrides);

    // A pane's entries: the defaults, then the profile's variables, then the pane's own.
    static QByteArrayList paneEntries(const Variables& application, const TerminalColorProfile& profile,
                                      const QMap<QString, QString>& additionalEnvironment);
};

} // namespace kestrova
