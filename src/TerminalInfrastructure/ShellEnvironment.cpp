/*
 * Works out what a pane's shell is started with: the program, and its NAME=value entries.
 * applicationVariables() takes a snapshot of the process environment, which chooseShell() and
 * defaultEntries() read instead of the live one. The program comes from SHELL, else the password
 * database, else a fixed path, with a notice when a bare name could not be found. paneEntries()
 * builds the entries in layers, where a later layer replaces the names it shares with an earlier
 * one.
 */
#include "TerminalInfrastructure/ShellEnvironment.h"

#include "FileSystemDomain/LocalFilePath.h"
#include "ProcessInfrastructure/PathTrust.h"

#include <clocale>
#include <string>
#include <vector>

#include <locale.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace kestrova {

namespace {

QByteArray loginShellFromPasswordDatabase()
{
    // sysconf answers -1 when the system sets no limit, hence the size of our own.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* result = nullptr;
    // A user with no entry is not an error to getpwuid_r: it returns 0 and leaves `result` null,
    // so both are tested.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || !result
        || !result->pw_shell) {
        return {};
    }
    // pw_shell points into `buffer`, which ends with this call, so the text is copied out.
    return QByteArray(result->pw_shell);
}

bool localeIsLoadable(const char* name)
{
    // Loading the locale into an object of its own tests the name without changing the locale the
    // process runs in.
    locale_t locale = ::newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr)) {
        return false;
    }
    ::freelocale(locale);
    return true;
}

} // namespace

ShellEnvironment::Variables ShellEnvironment::applicationVariables()
{
    Variables variables;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const QByteArrayView text(*entry);
        const qsizetype equals = text.indexOf('=');
        // Skips an entry with no '=' (-1) and one with an empty name (0).
        if (equals <= 0) {
            continue;
        }
        const QByteArray name = text.first(equals).toByteArray();
        // When a name occurs twice the first entry counts, as it does for getenv.
        if (!variables.contains(name)) {
            variables.insert(name, text.sliced(equals + 1).toByteArray());
        }
    }
    return variables;
}

QByteArray ShellEnvironment::homeDirectory()
{
    return LocalFilePath::home().bytes();
}

namespace {

// The first program named `name` in the folders of `trusted` (a judged search path): a regular file
// this user may execute.
QByteArray firstProgramIn(const std::string& trusted, const QByteArray& name)
{
    for (const QByteArray& folder : QByteArray::fromStdString(trusted).split(':')) {
        // An empty entry in a search path means the current folder; it is passed over like any
        // relative one.
        if (!folder.startsWith('/')) {
            continue;
        }
        const QByteArray candidate = folder + '/' + name;
        struct stat status {};
        // The file type is tested too, since X_OK also succeeds on a folder that may be searched.
        // stat follows links, so a link to a program counts.
        if (::stat(candidate.constData(), &status) == 0 && S_ISREG(status.st_mode)
            && ::access(candidate.constData(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

} // namespace

ShellEnvironment::ShellChoice ShellEnvironment::chooseShell(const Variables& application)
{
    QByteArray notice;
    QByteArray shell = application.value("SHELL");
    if (shell.isEmpty()) {
        shell = loginShellFromPasswordDatabase();
    }
    // Only a bare name such as "fish" is searched for; a value with a slash skips this block and
    // is returned as it stands.
    if (!shell.isEmpty() && !shell.contains('/')) {
        const auto searchPath = application.constFind("PATH");
        std::vector<std::string> leftOut;
        const std::string trusted = trustedSearchPath(
            searchPath != application.cend() ? searchPath->toStdString() : std::string("/usr/local/bin:/usr/bin:/bin"),
            &leftOut);
        const QByteArray found = firstProgramIn(trusted, shell);
        if (!found.isEmpty()) {
            return {found, {}};
        }
        notice = "kestrova: no program \"" + shell + "\" (named by SHELL) in a folder of the search path "
                 "that only this user and the system can change";
        if (!leftOut.empty()) {
            QByteArrayList reasons;
            for (const std::string& reason : leftOut) {
                reasons.append(QByteArray::fromStdString(reason));
            }
            notice += " (left out: " + reasons.join("; ") + ')';
        }
        const QByteArray loginShell = loginShellFromPasswordDatabase();
        // The login shell is taken only when it is an absolute path that can be executed, so a
        // second bare name ends at /bin/sh and not in another search.
        shell = loginShell.startsWith('/') && ::access(loginShell.constData(), X_OK) == 0 ? loginShell
                                                                                          : QByteArrayLiteral("/bin/sh");
        notice += "; started " + shell + " instead.";
        return {shell, notice};
    }
    if (!shell.isEmpty()) {
        return {shell, {}};
    }
    // Reached only when neither SHELL nor the password database names a shell.
    if (::access("/bin/zsh", X_OK) == 0) {
        return {QByteArrayLiteral("/bin/zsh"), {}};
    }
    return {QByteArrayLiteral("/bin/sh"), {}};
}

QString ShellEnvironment::language()
{
    // The static is set on the first call, so the locale is tried once per process and later calls
    // give the same answer.
    static const QString language = localeIsLoadable("en_US.UTF-8") ? QStringLiteral("en_US.UTF-8")
                                                                    : QStringLiteral("C.UTF-8");
    return language;
}

QByteArrayList ShellEnvironment::defaultEntries(const Variables& application, const QString& language)
{
    QByteArrayList entries {
        QByteArrayLiteral("TERM=xterm-256color"),
        QByteArrayLiteral("COLORTERM=truecolor"),
        "LANG=" + language.toUtf8(),
    };
    // USER twice, as the emulator's own list has it; the launch keeps one.
    static const char* const passedOn[] = {
        "LOGNAME", "USER", "DISPLAY", "LC_CTYPE", "USER", "HOME",
        "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "XDG_SESSION_TYPE", "DBUS_SESSION_BUS_ADDRESS",
        "XAUTHORITY", "SSH_AUTH_SOCK",
    };
    // Variables not listed, PATH among them, are not copied. A listed one that is set but empty
    // still goes in, as "NAME=".
    for (const char* name : passedOn) {
        const auto value = application.constFind(QByteArray(name));
        if (value != application.cend()) {
            entries.append(QByteArray(name) + '=' + *value);
        }
    }
    return entries;
}

QByteArrayList ShellEnvironment::applyOverrides(QByteArrayList entries, const QMap<QString, QString>& overrides)
{
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it) {
        // The '=' belongs to the prefix so that only the whole name matches: an override of LANG
        // removes "LANG=C.UTF-8" but would leave a "LANGUAGE=" entry. Every match goes before the
        // new entry is added, so both USER entries give way to one. An empty value sets the
        // variable to nothing; it does not remove it.
        const QByteArray prefix = it.key().toUtf8() + '=';
        entries.removeIf([&](const QByteArray& entry) { return entry.startsWith(prefix); });
        entries.append(prefix + it.value().toUtf8());
    }
    return entries;
}

QByteArrayList ShellEnvironment::paneEntries(const Variables& application, const TerminalColorProfile& profile,
                                             const QMap<QString, QString>& additionalEnvironment)
{
    // The order decides who wins: with TERM in both maps, the profile's value replaces
    // xterm-256color and the additional environment's then replaces the profile's.
    QByteArrayList entries = defaultEntries(application);
    entries = applyOverrides(std::move(entries), profile.environment());
    return applyOverrides(std::move(entries), additionalEnvironment);
}

} // namespace kestrova
