#include "TerminalInfrastructure/ShellEnvironment.h"

#include <QFileInfo>

#include <clocale>
#include <vector>

#include <locale.h>
#include <pwd.h>
#include <unistd.h>

namespace kestrova {

namespace {

QString loginShellFromPasswordDatabase()
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* result = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || !result
        || !result->pw_shell) {
        return {};
    }
    return QString::fromLocal8Bit(result->pw_shell);
}

bool localeIsLoadable(const char* name)
{
    locale_t locale = ::newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr)) {
        return false;
    }
    ::freelocale(locale);
    return true;
}

} // namespace

QString ShellEnvironment::shellPath(const QProcessEnvironment& application)
{
    const QString shell = application.value(QStringLiteral("SHELL"));
    if (!shell.isEmpty()) {
        return shell;
    }
    const QString loginShell = loginShellFromPasswordDatabase();
    if (!loginShell.isEmpty()) {
        return loginShell;
    }
    if (QFileInfo(QStringLiteral("/bin/zsh")).isExecutable()) {
        return QStringLiteral("/bin/zsh");
    }
    return QStringLiteral("/bin/sh");
}

QString ShellEnvironment::language()
{
    static const QString language = localeIsLoadable("en_US.UTF-8") ? QStringLiteral("en_US.UTF-8")
                                                                    : QStringLiteral("C.UTF-8");
    return language;
}

QStringList ShellEnvironment::defaultEntries(const QProcessEnvironment& application,
                                             const QString& language)
{
    QStringList entries {
        QStringLiteral("TERM=xterm-256color"),
        QStringLiteral("COLORTERM=truecolor"),
        QStringLiteral("LANG=") + language,
    };
    // USER twice, as the emulator's own list has it; the launch keeps one.
    static const char* const passedOn[] = {
        "LOGNAME", "USER", "DISPLAY", "LC_CTYPE", "USER", "HOME",
        "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "XDG_SESSION_TYPE", "DBUS_SESSION_BUS_ADDRESS",
        "XAUTHORITY", "SSH_AUTH_SOCK",
    };
    for (const char* name : passedOn) {
        const QString key = QString::fromLatin1(name);
        if (application.contains(key)) {
            entries.append(key + QLatin1Char('=') + application.value(key));
        }
    }
    return entries;
}

QStringList ShellEnvironment::applyOverrides(QStringList entries, const QMap<QString, QString>& overrides)
{
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it) {
        const QString prefix = it.key() + QLatin1Char('=');
        entries.removeIf([&](const QString& entry) { return entry.startsWith(prefix); });
        entries.append(prefix + it.value());
    }
    return entries;
}

QStringList ShellEnvironment::paneEntries(const QProcessEnvironment& application,
                                          const TerminalColorProfile& profile,
                                          const QMap<QString, QString>& additionalEnvironment)
{
    QStringList entries = defaultEntries(application);
    entries = applyOverrides(std::move(entries), profile.environment());
    return applyOverrides(std::move(entries), additionalEnvironment);
}

} // namespace kestrova
