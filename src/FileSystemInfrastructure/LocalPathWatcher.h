#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

class QTimer;

namespace kestrova {

class LocalPathWatchInstance;

// Follows files and folders by their exact bytes through inotify. Paths come and go as text with
// escaped bytes (fileNameEncoding), so a name that is not UTF-8 is watched like any other; a watcher
// that takes its paths as plain text would encode them back as UTF-8 and watch another name or none.
//
// A file reports changes of its content or attributes and its removal or renaming; a folder reports
// entries created, deleted or renamed in it, attribute changes, and its own removal. A path whose
// inode goes away is no longer watched, and is reported once more as changed.
//
// Every watcher of a thread shares one inotify instance: a user has few of them (128 by default)
// across all their programs, and each workspace area holds several watchers. When the kernel gives
// no instance, or refuses a watch (its limit on watches reached), the path is followed by a poll of
// its type, size, times and inode every `kPollIntervalMilliseconds` instead: changes are then seen
// late, but they are seen, and `isPolled` says which paths are followed so. A watcher polls at most
// `kPolledPathLimit` paths; past that a path is refused. A watch refused for any other reason (a
// folder that can be entered but not listed, a security module's no) refuses the path, unless the
// caller asks for `Refused::polled`: then any path whose status can be read is polled when it cannot
// be watched.
//
// Main thread only.
class LocalPathWatcher : public QObject {
    Q_OBJECT
public:
    static constexpr int kPollIntervalMilliseconds = 1000;
    static constexpr qsizetype kPolledPathLimit = 1000;

    // What becomes of a path the kernel will not watch for another reason than its limits.
    enum class Refused { refusedHere, polled };

    explicit LocalPathWatcher(QObject* parent = nullptr);
    ~LocalPathWatcher() override;

    // False when the path is watched already, does not exist, or can be neither watched nor polled.
    bool addPath(const QString& path, Refused refused = Refused::refusedHere);
    // The paths refused.
    QStringList addPaths(const QStringList& paths);
    bool removePath(const QString& path);
    void removePaths(const QStringList& paths);

    QStringList files() const;
    QStringList directories() const;
    // Whether the path is followed by the poll (its changes seen late), not by the kernel.
    bool isPolled(const QString& path) const { return m_polled.contains(path); }

    // While one lives on a thread, the kernel's watch of each path `errorFor` gives an error number
    // for (not 0) is refused with that number there, as the kernel would refuse it (a folder that
    // cannot be listed, the watch limit reached). For tests of what a watcher's owner does then.
    class Refusal {
    public:
        explicit Refusal(std::function<int(const QByteArray& path)> errorFor);
        ~Refusal();
        Refusal(const Refusal&) = delete;
        Refusal& operator=(const Refusal&) = delete;
    };

signals:
    void fileChanged(const QString& path);
    void directoryChanged(const QString& path);

private:
    friend class LocalPathWatchInstance;

    struct Watch {
        int descriptor = -1;
        bool isDirectory = false;
    };
    // What the poll compares: a path that leads to another inode, or to none, is no longer followed.
    struct PolledState {
        bool isDirectory = false;
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modifiedNanoseconds = 0;
        qint64 changedNanoseconds = 0;
        bool operator==(const PolledState&) const = default;
    };

    // The instance's events for one of this watcher's descriptors.
    void deliver(int descriptor, bool gone);
    void forget(int descriptor);
    void pollAll();
    void report(const QList<std::pair<QString, bool>>& reports);

    LocalPathWatchInstance* m_instance = nullptr;
    QHash<QString, Watch> m_paths;
    QMultiHash<int, QString> m_pathsOfDescriptor;
    QHash<QString, PolledState> m_polled;
    QTimer* m_pollTimer = nullptr;
};

} // namespace kestrova
