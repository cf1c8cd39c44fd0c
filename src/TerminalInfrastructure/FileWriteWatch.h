#pragma once

#include <QByteArray>
#include <QObject>

namespace kestrova {

// Tells when one file has been written: a writer closed it after writing, or another file was moved
// into its place. The kernel reports it (inotify on the file's folder, so the file need not exist
// yet and may be replaced); nothing runs between writes. A watch that cannot be set up, or that the
// kernel ends (the folder removed, say), is not watching: its owner looks at the file some other way.
//
// The watches of a thread share one inotify instance, and the watches of one folder one watch of it:
// the kernel allows a user only a few instances (fs.inotify.max_user_instances, 128 by default,
// counted over every program the user runs), while a window may hold hundreds of panes.
class FileWriteWatch : public QObject {
    Q_OBJECT

public:
    enum class Changes {
        // A write finished, or another file moved into its place.
        writes,
        // Those, and an entry made, removed or moved away at its name (a link made anew there, say).
        writesAndEntries,
        // An entry made, removed, or moved away or into place at its name, and no write: for a
        // folder or a link, which no one writes to.
        entries,
    };

    // `path`: the file's exact bytes, absolute.
    explicit FileWriteWatch(const QByteArray& path, QObject* parent = nullptr, Changes changes = Changes::writes);
    ~FileWriteWatch() override;

    bool isWatching() const { return m_folder >= 0; }

    // While one lives on a thread, the kernel is not asked for an instance there: every watch made
    // on the thread meanwhile is not watching, as when the user has no inotify instance left (the
    // watches made before keep watching). For tests of what a watch's owner does then.
    class Refusal {
    public:
        Refusal();
        ~Refusal();
        Refusal(const Refusal&) = delete;
        Refusal& operator=(const Refusal&) = delete;
    };

signals:
    // The file was written (once per turn of the event loop however many writes the kernel told of),
    // or the kernel dropped events and it may have been.
    void written();
    // The watch ended; no `written` follows.
    void ended();

private:
    friend class FileWriteNotices;

    void close();

    QByteArray m_name;
    // The kernel's events this watch is told of.
    quint32 m_events = 0;
    // The kernel's descriptor of the watched folder in the thread's instance; -1 when not watching.
    int m_folder = -1;
};

} // namespace kestrova
