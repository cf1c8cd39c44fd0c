// What the file access knows of a file or folder renamed or moved through the workspace panel goes
// along to the new path: its records, the offers not answered yet, the texts kept for it, and the
// copies an interrupted save left beside it.

#include "EditorWorkbench/EditorWorkbenchFileAccess.h"

#include "EditorWorkbench/EditorWorkbenchAtomicFileWrite.h"
#include "EditorWorkbench/EditorWorkbenchEditablePaths.h"
#include "FileSystemDomain/LocalFilePath.h"

#include <QDir>
#include <QFile>

#include <utility>

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {

namespace {

QByteArray folderOf(const QByteArray& path)
{
    return path.left(path.lastIndexOf('/') + 1);
}

// The name the copy `copy` (one of a write of `from`) has once it follows the file to `to`; none
// for a copy of another file.
std::optional<QByteArray> copyNameAfterMove(const QByteArray& copy, const QByteArray& from, const QByteArray& to)
{
    const QByteArray fromPrefix = folderOf(from) + atomicfilewrite::temporaryPrefix(from);
    if (!copy.startsWith(fromPrefix) || copy.indexOf('/', fromPrefix.size()) >= 0) {
        return std::nullopt;
    }
    return folderOf(to) + atomicfilewrite::temporaryPrefix(to) + copy.mid(fromPrefix.size());
}

// The complete copies interrupted saves left beside a file renamed or moved on its own are named
// for its old name, by which a later launch would never look for them: they take the new name
// (a folder's move takes the copies in it along by itself). Only while nothing else has taken the
// old name, and never over anything; a copy that cannot follow (another file system) stays, and is
// offered under the old name as before.
void moveCompleteCopies(const QByteArray& from, const QByteArray& to)
{
    struct stat status {};
    if (::lstat(to.constData(), &status) != 0 || !S_ISREG(status.st_mode) || ::lstat(from.constData(), &status) == 0
        || errno != ENOENT) {
        return;
    }
    for (const atomicfilewrite::CompleteCopy& copy :
         atomicfilewrite::completeCopies(from, EditorWorkbenchFileAccess::kMaximumFileBytes)) {
        const std::optional<QByteArray> named = copyNameAfterMove(copy.path, from, to);
        if (!named) {
            continue;
        }
        if (::renameat2(AT_FDCWD, copy.path.constData(), AT_FDCWD, named->constData(), RENAME_NOREPLACE) != 0
            && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
            && ::link(copy.path.constData(), named->constData()) == 0) {
            ::unlink(copy.path.constData());
        }
    }
}

} // namespace

void EditorWorkbenchFileAccess::documentsMoved(const QUrl& from, const QUrl& to)
{
    const QString fromPath = QDir::cleanPath(localfilepath::toLocalText(from));
    const QString toPath = QDir::cleanPath(localfilepath::toLocalText(to));
    if (fromPath.isEmpty() || toPath.isEmpty()) {
        return;
    }
    // The texts kept for what moved go along, under the real paths they are kept by and the named ones.
    QHash<QByteArray, QByteArray> movedEntries;
    QList<std::pair<QByteArray, QByteArray>> movedPlaces;
    const QByteArray fromName = QFile::encodeName(fromPath);
    const QByteArray toName = QFile::encodeName(toPath);
    const qsizetype slash = fromName.lastIndexOf('/');
    if (const std::optional<QByteArray> fromFolder = slash > 0 ? editablepaths::realPath(fromName.left(slash)) : std::nullopt) {
        if (const std::optional<QByteArray> toReal = editablepaths::realPath(toName)) {
            movedPlaces.append({*fromFolder + fromName.mid(slash), *toReal});
        }
    }
    if (!movedPlaces.contains(std::pair{fromName, toName})) {
        movedPlaces.append({fromName, toName});
    }
    for (const auto& [placeFrom, placeTo] : std::as_const(movedPlaces)) {
        moveCompleteCopies(placeFrom, placeTo);
    }
    std::shared_ptr<const EditorWorkbenchRecoveryFolder> recovery;
    {
        QMutexLocker locker(&m_mutex);
        recovery = m_recovery;
    }
    for (const auto& [placeFrom, placeTo] : std::as_const(movedPlaces)) {
        for (const auto& [oldEntry, newEntry] : recovery ? recovery->move(placeFrom, placeTo)
                                                        : QList<std::pair<QByteArray, QByteArray>>()) {
            movedEntries.insert(oldEntry, newEntry);
        }
    }
    const auto movedPath = [&movedPlaces](QByteArray& path) {
        for (const auto& [placeFrom, placeTo] : std::as_const(movedPlaces)) {
            if (path == placeFrom || path.startsWith(placeFrom + '/')) {
                path = placeTo + path.mid(placeFrom.size());
                return;
            }
        }
    };
    // A copy beside the file that took its new name (by this notice or another area's).
    const auto followedTheFile = [&movedPlaces](QByteArray& copy) {
        for (const auto& [placeFrom, placeTo] : std::as_const(movedPlaces)) {
            struct stat status {};
            const std::optional<QByteArray> renamed = copyNameAfterMove(copy, placeFrom, placeTo);
            if (renamed && ::lstat(copy.constData(), &status) != 0 && ::lstat(renamed->constData(), &status) == 0) {
                copy = *renamed;
                return true;
            }
        }
        return false;
    };
    QMutexLocker locker(&m_mutex);
    QHash<QString, FileFormat> moved;
    for (auto entry = m_formats.begin(); entry != m_formats.end();) {
        if (entry.key() == fromPath || entry.key().startsWith(fromPath + QLatin1Char('/'))) {
            FileFormat format = entry.value();
            // The offers not answered yet name where their texts are now: entries moved, and copies
            // beside a file that went with its folder.
            for (Offer& offer : format.offers) {
                for (EditorWorkbenchRecoveryFolder::Entry& kept : offer.entries) {
                    if (const auto renamed = movedEntries.constFind(kept.name); renamed != movedEntries.cend()) {
                        kept.name = *renamed;
                        movedPath(kept.path);
                    }
                }
                for (QByteArray& copy : offer.copies) {
                    if (!followedTheFile(copy)) {
                        movedPath(copy);
                    }
                }
            }
            moved.insert(toPath + entry.key().mid(fromPath.size()), format);
            entry = m_formats.erase(entry);
        } else {
            ++entry;
        }
    }
    m_formats.insert(moved);
}

} // namespace kestrova
