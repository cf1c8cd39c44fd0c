#pragma once

// A display of the tests' own (Xvfb) with a window manager (openbox) on it, and the real application
// and xterm started there as a user starts them: each in a process of its own, driven with xdotool.
// What the keys did is read back from the files the commands typed write.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova::testing {

class RealDisplay {
public:
    RealDisplay() = default;
    RealDisplay(const RealDisplay&) = delete;
    RealDisplay& operator=(const RealDisplay&) = delete;
    ~RealDisplay()
    {
        for (auto it = m_programs.rbegin(); it != m_programs.rend(); ++it) {
            end(**it);
        }
    }

    // Every program these tests need, else the name of the one missing.
    static std::optional<QString> missingProgram()
    {
        for (const char* program : {"Xvfb", "openbox", "xterm", "xdotool", "xwininfo", "xprop"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) {
                return QString::fromLatin1(program);
            }
        }
        return std::nullopt;
    }

    // Starts Xvfb on a free display and waits until it answers. False when none could be started.
    bool startServer()
    {
        // Numbers well away from the ones people and the other scripts pick.
        const int base = 400 + static_cast<int>(::getpid() % 300);
        for (int attempt = 0; attempt < 40; ++attempt) {
            const int number = base + attempt * 7;
            if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number))
                || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number))) {
                continue;
            }
            m_display = QStringLiteral(":%1").arg(number);
            QProcess& server = start(QStringLiteral("Xvfb"),
                                     {m_display, QStringLiteral("-screen"), QStringLiteral("0"),
                                      QStringLiteral("1400x900x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")},
                                     baseEnvironment());
            // The server answering must be this one: another test may have started one on the same
            // number between the look above and this start, and this one then ended at once. The
            // server's lock names the process that holds the number.
            const auto ours = [&] {
                QFile lock(QStringLiteral("/tmp/.X%1-lock").arg(number));
                return lock.open(QIODevice::ReadOnly) && lock.readAll().trimmed().toLongLong() == server.processId();
            };
            if (waitFor([&] { return run(QStringLiteral("xprop"), {QStringLiteral("-root")}).has_value(); },
                        std::chrono::seconds(30))
                && ours()) {
                return true;
            }
            end(server);
        }
        return false;
    }

    // Starts openbox; with `waitUntilManaging` returns once it has said it manages the screen.
    bool startWindowManager(bool waitUntilManaging)
    {
        m_windowManager = &start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")}, baseEnvironment());
        if (!waitUntilManaging) {
            return true;
        }
        return waitFor(
            [&] {
                const std::optional<QByteArray> check =
                    run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
                return check && check->contains("window id");
            },
            std::chrono::seconds(30));
    }

    const QString& display() const { return m_display; }

    // Stops the window manager (it shows, moves and focuses no window) until `resumeWindowManager`:
    // a window manager kept busy, as on a loaded machine.
    bool pauseWindowManager() const
    {
        return m_windowManager != nullptr && ::kill(static_cast<pid_t>(m_windowManager->processId()), SIGSTOP) == 0;
    }
    bool resumeWindowManager() const
    {
        return m_windowManager != nullptr && ::kill(static_cast<pid_t>(m_windowManager->processId()), SIGCONT) == 0;
    }

    // The environment of a program the user starts on this display, with `home` as its home folder and
    // bash as its shell.
    QProcessEnvironment userEnvironment(const QString& home) const
    {
        QProcessEnvironment environment = baseEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/bash"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
        environment.insert(QStringLiteral("PS1"), QStringLiteral("$ "));
        // The application is the sanitizer build: what it leaks at exit is not these tests' concern.
        environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        environment.remove(QStringLiteral("LSAN_OPTIONS"));
        return environment;
    }

    // Starts `program` in `folder` (else here); what it writes to its error output goes to `log` when
    // given, else to the test's.
    QProcess& start(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
                    const QString& folder = {}, const QString& log = {})
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment);
        process->setProgram(program);
        process->setArguments(arguments);
        process->setWorkingDirectory(folder);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->setStandardOutputFile(QProcess::nullDevice());
        if (!log.isEmpty()) {
            process->setProcessChannelMode(QProcess::SeparateChannels);
            process->setStandardErrorFile(log, QIODevice::Append);
        }
        process->start();
        process->waitForStarted(30000);
        m_programs.push_back(std::move(process));
        return *m_programs.back();
    }

    // Runs a short X client to its end; its output, or none when it failed.
    std::optional<QByteArray> run(const QString& program, const QStringList& arguments) const
    {
        QProcess process;
        process.setProcessEnvironment(baseEnvironment());
        process.start(program, arguments);
        if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0) {
            return std::nullopt;
        }
        return process.readAllStandardOutput();
    }

    // The top-level windows of process `pid` that the display shows (mapped, their frame too).
    QStringList shownWindowsOf(qint64 pid) const
    {
        const std::optional<QByteArray> found =
            run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                            QStringLiteral("--pid"), QString::number(pid)});
        QStringList windows;
        for (const QByteArray& line : found.value_or(QByteArray()).split('\n')) {
            if (!line.trimmed().isEmpty()) {
                windows << QString::fromLatin1(line.trimmed());
            }
        }
        return windows;
    }

    // Whether the window manager manages `window` (it is in the root's client list).
    bool isManaged(const QString& window) const
    {
        const std::optional<QByteArray> list =
            run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST")});
        if (!list) {
            return false;
        }
        bool ok = false;
        const qulonglong id = window.toULongLong(&ok);
        return ok && list->contains(QByteArray("0x") + QByteArray::number(id, 16));
    }

    // Waits until `pid` has a window shown and managed; its id, or empty when it never did.
    QString waitForShownWindow(qint64 pid, std::chrono::milliseconds timeout = std::chrono::seconds(90)) const
    {
        QString shown;
        waitFor(
            [&] {
                for (const QString& window : shownWindowsOf(pid)) {
                    if (isManaged(window)) {
                        shown = window;
                        return true;
                    }
                }
                return false;
            },
            timeout, std::chrono::milliseconds(5));
        return shown;
    }

    // Types `text` where the display sends the keys now, as a user at the keyboard does.
    bool type(const QString& text) const
    {
        return run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"), text})
            .has_value();
    }

    // The same, then Return.
    bool typeLine(const QString& text) const { return type(text) && key(QStringLiteral("Return")); }

    bool key(const QString& keys) const
    {
        return run(QStringLiteral("xdotool"), {QStringLiteral("key"), keys}).has_value();
    }

    // The window that has the keyboard focus.
    QString focusedWindow() const
    {
        return QString::fromLatin1(
            run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}).value_or(QByteArray()).trimmed());
    }

    // Waits on a condition of the outside world (no event loop of ours is involved).
    static bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
                        std::chrono::milliseconds step = std::chrono::milliseconds(50))
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            if (condition()) {
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(step);
        }
    }

    static QByteArray contentsOf(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(no file)");
    }

    // Ends one program started here, and waits for it.
    static void end(QProcess& process)
    {
        if (process.state() == QProcess::NotRunning) {
            return;
        }
        process.terminate();
        if (!process.waitForFinished(20000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

private:
    QProcessEnvironment baseEnvironment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_display);
        return environment;
    }

    QProcess* m_windowManager = nullptr;
    QString m_display;
    std::vector<std::unique_ptr<QProcess>> m_programs;
};

} // namespace kestrova::testing
