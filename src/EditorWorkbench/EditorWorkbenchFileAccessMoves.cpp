// What the file access knows of a file or folder renamed or moved through the workspace panel goes
// along to the new path: its records, the offers not answered yet, and the texts kept for it.

#include "EditorWorkbench/EditorWorkbenchFileAccess.h"

#include "EditorWorkbench/EditorWorkbenchEditablePaths.h"
#include "FileSystemDomain/LocalFilePath.h"

#include <QDir>
#include <QFile>

#include <utility>

namespace kestrova {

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
                    movedPath(copy);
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
