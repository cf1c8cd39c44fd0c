#pragma once

#include "FileSystemInfrastructure/LocalPathWatcher.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <optional>

namespace kestrova {

// Tells which of a set of folders changed on disk (an entry created, deleted, renamed or its
// attributes changed), whoever changed them. Folders are named as text with escaped bytes
// (fileNameEncoding) and followed by their exact bytes, so a name that is not UTF-8 is followed too.
// Up to `maxWatches` folders are watched by the kernel; past that bound the folders marked as shown
// are polled by their modification date every `pollInterval`, and the others are polled on a slower
// round when a slow-poll interval is set, or not followed at all. Changes are reported together, at
// most `debounce` after the first of a burst.
//
// Main thread only.
class KestrovaFolderWatcher : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultMaxWatches = 4000;
    static constexpr std::chrono::milliseconds kDefaultDebounce{150};
    static constexpr std::chrono::milliseconds kDefaultPollInterval{2000};
    static constexpr std::chrono::milliseconds kDefaultSlowPollInterval{10000};

    explicit KestrovaFolderWatcher(QObject* parent = nullptr, int maxWatches = kDefaultMaxWatches,
                                   std::chrono::milliseconds debounce = kDefaultDebounce,
                                   std::chrono::milliseconds pollInterval = kDefaultPollInterval);

    struct Folder {
        QString path;
        // Shown open: polled when it cannot be watched.
        bool shown = false;
    };
    // The folders to follow from now on, most important first (the bound keeps the first ones).
    void setFolders(const QList<Folder>& folders);
    // Starts watching one more folder at once, within the bound: a folder about to be read is watched
    // before it is read, so that no change falls between the two. The next setFolders decides on it.
    void addFolder(const QString& path);

    // The bound on kernel watches, applied from the next setFolders on.
    void setMaxWatches(int maxWatches);
    // With an interval, folders past the bound that are not shown are polled that often (one stat
    // each); without one (the default) they are not followed. Applied from the next setFolders on.
    void setSlowPollInterval(std::optional<std::chrono::milliseconds> interval);

    QStringList watchedFolders() const;
    QStringList polledFolders() const;
    QStringList slowPolledFolders() const;

signals:
    // The folders whose entries changed since the last report, each once.
    void foldersChanged(const QStringList& paths);

private:
    void noteChanged(const QString& path);
    void poll(QHash<QString, QDateTime>& folders);
    void report();

    LocalPathWatcher m_watcher;
    int m_maxWatches;
    QSet<QString> m_watched;
    QHash<QString, QDateTime> m_polled;
    QHash<QString, QDateTime> m_slowPolled;
    std::optional<std::chrono::milliseconds> m_slowPollInterval;
    QSet<QString> m_pending;
    QTimer m_debounce;
    QTimer m_pollTimer;
    QTimer m_slowPollTimer;
};

} // namespace kestrova
