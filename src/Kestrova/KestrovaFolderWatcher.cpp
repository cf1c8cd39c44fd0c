/*
 * Follows folders by two routes that meet in noteChanged: events from the kernel watcher, and
 * timer rounds that compare modification dates. setFolders shares the folders out between the
 * watched set and the two polling tables, and starts or stops the timers to match. noteChanged
 * gathers paths in m_pending and starts the debounce timer, whose timeout makes report emit them
 * as one sorted list. The date tables must outlive each setFolders call, since a change is found
 * only by comparing with the date stored earlier.
 */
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
    // One shot per burst: with 150 ms, changes at 0, 100 and 140 ms go out together at 150 ms, and
    // one at 160 ms starts a new wait that ends at 310 ms.
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(debounce);
    m_pollTimer.setInterval(pollInterval);
    connect(&m_watcher, &LocalPathWatcher::directoryChanged, this, &KestrovaFolderWatcher::noteChanged);
    connect(&m_debounce, &QTimer::timeout, this, &KestrovaFolderWatcher::report);
    connect(&m_pollTimer, &QTimer::timeout, this, [this] { poll(m_polled); });
    connect(&m_slowPollTimer, &QTimer::timeout, this, [this] { poll(m_slowPolled); });
}

void KestrovaFolderWatcher::setMaxWatches(int maxWatches)
{
    // A negative bound counts as 0, which leaves every folder to polling. Lowering the bound drops
    // no watch here, but addFolder compares with the new value at once.
    m_maxWatches = std::max(0, maxWatches);
}

void KestrovaFolderWatcher::setSlowPollInterval(std::optional<std::chrono::milliseconds> interval)
{
    m_slowPollInterval = interval;
    if (interval) {
        m_slowPollTimer.setInterval(*interval);
    }
}

void KestrovaFolderWatcher::setFolders(const QList<Folder>& folders)
{
    QSet<QString> watch;
    QSet<QString> pollOnly;
    QSet<QString> slowPollOnly;
    for (const Folder& folder : folders) {
        // The first mention of a path decides, except that a folder queued for the slow round can
        // still be moved up by a later mention marked as shown.
        if (watch.contains(folder.path) || pollOnly.contains(folder.path)) {
            continue;
        }
        if (watch.size() < m_maxWatches) {
            watch.insert(folder.path);
        } else if (folder.shown) {
            pollOnly.insert(folder.path);
            slowPollOnly.remove(folder.path);
        } else if (m_slowPollInterval) {
            slowPollOnly.insert(folder.path);
        }
    }

    // Old watches are given back before new ones are requested, so the two sets do not add up
    // against the limit.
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
    // Starts from the wanted set and takes out the refused paths, so that m_watched holds only
    // what the watcher accepted and a refused folder is tried again at the next call.
    m_watched = watch;
    for (const QString& path : refused) {
        m_watched.remove(path);
        pollOnly.insert(path);
    }

    for (const QString& path : std::as_const(pollOnly)) {
        slowPollOnly.remove(path);
    }

    // A folder keeps the date it was last seen with, also when it moves from one round to the other,
    // so a change made meanwhile is still noticed.
    const auto carriedOver = [this](const QSet<QString>& paths) {
        QHash<QString, QDateTime> dates;
        for (const QString& path : paths) {
            if (const auto known = m_polled.constFind(path); known != m_polled.constEnd()) {
                dates.insert(path, *known);
            } else if (const auto slow = m_slowPolled.constFind(path); slow != m_slowPolled.constEnd()) {
                dates.insert(path, *slow);
            } else {
                // A folder with no stored date starts from its present one, so only later changes
                // count.
                dates.insert(path, modificationDate(path));
            }
        }
        return dates;
    };
    // Both tables are built before either member is replaced, because carriedOver reads the two
    // old ones to find folders that switch rounds.
    QHash<QString, QDateTime> polled = carriedOver(pollOnly);
    QHash<QString, QDateTime> slowPolled = carriedOver(slowPollOnly);
    m_polled = std::move(polled);
    m_slowPolled = std::move(slowPolled);
    for (auto [timer, folders] : {std::pair{&m_pollTimer, &m_polled}, std::pair{&m_slowPollTimer, &m_slowPolled}}) {
        if (folders->isEmpty()) {
            timer->stop();
        } else if (!timer->isActive()) {
            // A running timer is left alone: restarting it at each call would let frequent calls
            // put the round off indefinitely.
            timer->start();
        }
    }
}

void KestrovaFolderWatcher::addFolder(const QString& path)
{
    // A folder on the fast round stays there until setFolders shares the folders out again.
    if (m_watched.contains(path) || m_polled.contains(path) || m_watched.size() >= m_maxWatches) {
        return;
    }
    if (m_watcher.addPath(path)) {
        m_watched.insert(path);
        // Removed only once the watch is in place, so a refused folder keeps its slow round.
        m_slowPolled.remove(path);
    }
}

QStringList KestrovaFolderWatcher::watchedFolders() const
{
    QStringList paths(m_watched.cbegin(), m_watched.cend());
    // QSet has no stable order, so the list is sorted to give the same result for the same
    // folders.
    paths.sort();
    return paths;
}

QStringList KestrovaFolderWatcher::polledFolders() const
{
    QStringList paths = m_polled.keys();
    paths.sort();
    return paths;
}

QStringList KestrovaFolderWatcher::slowPolledFolders() const
{
    QStringList paths = m_slowPolled.keys();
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

void KestrovaFolderWatcher::poll(QHash<QString, QDateTime>& folders)
{
    // Only values are written during the loop, and noteChanged merely queues the path. Listeners
    // run later from the debounce timer, so they cannot replace this table through setFolders
    // while it is being walked.
    for (auto it = folders.begin(); it != folders.end(); ++it) {
        const QDateTime now = modificationDate(it.key());
        // Any difference counts, also a date that moved backwards. Storing the new date first
        // keeps the same change from being noted again at the next round.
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
    // Emptied before the signal goes out, so a change noted while listeners run belongs to the
    // next report and is not wiped with this one.
    m_pending.clear();
    paths.sort();
    emit foldersChanged(paths);
}

} // namespace kestrova
