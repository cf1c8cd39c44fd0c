#include "Kestrova/KestrovaFolderWatcher.h"

#include "FileSystemInfrastructure/LocalPathAccess.h"

#include <algorithm>

namespace kestrova {

namespace {

QDateTime modificationDate(const QString& path)
{
    // Read fresh each time, by the exact bytes.
    return localpathaccess::modificationTime(LocalFilePath::fromText(path));
}

} // namespace

KestrovaFolderWatcher::KestrovaFolderWatcher(QObject* parent, int maxWatches, std::chrono::milliseconds debounce,
                                             std::chrono::milliseconds pollInterval)
    : QObject(parent), m_maxWatches(std::max(0, maxWatches))
{
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(debounce);
    m_pollTimer.setInterval(pollInterval);
    connect(&m_watcher, &LocalPathWatcher::directoryChanged, this, &KestrovaFolderWatcher::noteChanged);
    connect(&m_debounce, &QTimer::timeout, this, &KestrovaFolderWatcher::report);
    connect(&m_pollTimer, &QTimer::timeout, this, &KestrovaFolderWatcher::poll);
}

void KestrovaFolderWatcher::setFolders(const QList<Folder>& folders)
{
    QSet<QString> watch;
    QSet<QString> pollOnly;
    for (const Folder& folder : folders) {
        if (watch.contains(folder.path) || pollOnly.contains(folder.path)) {
            continue;
        }
        if (watch.size() < m_maxWatches) {
            watch.insert(folder.path);
        } else if (folder.shown) {
            pollOnly.insert(folder.path);
        }
    }

    QStringList removed;
    for (const QString& path : std::as_const(m_watched)) {
        if (!watch.contains(path)) {
            removed.append(path);
        }
    }
    if (!removed.isEmpty()) {
        m_watcher.removePaths(removed);
    }
    QStringList added;
    for (const QString& path : std::as_const(watch)) {
        if (!m_watched.contains(path)) {
            added.append(path);
        }
    }
    // A folder the kernel refuses (gone already, no permission, out of watches) is polled when shown.
    const QStringList refused = added.isEmpty() ? QStringList{} : m_watcher.addPaths(added);
    m_watched = watch;
    for (const QString& path : refused) {
        m_watched.remove(path);
        pollOnly.insert(path);
    }

    QHash<QString, QDateTime> polled;
    for (const QString& path : std::as_const(pollOnly)) {
        const auto known = m_polled.constFind(path);
        polled.insert(path, known != m_polled.constEnd() ? *known : modificationDate(path));
    }
    m_polled = std::move(polled);
    if (m_polled.isEmpty()) {
        m_pollTimer.stop();
    } else if (!m_pollTimer.isActive()) {
        m_pollTimer.start();
    }
}

void KestrovaFolderWatcher::addFolder(const QString& path)
{
    if (m_watched.contains(path) || m_polled.contains(path) || m_watched.size() >= m_maxWatches) {
        return;
    }
    if (m_watcher.addPath(path)) {
        m_watched.insert(path);
    }
}

QStringList KestrovaFolderWatcher::watchedFolders() const
{
    QStringList paths(m_watched.cbegin(), m_watched.cend());
    paths.sort();
    return paths;
}

QStringList KestrovaFolderWatcher::polledFolders() const
{
    QStringList paths = m_polled.keys();
    paths.sort();
    return paths;
}

void KestrovaFolderWatcher::noteChanged(const QString& path)
{
    // The kernel drops the watch of a folder that went away; a folder of that name made later is
    // watched afresh at the next setFolders.
    if (m_watched.contains(path) && !m_watcher.directories().contains(path)) {
        m_watched.remove(path);
    }
    m_pending.insert(path);
    // Not restarted by later events: a steady stream of changes is still reported.
    if (!m_debounce.isActive()) {
        m_debounce.start();
    }
}

void KestrovaFolderWatcher::poll()
{
    for (auto it = m_polled.begin(); it != m_polled.end(); ++it) {
        const QDateTime now = modificationDate(it.key());
        if (now != it.value()) {
            it.value() = now;
            noteChanged(it.key());
        }
    }
}

void KestrovaFolderWatcher::report()
{
    if (m_pending.isEmpty()) {
        return;
    }
    QStringList paths(m_pending.cbegin(), m_pending.cend());
    m_pending.clear();
    paths.sort();
    emit foldersChanged(paths);
}

} // namespace kestrova
