#include "Kestrova/KestrovaStore.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

// How the index keeps up with files created, deleted and renamed after it was built, by whatever
// program: every folder the last run walked is watched (also those without an indexed file, where
// the next one may appear), and a change runs the indexing again. Past the bound on watches the
// deeper folders are polled on a slow round instead, so a change there arrives late but arrives. The run reads unchanged files'
// symbols from the indexer's cache, so only new and changed files are scanned.

namespace kestrova {

void KestrovaStore::followIndexedFolders(const WorkspaceIndexCollectionState& state)
{
    QSet<QString> folders;
    for (const WorkspaceIndexSnapshot& snapshot : state.snapshot.snapshots) {
        const QString& root = snapshot.workspace.rootPath;
        folders.insert(root);
        for (const QString& folder : snapshot.folders) {
            folders.insert(folder);
        }
        for (const WorkspaceIndexedFile& file : snapshot.files) {
            // The file's folder and those above it, up to the root.
            QString folder = file.absolutePath.left(file.absolutePath.lastIndexOf(QLatin1Char('/')));
            while (folder.size() > root.size() && !folders.contains(folder)) {
                folders.insert(folder);
                folder = folder.left(folder.lastIndexOf(QLatin1Char('/')));
            }
        }
    }
    QStringList ordered(folders.cbegin(), folders.cend());
    // Shallow folders first: they keep their watches when there are more folders than watches.
    std::sort(ordered.begin(), ordered.end(), [](const QString& a, const QString& b) {
        const qsizetype depthA = a.count(QLatin1Char('/'));
        const qsizetype depthB = b.count(QLatin1Char('/'));
        return depthA != depthB ? depthA < depthB : a < b;
    });
    QList<KestrovaFolderWatcher::Folder> watched;
    watched.reserve(ordered.size());
    for (const QString& folder : std::as_const(ordered)) {
        watched.append({folder, false});
    }
    const QStringList before = m_indexFolderWatcher->watchedFolders();
    m_indexFolderWatcher->setFolders(watched);

    // A folder made while the run walked it is watched only now: what was written into it between
    // the walk's read and the watch would never be reported. Such a folder was modified after the
    // run started, so one more run reads it (the slack covers the file system's coarser clock).
    const QSet<QString> watchedBefore(before.cbegin(), before.cend());
    const QDateTime startedWithSlack = m_indexRunStartedAt.addMSecs(-50);
    for (const QString& folder : m_indexFolderWatcher->watchedFolders()) {
        if (watchedBefore.contains(folder) || !m_indexRunStartedAt.isValid()) {
            continue;
        }
        QFileInfo info(folder);
        info.setCaching(false);
        if (info.lastModified() >= startedWithSlack) {
            if (!m_reindexTimer.isActive()) {
                m_reindexTimer.start();
            }
            break;
        }
    }
}

void KestrovaStore::reindexAfterFileChanges()
{
    if (m_indexingRootsSignature.isEmpty()) {
        return;
    }
    // A run in progress finishes first; the changes are looked at after it.
    if (m_indexingState.isIndexing()) {
        m_reindexTimer.start();
        return;
    }
    logPerformanceEvent(QStringLiteral("index.files-changed"), std::nullopt,
                        QStringLiteral("signature=%1").arg(m_indexingRootsSignature));
    // The same roots, read again (the coordinator would otherwise keep the snapshots it shows).
    QSet<WorkspaceID> roots;
    for (const WorkspaceDescriptor& root : indexingRoots()) {
        roots.insert(root.id);
    }
    m_indexingCoordinator->markChanged(roots);
    m_indexingRootsSignature.clear();
    scheduleIndexing(false);
}

} // namespace kestrova
