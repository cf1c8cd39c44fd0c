#pragma once

#include <QByteArray>
#include <QObject>

#include <memory>

class QSocketNotifier;

namespace kestrova {

// Tells when one file has been written: a writer closed it after writing, or another file was moved
// into its place. The kernel reports it (inotify on the file's folder, so the file need not exist
// yet and may be replaced); nothing runs between writes. A watch that cannot be set up, or that the
// kernel ends (the folder removed, say), is not watching: its owner looks at the file some other way.
class FileWriteWatch : public QObject {
    Q_OBJECT

public:
    // `path`: the file's exact bytes, absolute.
    explicit FileWriteWatch(const QByteArray& path, QObject* parent = nullptr);
    ~FileWriteWatch() override;

    bool isWatching() const { return m_fd >= 0; }

signals:
    // The file was written (once per turn of the event loop however many writes the kernel told of),
    // or the kernel dropped events and it may have been.
    void written();
    // The watch ended; no `written` follows.
    void ended();

private:
    void readEvents();
    void close();

    QByteArray m_name;
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace kestrova
