#include "Kestrova/KestrovaStore.h"

#include <QSet>

#include <algorithm>

// How the index keeps up with files created, deleted and renamed after it was built, by whatever
// program: the folders holding indexed files are watched, and a change runs the indexing again.

namespace kestrova {

void KestrovaStore::followIndexedFolders(const WorkspaceIndexCollectionState& state)
{
    QSet<QString> folders;
    for (const WorkspaceIndexSnapshot& snapshot : state.snapshot.snapshots) {
        const QString& root = snapshot.workspace.rootPath;
        folders.insert(root);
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
    m_indexFolderWatcher->setFolders(watched);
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
    // The same roots, read again.
    m_indexingRootsSignature.clear();
    scheduleIndexing(false);
}

} // namespace kestrova
