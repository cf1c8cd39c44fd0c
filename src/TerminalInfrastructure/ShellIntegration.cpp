#include "TerminalInfrastructure/ShellIntegration.h"

#include "TerminalInfrastructure/PrivateTemporaryDirectory.h"
#include "TerminalInfrastructure/TerminalInfrastructureError.h"

#include "FileSystemDomain/LocalFilePath.h"
#include "TerminalDomain/FileURL.h"

#include "FileSystemDomain/FileNameEncoding.h"

#include <QSysInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {

namespace {

// Percent-encoding of a directory for the OSC 7 report, with the shells' own builtins (no program
// starts before a prompt). The text is taken byte by byte in the C locale, so any byte, including
// line breaks and bytes that are not UTF-8, goes out as %XX; letters, digits and "/._~-" stay.
const char* const bashPercentEncode = R"SH(__tavik_percent_encode() {
  local LC_ALL=C
  local s="$1" c i
  __tavik_encoded=
  for (( i = 0; i < ${#s}; i++ )); do
    c=${s:i:1}
    case "$c" in
      [abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._~-]) __tavik_encoded+=$c ;;
      *) printf -v c '%%%02X' "'$c"; __tavik_encoded+=$c ;;
    esac
  done
}
)SH";

const char* const zshPercentEncode = R"SH(__tavik_percent_encode() {
  emulate -L zsh
  setopt no_multibyte
  local LC_ALL=C
  local s=$1 c
  local -i i
  __tavik_encoded=
  for (( i = 1; i <= $#s; i++ )); do
    c=$s[i]
    case $c in
      ([abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._~-]) __tavik_encoded+=$c ;;
      (*) __tavik_encoded+=%${(l:2::0:)$(( [##16] #c ))} ;;
    esac
  done
}
)SH";

// Shared by both shells: the hook that reports the directory, with the shell's variable for its
// host name in place of HOST_VARIABLE. It runs before every prompt, so what it does when nothing
// changed is kept to the least: no program starts, no file is written, and only the shells'
// keywords run ([[ ]], case, assignments: zsh wraps every command, builtins included, in
// several signal-mask system calls) besides the one printf that sends the report. The report is
// built once per directory (a directory made only of the characters the encoding leaves alone,
// listed one by one because ranges depend on the locale, is used as it is); the tracking file is
// rewritten only when the folder changed since this shell last wrote it, or the file is gone
// (truncating and rewriting a file costs milliseconds on some file systems, which flush it on
// close). Every variable is set before the first prompt, so a user's `set -u` finds none unset.
const char* const hook = R"SH(__tavik_emit_cwd() {
  if [[ $PWD != "$__tavik_reported_cwd" ]]; then
    case $PWD in
      *[!abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._~-]*)
        __tavik_percent_encode "$PWD" ;;
      *)
        __tavik_encoded=$PWD ;;
    esac
    __tavik_report=$'\e]7;file://'"${HOST_VARIABLE:-localhost}$__tavik_encoded"$'\a'
    __tavik_reported_cwd=$PWD
  fi
  if [[ -n ${TAVIK_TERMINAL_CWD_FILE-} && ( $PWD != "$__tavik_written_cwd" || ! -e $TAVIK_TERMINAL_CWD_FILE ) ]]; then
    printf '%s\n' "$PWD" >| "$TAVIK_TERMINAL_CWD_FILE" 2>/dev/null && __tavik_written_cwd=$PWD
  fi
  printf '%s' "$__tavik_report"
}
__tavik_reported_cwd=
__tavik_written_cwd=
__tavik_report=
__tavik_encoded=
)SH";

QByteArray hookFor(const char* hostVariable)
{
    QByteArray text(hook);
    text.replace("HOST_VARIABLE", hostVariable);
    return text;
}

// The tracking file is the shell's alone to write: its path stays a variable of the shell, taken
// out of the environment before any start-up file of the user's runs, so no program the shell
// starts is given it. (The pane still takes what the file says only where the shell really is.)
//
// zsh reads .zshenv from $ZDOTDIR, which points here. The user's own .zshenv is read from the
// user's folder, and may itself move that folder (the ~/.config/zsh layout); where it ends up is
// remembered for .zprofile, .zshrc and, through the restored ZDOTDIR, .zlogin.
const char* const zshEnv = R"SH(if [ -n "${TAVIK_TERMINAL_CWD_FILE-}" ]; then
  typeset +x TAVIK_TERMINAL_CWD_FILE
fi
__tavik_integration_dir="$ZDOTDIR"
ZDOTDIR="${TAVIK_ORIGINAL_ZDOTDIR:-$HOME}"
if [ -r "$ZDOTDIR/.zshenv" ]; then
  source "$ZDOTDIR/.zshenv"
fi
TAVIK_ORIGINAL_ZDOTDIR="${ZDOTDIR:-$HOME}"
ZDOTDIR="$__tavik_integration_dir"
unset __tavik_integration_dir)SH";

const char* const zshLogin = R"SH(if [ -n "$TAVIK_ORIGINAL_ZDOTDIR" ] && [ -r "$TAVIK_ORIGINAL_ZDOTDIR/.zprofile" ]; then
  source "$TAVIK_ORIGINAL_ZDOTDIR/.zprofile"
elif [ -r "$HOME/.zprofile" ]; then
  source "$HOME/.zprofile"
fi)SH";

// ZDOTDIR goes back to the user's folder before their .zshrc runs: what they derive from it (the
// history file, the completion dump) lands in their folder, zsh finds their .zlogin there, and
// programs started from the shell see the user's own value.
const char* const zshInteractiveHead = R"SH(if [ -n "$TAVIK_ORIGINAL_ZDOTDIR" ] && [ "$TAVIK_ORIGINAL_ZDOTDIR" != "$HOME" ]; then
  ZDOTDIR="$TAVIK_ORIGINAL_ZDOTDIR"
else
  unset ZDOTDIR
fi
if [ -n "$TAVIK_ORIGINAL_ZDOTDIR" ] && [ -r "$TAVIK_ORIGINAL_ZDOTDIR/.zshrc" ]; then
  source "$TAVIK_ORIGINAL_ZDOTDIR/.zshrc"
elif [ -r "$HOME/.zshrc" ]; then
  source "$HOME/.zshrc"
fi

)SH";

const char* const zshInteractiveTail = R"SH(
autoload -Uz add-zsh-hook 2>/dev/null
if whence add-zsh-hook >/dev/null 2>&1; then
  add-zsh-hook chpwd __tavik_emit_cwd
  add-zsh-hook precmd __tavik_emit_cwd
else
  chpwd_functions+=(__tavik_emit_cwd)
  precmd_functions+=(__tavik_emit_cwd)
fi
__tavik_emit_cwd)SH";

const char* const bashTail = R"SH(
case ";${PROMPT_COMMAND-};" in
  *";__tavik_emit_cwd;"*) ;;
  *) PROMPT_COMMAND="__tavik_emit_cwd${PROMPT_COMMAND:+;$PROMPT_COMMAND}" ;;
esac
__tavik_emit_cwd)SH";

// The whole file at `path` (exact bytes) opened with `openFlags`, when it is a regular file at most
// `limit` bytes long and did not grow while it was read; none otherwise. Opened without waiting:
// anything a program put at the name (a FIFO above all) is not waited on.
std::optional<QByteArray> readWholeFile(const QByteArray& path, qint64 limit, int openFlags)
{
    if (path.isEmpty()) {
        return std::nullopt;
    }
    const int descriptor = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | openFlags);
    if (descriptor < 0) {
        return std::nullopt;
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > limit) {
        ::close(descriptor);
        return std::nullopt;
    }
    // One byte more than the file holds shows whether it grew meanwhile.
    QByteArray bytes(qsizetype(status.st_size) + 1, Qt::Uninitialized);
    qsizetype length = 0;
    while (length < bytes.size()) {
        const ssize_t count = ::read(descriptor, bytes.data() + length, size_t(bytes.size() - length));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        length += count;
    }
    ::close(descriptor);
    if (length > status.st_size) {
        return std::nullopt;
    }
    bytes.truncate(length);
    return bytes;
}

// Whether the file at `path` holds exactly `bytes`.
bool fileHolds(const QByteArray& path, const QByteArray& bytes)
{
    const std::optional<QByteArray> existing = readWholeFile(path, bytes.size(), O_NOFOLLOW);
    return existing && *existing == bytes;
}

// Replaces the file at `path` (exact bytes) with `bytes`: written beside it, then renamed over it, so
// a shell starting meanwhile reads the old script or the new one, never half of one. A file that
// already holds them is left alone: every shell started (the first one twice, ahead of the window
// and by its pane) would otherwise write the same scripts again. Anything else at the name (a FIFO,
// a link, a folder, a file too long to be the script) is replaced the same way; a folder is swapped
// with the new file in one step, then removed when empty.
void writeTextFile(const QByteArray& path, const QByteArray& bytes)
{
    if (fileHolds(path, bytes)) {
        return;
    }
    const auto failure = [&path](int error) {
        return TerminalInfrastructureError(QStringLiteral("Cannot write %1: %2")
                                               .arg(fileNameEncoding::displayText(path),
                                                    QString::fromLocal8Bit(std::strerror(error))));
    };
    QByteArray temporary = path + ".XXXXXX";
    const int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0) {
        throw failure(errno);
    }
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(descriptor, bytes.constData() + written, size_t(bytes.size() - written));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            const int error = count < 0 ? errno : EIO;
            ::close(descriptor);
            ::unlink(temporary.constData());
            throw failure(error);
        }
        written += count;
    }
    if (::close(descriptor) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        throw failure(error);
    }
    if (::rename(temporary.constData(), path.constData()) != 0) {
        int error = errno;
#if defined(RENAME_EXCHANGE)
        if ((error == EISDIR || error == ENOTEMPTY || error == EEXIST)
            && ::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, path.constData(), RENAME_EXCHANGE) == 0) {
            // The folder is now at the temporary name.
            ::rmdir(temporary.constData());
            return;
        }
#endif
        error = errno;
        ::unlink(temporary.constData());
        throw failure(error);
    }
}

// The folder a file URL names, by its bytes, without trailing slashes ("/" stays).
QByteArray directoryBytes(const QUrl& directory)
{
    QByteArray path = LocalFilePath::fromFileURL(directory).value_or(LocalFilePath()).bytes();
    while (path.size() > 1 && path.endsWith('/')) {
        path.chop(1);
    }
    return path;
}

QByteArray appendComponent(const QByteArray& directory, const char* name)
{
    return directory.endsWith('/') ? directory + name : directory + '/' + name;
}

QByteArray shellFileName(const QByteArray& shellPath)
{
    QByteArray path = shellPath;
    while (path.size() > 1 && path.endsWith('/')) {
        path.chop(1);
    }
    const qsizetype slash = path.lastIndexOf('/');
    return (slash < 0 || path.size() == 1) ? path : path.mid(slash + 1);
}

// The integration folder's bytes, created when missing.
QByteArray integrationFolder()
{
    return PrivateTemporaryDirectory::subfolder(ShellIntegration::integrationFolderName);
}

// "//name/..." is a path here, the same folder as "/name/...": the URL never reads "name" as a host.
// The URL names the path's exact bytes, so a folder whose name is not UTF-8 is that folder.
QUrl standardizedFileURL(const LocalFilePath& path)
{
    return fileurl::standardized(path.fileURL());
}

// OSC 7 names the host the shell runs on. A report from a shell on another machine (over ssh, say)
// names a directory there, not here.
bool isThisHost(const QString& host)
{
    if (host.isEmpty() || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    return host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) == 0;
}

} // namespace

QString ShellIntegration::zshEnvScript()
{
    return QString::fromUtf8(zshEnv);
}

QString ShellIntegration::zshLoginScript()
{
    return QString::fromUtf8(zshLogin);
}

QString ShellIntegration::zshInteractiveScript()
{
    return QString::fromUtf8(zshInteractiveHead) + QString::fromUtf8(zshPercentEncode)
        + QString::fromUtf8(hookFor("HOST")) + QString::fromUtf8(zshInteractiveTail);
}

QString ShellIntegration::shellQuoted(const QString& text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QByteArray ShellIntegration::shellQuotedBytes(const QByteArray& bytes)
{
    QByteArray quoted = bytes;
    quoted.replace('\'', "'\\''");
    return '\'' + quoted + '\'';
}

// bash runs interactive but not as a login shell: a login bash never reads --rcfile. This script
// therefore does what a login start-up would do first: /etc/profile, then the first readable of
// ~/.bash_profile, ~/.bash_login and ~/.profile, and ~/.bashrc only when none of them is there.
// Before all of them the tracking file's path leaves the environment (see zshEnv).
// The home folder's bytes go into the script as they are: bash reads a script as bytes.
QByteArray ShellIntegration::bashScript(const QByteArray& homePath)
{
    QByteArray script;
    script += "export -n TAVIK_TERMINAL_CWD_FILE\n";
    script += "if [ -r /etc/profile ]; then\n  source /etc/profile\nfi\n";
    const char* const loginFiles[] = { ".bash_profile", ".bash_login", ".profile", ".bashrc" };
    bool first = true;
    for (const char* name : loginFiles) {
        const QByteArray path = shellQuotedBytes(appendComponent(homePath, name));
        script += (first ? "if [ -r " : "elif [ -r ") + path + " ]; then\n  source " + path + '\n';
        first = false;
    }
    script += "fi\n\n";
    script += QByteArray(bashPercentEncode) + hookFor("HOSTNAME") + bashTail;
    return script;
}

QUrl ShellIntegration::integrationDirectory()
{
    return LocalFilePath::fromBytes(integrationFolder() + '/').fileURL();
}

QUrl ShellIntegration::trackingFileURL(const QString& paneId)
{
    const QByteArray folder = PrivateTemporaryDirectory::ensurePrivateFolder(integrationFolder() + "/cwd");
    return LocalFilePath::fromBytes(folder + '/' + sanitizedFileName(paneId).toUtf8() + ".pwd").fileURL();
}

std::optional<QByteArray> ShellIntegration::readTrackingFile(const QByteArray& path)
{
    // A tracking file holds one path and a line feed; anything much longer is not ours to read. It is
    // opened without waiting, in case something else was put in its place.
    constexpr qint64 maximumTrackingFileBytes = 64 * 1024;
    return readWholeFile(path, maximumTrackingFileBytes, O_NONBLOCK);
}

QUrl ShellIntegration::writeZshFiles()
{
    const QByteArray folder = integrationFolder();
    writeTextFile(folder + "/.zshenv", zshEnvScript().toUtf8());
    writeTextFile(folder + "/.zprofile", zshLoginScript().toUtf8());
    writeTextFile(folder + "/.zshrc", zshInteractiveScript().toUtf8());
    return LocalFilePath::fromBytes(folder + '/').fileURL();
}

QUrl ShellIntegration::writeBashRC(const QUrl& homeDirectory)
{
    const QByteArray target = integrationFolder() + "/bashrc";
    writeTextFile(target, bashScript(directoryBytes(homeDirectory)));
    return LocalFilePath::fromBytes(target).fileURL();
}

ShellLaunchConfiguration ShellIntegration::launchConfiguration(const QByteArray& shellPath,
                                                               const QByteArrayList& environmentEntries,
                                                               const QUrl& homeDirectory,
                                                               const std::optional<QString>& paneId)
{
    const QByteArray name = shellFileName(shellPath);
    QMap<QByteArray, QByteArray> environment = environmentDictionary(environmentEntries);
    ShellLaunchConfiguration configuration;
    configuration.executable = shellPath;
    configuration.execName = '-' + name;

    // As a terminal names the shell it runs, for the programs that start "the user's shell" (an
    // editor's terminal or shell escape); a value the profile gives stays.
    if (!environment.contains("SHELL")) {
        environment.insert("SHELL", shellPath);
    }

    if (paneId) {
        try {
            environment.insert("TAVIK_TERMINAL_CWD_FILE", directoryBytes(trackingFileURL(*paneId)));
        } catch (const TerminalInfrastructureError&) {
            // No tracking file: the directory report still works.
        }
    }

    if (name == "zsh") {
        try {
            const QUrl folder = writeZshFiles();
            const QByteArray original = environment.value("ZDOTDIR", directoryBytes(homeDirectory));
            environment.insert("TAVIK_ORIGINAL_ZDOTDIR", original);
            environment.insert("ZDOTDIR", directoryBytes(folder));
        } catch (const TerminalInfrastructureError&) {
            // The shell starts as a plain login shell.
        }
    } else if (name == "bash") {
        try {
            const QUrl rcFile = writeBashRC(homeDirectory);
            configuration.arguments = { QByteArrayLiteral("--rcfile"), directoryBytes(rcFile),
                                        QByteArrayLiteral("-i") };
            configuration.execName = QByteArrayLiteral("bash");
        } catch (const TerminalInfrastructureError&) {
            // The shell starts as a plain login shell.
        }
    }

    configuration.environment = ShellIntegration::environmentEntries(environment);
    return configuration;
}

std::optional<QUrl> ShellIntegration::workingDirectoryURL(const std::optional<QString>& reported)
{
    if (!reported || reported->isEmpty()) {
        return std::nullopt;
    }
    const QUrl url(*reported);
    if (url.isValid() && url.scheme() == QLatin1String("file")) {
        if (!isThisHost(url.host())) {
            return std::nullopt;
        }
        // Rebuilt from the path's bytes, so the URL has the same form as any other made from a path
        // (the shell encodes characters such as "$" that a path URL keeps literal, and every byte
        // that is not UTF-8).
        // This host, named so that the URL keeps an authority and a path starting "//" stays a path.
        QUrl local = url;
        local.setHost(QStringLiteral("localhost"));
        const std::optional<LocalFilePath> path = LocalFilePath::fromFileURL(local);
        if (!path || !path->isAbsolute()) {
            return std::nullopt;
        }
        return standardizedFileURL(*path);
    }
    if (reported->startsWith(QLatin1Char('/'))) {
        return standardizedFileURL(LocalFilePath::fromText(*reported));
    }
    return std::nullopt;
}

QMap<QByteArray, QByteArray> ShellIntegration::environmentDictionary(const QByteArrayList& entries)
{
    QMap<QByteArray, QByteArray> environment;
    for (const QByteArray& entry : entries) {
        const qsizetype equals = entry.indexOf('=');
        if (equals < 0) {
            continue;
        }
        environment.insert(entry.left(equals), entry.mid(equals + 1));
    }
    return environment;
}

QByteArrayList ShellIntegration::environmentEntries(const QMap<QByteArray, QByteArray>& environment)
{
    // QMap orders byte arrays byte by byte, unsigned, which for UTF-8 keys is code point order.
    QByteArrayList entries;
    entries.reserve(environment.size());
    for (auto it = environment.cbegin(); it != environment.cend(); ++it) {
        entries.append(it.key() + '=' + it.value());
    }
    return entries;
}

QString ShellIntegration::sanitizedFileName(const QString& name)
{
    QString result;
    result.reserve(name.size());
    for (const char32_t codePoint : name.toUcs4()) {
        const bool kept = QChar::isLetterOrNumber(codePoint) || QChar::isMark(codePoint)
            || codePoint == U'-' || codePoint == U'_' || codePoint == U'.';
        if (kept) {
            result.append(QString::fromUcs4(&codePoint, 1));
        } else {
            result.append(QLatin1Char('_'));
        }
    }
    return result;
}

} // namespace kestrova
