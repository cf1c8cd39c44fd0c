#include "GitInfrastructure/GitConfigurationTrust.h"

#include "FileSystemDomain/FileNameEncoding.h"
#include "ProcessInfrastructure/PathTrust.h"

#include <QList>
#include <QSet>

#include <cerrno>
#include <cstdlib>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <vector>

namespace kestrova {

namespace {

const QByteArray kGitPrefixOpening = QByteArrayLiteral("%(prefix)/");

QByteArray folderOf(const QByteArray& file)
{
    const qsizetype slash = file.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : file.left(slash);
}

// The file an include names, as git reads it: "%(prefix)/" from git's own installation prefix, "~/"
// from HOME, "~user/" from that user's home folder, a relative one from the folder of the file that
// names it. Nothing when that file cannot be known for certain (git itself then refuses the value).
std::optional<QByteArray> includedPath(const QByteArray& value, const std::optional<QByteArray>& namedIn,
                                       const std::optional<QByteArray>& gitPrefix)
{
    if (value.startsWith(kGitPrefixOpening)) {
        if (!gitPrefix) {
            return std::nullopt;
        }
        return *gitPrefix + value.mid(kGitPrefixOpening.size());
    }
    if (value.startsWith('~')) {
        const qsizetype slash = value.indexOf('/');
        const QByteArray user = value.mid(1, slash < 0 ? -1 : slash - 1);
        QByteArray home;
        if (user.isEmpty()) {
            home = qgetenv("HOME");
        } else {
            std::vector<char> buffer(16384);
            struct passwd entry {};
            struct passwd* found = nullptr;
            if (::getpwnam_r(user.constData(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
                home = entry.pw_dir;
            }
        }
        if (home.isEmpty()) {
            return std::nullopt;
        }
        return slash < 0 ? home : home + value.mid(slash);
    }
    if (value.startsWith('/')) {
        return value;
    }
    // A relative include outside a file (on the command line) names nothing git can read.
    if (value.isEmpty() || !namedIn) {
        return std::nullopt;
    }
    return folderOf(*namedIn) + '/' + value;
}

// Why what lies at `file` could say one thing to the listing of the filters and another to the run
// after it, whoever writes it: a FIFO or a device answers whatever is behind it at each open, and a
// socket or a folder is no file git can read. Only looked at, never opened: an open of a FIFO waits
// for a writer. Nothing when it is a regular file or not there.
std::optional<QByteArray> notRegularBecause(const QByteArray& file)
{
    struct stat status {};
    if (::stat(file.constData(), &status) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? std::nullopt : std::optional(file + " cannot be examined");
    }
    if (S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    // Named where it lies, as a file judged for its owner is.
    char* real = ::realpath(file.constData(), nullptr);
    const QByteArray named = real != nullptr ? QByteArray(real) : file;
    std::free(real);
    return named + " is not a regular file";
}

// Whether `file` is "/dev/null" and that is the null device: empty at every open whatever anyone
// writes to it, and only root can put something else there ("include.path = /dev/null" switches an
// include off).
bool isTheNullDevice(const QByteArray& file)
{
    struct stat status {};
    return file == "/dev/null" && ::stat(file.constData(), &status) == 0 && S_ISCHR(status.st_mode)
        && ::major(status.st_rdev) == 1 && ::minor(status.st_rdev) == 3 && status.st_uid == 0;
}

bool isInclude(const QByteArray& key)
{
    return key == "include.path" || (key.startsWith("includeif.") && key.endsWith(".path"));
}

} // namespace

bool namesGitPrefix(const QByteArray& listing)
{
    return listing.contains('\n' + kGitPrefixOpening);
}

std::optional<QString> untrustedConfigurationBecause(const QByteArray& listing, const QString& folder,
                                                     const std::optional<QByteArray>& gitPrefix)
{
    // Entries "<origin>\0<key>\n<value>\0"; a file's origin is "file:<path>", relative to the folder
    // git ran in when git found it through a relative path.
    const QByteArray base = fileNameEncoding::encode(folder);
    QList<QByteArray> files;
    QSet<QByteArray> seen;
    const auto add = [&](const QByteArray& path) {
        if (!seen.contains(path)) {
            seen.insert(path);
            files.append(path);
        }
    };
    const QList<QByteArray> parts = listing.split('\0');
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QByteArray& origin = parts[i];
        std::optional<QByteArray> file;
        if (origin.startsWith("file:")) {
            QByteArray path = origin.mid(5);
            file = path.startsWith('/') ? path : base + '/' + path;
            add(*file);
        }
        const QByteArray& entry = parts[i + 1];
        const qsizetype lineFeed = entry.indexOf('\n');
        if (lineFeed < 0 || !isInclude(entry.left(lineFeed))) {
            continue;
        }
        const QByteArray value = entry.mid(lineFeed + 1);
        const std::optional<QByteArray> included = includedPath(value, file, gitPrefix);
        if (!included) {
            // Whatever git makes of it, this cannot tell which file that is, nor who may write it.
            return fileNameEncoding::displayText(file.value_or(origin)) + QStringLiteral(" includes ")
                + fileNameEncoding::displayText(value) + QStringLiteral(", a file that cannot be known for certain");
        }
        add(*included);
    }
    for (const QByteArray& file : std::as_const(files)) {
        if (isTheNullDevice(file)) {
            continue;
        }
        if (const std::optional<std::string> why = untrustedPathBecause(file.toStdString())) {
            return fileNameEncoding::displayText(QByteArray::fromStdString(*why));
        }
        // After its owners: a FIFO of another user's is named as theirs.
        if (const std::optional<QByteArray> why = notRegularBecause(file)) {
            return fileNameEncoding::displayText(*why);
        }
    }
    return std::nullopt;
}

} // namespace kestrova
