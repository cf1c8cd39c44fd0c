#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

class QSocketNotifier;

namespace kestrova {

// Follows files and folders by their exact bytes through inotify. Paths come and go as text with
// escaped bytes (fileNameEncoding), so a name that is not UTF-8 is watched like any other; a watcher
// that takes its paths as plain text would encode them back as UTF-8 and watch another name or none.
//
// A file reports changes of its content or attributes and its removal or renaming; a folder reports
// entries created, deleted or renamed in it, attribute changes, and its own removal. A path whose
// inode goes away is no longer watched, and is reported once more as changed.
//
// Main thread only.
class LocalPathWatcher : public QObject {
    Q_OBJECT
public:
    explicit LocalPathWatcher(QObject* parent = nullptr);
    ~LocalPathWatcher() override;

    // False when the path is watched already, does not exist or the kernel refuses the watch.
    bool addPath(const QString& path);
    // The paths refused.
    QStringList addPaths(const QStringList& paths);
    bool removePath(const QString& path);
    void removePaths(const QStringList& paths);

    QStringList files() const;
    QStringList directories() const;

signals:
    void fileChanged(const QString& path);
    void directoryChanged(const QString& path);

private:
    struct Watch {
        int descriptor = -1;
        bool isDirectory = false;
    };

    void readEvents();
    void forget(int descriptor);

    int m_inotify = -1;
    QSocketNotifier* m_notifier = nullptr;
    QHash<QString, Watch> m_paths;
    QMultiHash<int, QString> m_pathsOfDescriptor;
};

} // namespace kestrova
