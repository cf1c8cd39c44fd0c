// The application as a user starts it, on a display with a window manager: the window shows, and the
// keys typed the moment it shows, or right after a file is chosen, act where they were typed. xterm,
// started and typed into the same way, is the control: what it gets whole the application must too.

#include "KestrovaRealDisplay.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <gtest/gtest.h>
#ifdef KESTROVA_TEST_HAVE_XCB
#include <xcb/xcb.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

using kestrova::testing::RealDisplay;

namespace {

constexpr auto kCommandTimeout = std::chrono::seconds(90);

class KestrovaRealDisplayWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::optional<QString> missing = RealDisplay::missingProgram()) {
            FAIL() << missing->toStdString() << " is not installed (scripts/bootstrap installs it)";
        }
        ASSERT_TRUE(home.isValid());
    }

    QString path(const QString& name) const { return QDir(home.path()).filePath(name); }

    // The application, started as a user starts it, in its own process; its timing lines go to
    // `log` (what it opened, when its index was ready).
    QProcess& startApplication(RealDisplay& display, const QString& log = {})
    {
        QProcessEnvironment environment = display.userEnvironment(home.path());
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("kestrova.performance.info=true"));
        return display.start(QStringLiteral(KESTROVA_APPLICATION), {}, environment, home.path(), log);
    }

    QProcess& startXterm(RealDisplay& display)
    {
        QProcessEnvironment environment = display.userEnvironment(home.path());
        return display.start(QStringLiteral("xterm"),
                             {QStringLiteral("-e"), QStringLiteral("/bin/bash"), QStringLiteral("--norc"),
                              QStringLiteral("--noprofile")},
                             environment, home.path());
    }

    // Types, as soon as the window of `program` shows, a command that writes `name`, then a second
    // one that says the line was read; waits for the second. What the first wrote, or why it did not.
    std::string typeAsTheWindowShows(RealDisplay& display, QProcess& program, const QString& name)
    {
        const QString window = display.waitForShownWindow(program.processId());
        if (window.isEmpty()) {
            return "(the window never showed)";
        }
        const QString done = name + QStringLiteral(".done");
        if (!display.typeLine(QStringLiteral("echo typed-at-once > %1; echo read > %2").arg(name, done))) {
            return "(xdotool failed)";
        }
        if (!RealDisplay::waitFor([&] { return QFile::exists(path(done)); }, kCommandTimeout)) {
            return "(the line never ran; " + name.toStdString() + ": "
                + RealDisplay::contentsOf(path(name)).toStdString() + ")";
        }
        return RealDisplay::contentsOf(path(name)).toStdString();
    }

    QTemporaryDir home;
};

} // namespace

TEST_F(KestrovaRealDisplayWindowTest, ALineTypedAsTheWindowShowsArrivesWhole)
{
    RealDisplay display;
    ASSERT_TRUE(display.startServer());
    ASSERT_TRUE(display.startWindowManager(true));

    // The control, then the application's first window, then a second one while the first is open
    // (and had the keys): each gets the whole line, typed from its first moment on screen.
    QProcess& xterm = startXterm(display);
    EXPECT_EQ(typeAsTheWindowShows(display, xterm, QStringLiteral("xterm")), "typed-at-once\n");
    RealDisplay::end(xterm);

    QProcess& first = startApplication(display);
    EXPECT_EQ(typeAsTheWindowShows(display, first, QStringLiteral("first")), "typed-at-once\n");

    QProcess& second = startApplication(display);
    EXPECT_EQ(typeAsTheWindowShows(display, second, QStringLiteral("second")), "typed-at-once\n");
    // Only the second window's shell ran it: the first one's ran its own line once.
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("second.done"))));
}

TEST_F(KestrovaRealDisplayWindowTest, ALineTypedAfterAFileIsChosenInThePaletteGoesIntoTheFile)
{
    // Typed at once after Return on the file's row, and after a moment's look at the file; then with
    // the name, Return and the line in one go, before the row of the name as typed is there (the
    // choice waits for it). Each time from the pane, whose shell would run the line.
    const struct {
        const char* file;
        bool rowSeen; // Return once the file's row shows
        std::chrono::milliseconds pause;
    } cases[] = {{"at-once.md", true, std::chrono::milliseconds(0)},
                 {"after-a-look.md", true, std::chrono::milliseconds(1500)},
                 {"typed-through.md", false, std::chrono::milliseconds(0)}};
    for (const auto& test : cases) {
        QFile file(path(QString::fromLatin1(test.file)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("kept\n");
    }
    const QString log = path(QStringLiteral("kestrova.log"));
    const auto logged = [&](const QByteArray& text) { return RealDisplay::contentsOf(log).contains(text); };

    RealDisplay display;
    ASSERT_TRUE(display.startServer());
    ASSERT_TRUE(display.startWindowManager(true));
    QProcess& application = startApplication(display, log);
    ASSERT_FALSE(display.waitForShownWindow(application.processId()).isEmpty());
    ASSERT_TRUE(RealDisplay::waitFor([&] { return logged("event=index.scheduleToReady"); }, kCommandTimeout));

    int round = 0;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.file);
        const QString file = path(QString::fromLatin1(test.file));
        // The keys are at the pane: its shell runs what is typed.
        const QString ready = QStringLiteral("ready-%1").arg(++round);
        ASSERT_TRUE(display.typeLine(QStringLiteral("echo > ") + ready));
        ASSERT_TRUE(RealDisplay::waitFor([&] { return QFile::exists(path(ready)); }, kCommandTimeout));

        // A command in the pane; in the file, only text.
        const QString ran = QStringLiteral("ran-%1").arg(round);
        ASSERT_TRUE(display.key(QStringLiteral("ctrl+shift+p")));
        if (test.rowSeen) {
            ASSERT_TRUE(display.type(QString::fromLatin1(test.file)));
            // The user sees the file's row come, then chooses it.
            std::this_thread::sleep_for(std::chrono::seconds(2));
            ASSERT_TRUE(display.key(QStringLiteral("Return")));
            if (test.pause.count() > 0) {
                ASSERT_TRUE(RealDisplay::waitFor([&] { return logged("path=" + file.toUtf8()); }, kCommandTimeout));
                std::this_thread::sleep_for(test.pause);
            }
            ASSERT_TRUE(display.typeLine(QStringLiteral("touch ") + ran));
        } else {
            // Each as soon as the one before it is typed (xdotool types a line break as no Return).
            ASSERT_TRUE(display.type(QString::fromLatin1(test.file)));
            ASSERT_TRUE(display.key(QStringLiteral("Return")));
            ASSERT_TRUE(display.typeLine(QStringLiteral("touch ") + ran));
        }
        // The editor saves what was typed after the typing pause.
        const QByteArray expected = "touch " + ran.toUtf8() + "\nkept\n";
        EXPECT_TRUE(RealDisplay::waitFor([&] { return RealDisplay::contentsOf(file) == expected; }, kCommandTimeout))
            << RealDisplay::contentsOf(file).toStdString();
        EXPECT_FALSE(QFile::exists(path(ran)));
        // Back to the pane, on its left.
        ASSERT_TRUE(display.key(QStringLiteral("alt+Left")));
    }
}

TEST_F(KestrovaRealDisplayWindowTest, AWindowStartedAsTheWindowManagerStartsIsShown)
{
    // A fresh display each time, the application started right after the window manager, before it
    // has taken the screen. On a loaded machine the window manager can lose a window mapped while it
    // starts, whatever the program: a launch whose window does not show counts only when xterm,
    // started the same way on a fresh display, shows.
    int counted = 0;
    for (int attempt = 0; counted < 3 && attempt < 8; ++attempt) {
        SCOPED_TRACE(attempt);
        {
            RealDisplay display;
            ASSERT_TRUE(display.startServer());
            ASSERT_TRUE(display.startWindowManager(false));
            QProcess& application = startApplication(display);
            if (!display.waitForShownWindow(application.processId()).isEmpty()) {
                ++counted;
                continue;
            }
        }
        RealDisplay control;
        ASSERT_TRUE(control.startServer());
        ASSERT_TRUE(control.startWindowManager(false));
        QProcess& xterm = startXterm(control);
        if (control.waitForShownWindow(xterm.processId()).isEmpty()) {
            continue;
        }
        ADD_FAILURE() << "the window never showed, while xterm started the same way did";
        ++counted;
    }
    EXPECT_EQ(counted, 3) << "too few launches where xterm, the control, showed either";
}

#ifdef KESTROVA_TEST_HAVE_XCB
// A window manager that loses the first request to map each window, as one still starting can: it
// maps a window only when asked a second time. Runs on its own connection and thread.
class ForgetfulWindowManager {
public:
    explicit ForgetfulWindowManager(const QString& display)
    {
        m_connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        if (xcb_connection_has_error(m_connection)) {
            return;
        }
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
        xcb_generic_error_t* error = xcb_request_check(
            m_connection, xcb_change_window_attributes_checked(m_connection, screen->root, XCB_CW_EVENT_MASK, &mask));
        m_managing = error == nullptr;
        std::free(error);
        if (m_managing) {
            m_thread = std::thread([this] { run(); });
        }
    }
    ~ForgetfulWindowManager()
    {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
        xcb_disconnect(m_connection);
    }
    bool isManaging() const { return m_managing; }
    int mapRequests() const { return m_requests; }

private:
    void run()
    {
        QSet<xcb_window_t> askedOnce;
        while (!m_stop) {
            xcb_generic_event_t* event = xcb_poll_for_event(m_connection);
            if (event == nullptr) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            if ((event->response_type & 0x7f) == XCB_MAP_REQUEST) {
                const xcb_window_t window = reinterpret_cast<xcb_map_request_event_t*>(event)->window;
                ++m_requests;
                if (askedOnce.contains(window)) {
                    xcb_map_window(m_connection, window);
                    xcb_flush(m_connection);
                } else {
                    askedOnce.insert(window);
                }
            }
            std::free(event);
        }
    }

    xcb_connection_t* m_connection = nullptr;
    bool m_managing = false;
    std::atomic<bool> m_stop = false;
    std::atomic<int> m_requests = 0;
    std::thread m_thread;
};

// The window manager lost the window's request to be mapped: the window asks again rather than wait,
// unshown, for some other event to wake the manager.
TEST_F(KestrovaRealDisplayWindowTest, AWindowWhoseMapRequestTheWindowManagerLostStillShows)
{
    RealDisplay display;
    ASSERT_TRUE(display.startServer());
    ForgetfulWindowManager manager(display.display());
    ASSERT_TRUE(manager.isManaging());
    QProcess& application = startApplication(display);
    EXPECT_TRUE(RealDisplay::waitFor([&] { return !display.shownWindowsOf(application.processId()).isEmpty(); },
                                     kCommandTimeout))
        << "map requests the manager saw: " << manager.mapRequests();
}
#endif

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
