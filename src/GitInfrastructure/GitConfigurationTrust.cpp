#include "GitInfrastructure/GitConfigurationTrust.h"

#include "FileSystemDomain/FileNameEncoding.h"
#include "ProcessInfrastructure/PathTrust.h"

#include <QList>
#include <QSet>

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace kestrova {

namespace {

QByteArray folderOf(const QByteArray& file)
{
    const qsizetype slash = file.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : file.left(slash);
}

// A path an include names, as git reads it: "~/" and "~user/" from the home folders, a relative one
// from the folder of the file that names it. Nothing where git would read no file.
std::optional<QByteArray> includedPath(const QByteArray& value, const std::optional<QByteArray>& namedIn)
{
    if (value.isEmpty()) {
        return std::nullopt;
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
    // git names no file for a relative include outside a file (on the command line).
    if (!namedIn) {
        return std::nullopt;
    }
    return folderOf(*namedIn) + '/' + value;
}

bool isInclude(const QByteArray& key)
{
    return key == "include.path" || (key.startsWith("includeif.") && key.endsWith(".path"));
}

} // namespace

std::optional<QString> untrustedConfigurationBecause(const QByteArray& listing, const QString& folder)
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
        if (const std::optional<QByteArray> included = includedPath(entry.mid(lineFeed + 1), file)) {
            add(*included);
        }
    }
    for (const QByteArray& file : std::as_const(files)) {
        if (const std::optional<std::string> why = untrustedPathBecause(file.toStdString())) {
            return fileNameEncoding::displayText(QByteArray::fromStdString(*why));
        }
    }
    return std::nullopt;
}

} // namespace kestrova
