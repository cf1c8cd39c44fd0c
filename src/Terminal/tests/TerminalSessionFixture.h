#pragma once

// Pane sessions over real bash shells, each in a folder of its own, and the helpers their tests share.

#include "Terminal/TerminalContainerView.h"
#include "Terminal/TerminalPTYRegistry.h"
#include "Terminal/TerminalPTYSession.h"
#include "Terminal/TerminalPTYView.h"
#include "TerminalEmulatorView/TerminalEmulatorView.h"

#include "TestSupport/ScopedEnvironmentVariable.h"
#include "TestSupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>

#include <cerrno>
#include <csignal>
#include <memory>

#include <sys/inotify.h>
#include <unistd.h>

namespace kestrova::terminal_session_tests {

using namespace std::chrono_literals;
using kestrova::testing::processEvents;
using kestrova::testing::ScopedEnvironmentVariable;
using kestrova::testing::waitUntil;

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

inline QString screenText(TerminalEmulatorView& view)
{
    QStringList lines;
    for (int row = 0; row < view.emulator().rows(); ++row) {
        lines.append(view.emulator().lineText(row));
    }
    return lines.join(QLatin1Char('\n'));
}

// Everything the terminal holds, scrollback included, with wrapped lines joined.
inline QString fullText(TerminalEmulatorView& view)
{
    const TerminalEmulator& emulator = view.emulator();
    return emulator.text({0, -emulator.scrollbackSize()}, {emulator.columns(), emulator.rows() - 1});
}

inline bool processIsGone(qint64 pid)
{
    return ::kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH;
}

// Counts focus-in events of a widget and notes when the first arrived.
struct FocusRecorder : QObject {
    int focusIns = 0;
    QElapsedTimer clock;
    qint64 firstFocusInMs = -1;

    FocusRecorder() { clock.start(); }

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn) {
            if (focusIns++ == 0) {
                firstFocusInMs = clock.elapsed();
            }
        }
        return false;
    }
};

// The session's reads of a pane's tracking file, as the kernel sees them: the session opens the file
// only to read it, and everything else here that opens it writes it. Watched through the file's
// folder, so a file removed and written again is still seen.
class TrackingFileReads {
public:
    explicit TrackingFileReads(const QString& trackingFile)
        : m_descriptor(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
        , m_name(QFile::encodeName(trackingFile.section(QLatin1Char('/'), -1)))
    {
        const QByteArray folder = QFile::encodeName(trackingFile.section(QLatin1Char('/'), 0, -2));
        m_watching = m_descriptor >= 0 && ::inotify_add_watch(m_descriptor, folder.constData(), IN_CLOSE) >= 0;
    }
    ~TrackingFileReads()
    {
        if (m_descriptor >= 0) {
            ::close(m_descriptor);
        }
    }
    TrackingFileReads(const TrackingFileReads&) = delete;
    TrackingFileReads& operator=(const TrackingFileReads&) = delete;

    // The session's reads of the file so far.
    int count()
    {
        take();
        return m_reads;
    }

    // Runs the application's events until the session has read the file since it was last written.
    bool waitForReadAfterLastWrite(std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        return m_watching && waitUntil([&] {
                   take();
                   return m_readSinceWrite;
               }, timeout);
    }

private:
    void take()
    {
        alignas(struct inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t length = ::read(m_descriptor, buffer, sizeof buffer);
            if (length <= 0) {
                return;
            }
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
                if (event->len > 0 && QByteArray(event->name) == m_name) {
                    if (event->mask & IN_CLOSE_WRITE) {
                        m_readSinceWrite = false;
                    } else if (event->mask & IN_CLOSE_NOWRITE) {
                        m_readSinceWrite = true;
                        ++m_reads;
                    }
                }
                at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
            }
        }
    }

    int m_descriptor = -1;
    QByteArray m_name;
    bool m_watching = false;
    bool m_readSinceWrite = false;
    int m_reads = 0;
};

// Every pane shell here is bash with a home folder of its own and a private runtime folder for the
// integration scripts and tracking files.
class TerminalSessionFixture : public ::testing::Test {
protected:
    TerminalSessionFixture()
        : m_runtimeVariable("XDG_RUNTIME_DIR", (m_root.path() + "/run").toLocal8Bit())
        , m_homeVariable("HOME", (m_root.path() + "/home").toLocal8Bit())
        , m_shellVariable("SHELL", QByteArray("/bin/bash"))
    {
        QDir().mkpath(m_root.path() + "/run");
        QFile::setPermissions(m_root.path() + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir().mkpath(m_root.path() + "/home");
        QDir().mkpath(m_root.path() + "/project");
    }

    ~TerminalSessionFixture() override
    {
        m_registry.terminateAllSessions();
        TerminalPTYRegistry::shared().terminateAllSessions();
        m_window.reset();
        processEvents();
    }

    QString path(const QString& relative) const { return m_root.path() + "/" + relative; }
    QUrl workURL() const { return QUrl::fromLocalFile(path("project")); }

    // A shown, active window whose line edit has the keyboard focus.
    void showWindow()
    {
        m_window->resize(800, 400);
        m_other = new QLineEdit(m_window.get());
        m_other->setGeometry(0, 0, 100, 20);
        m_window->show();
        QApplication::setActiveWindow(m_window.get());
        m_other->setFocus();
        ASSERT_TRUE(waitUntil([&] { return m_other->hasFocus(); }));
    }

    // A pane view of the shared registry, made in the window at the given size.
    TerminalContainerView* makePane(const QString& id, bool isFocused, QSize size,
                                    TerminalPTYSession::WorkingDirectoryCallback callback = {})
    {
        TerminalContainerView* container =
            TerminalPTYView::forPane(id, QStringLiteral("Terminal"), workURL(), {}, std::move(callback), isFocused,
                                     TerminalColorProfile::dark())
                .make(m_window.get());
        container->setGeometry(QRect(QPoint(0, 30), size));
        container->show();
        return container;
    }

    static QByteArray readTrackingFile(TerminalPTYSession& session)
    {
        QFile file(session.cwdTrackingFileURL()->toLocalFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static bool waitForShell(TerminalPTYSession& session)
    {
        return waitUntil([&] { return session.isStarted() && session.terminalView()->isProcessRunning(); }, 10s);
    }

    // The shell has shown its first prompt once it has written its tracking file.
    static bool waitForPrompt(TerminalPTYSession& session)
    {
        return waitUntil([&] { return QFile::exists(session.cwdTrackingFileURL()->toLocalFile()); }, 10s);
    }

    QTemporaryDir m_root;
    ScopedEnvironmentVariable m_runtimeVariable;
    ScopedEnvironmentVariable m_homeVariable;
    ScopedEnvironmentVariable m_shellVariable;
    TerminalPTYRegistry m_registry;
    std::unique_ptr<QWidget> m_window = std::make_unique<QWidget>();
    QLineEdit* m_other = nullptr;
};

class TerminalPTYSessionTest : public TerminalSessionFixture {};
class TerminalPTYSessionIntegrationTest : public TerminalSessionFixture {};

} // namespace kestrova::terminal_session_tests
