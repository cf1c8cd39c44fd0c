/*
 * Exercises terminal panes with real shells: a registry keeps one session per pane identifier, a
 * session runs a shell and follows its working directory, and container views show its terminal.
 * The fixture puts the home and runtime folders in a temporary folder and ends the sessions of
 * both its own registry and the process-wide one. Panes made through the views live in the shared
 * registry and are looked up there by identifier. Directory news arrives by a polled tracking file
 * and by escape sequences in the output. Shell work is asynchronous, so tests type a command and
 * run the event loop until its result shows.
 */
#include "FileSystemDomain/LocalFilePath.h"
#include "Terminal/TavikPaneTerminalView.h"
#include "Terminal/TerminalContainerView.h"
#include "Terminal/TerminalPTYRegistry.h"
#include "Terminal/TerminalPTYSession.h"
#include "Terminal/TerminalPTYView.h"

#include "TestSupport/QtPrinters.h"
#include "TestSupport/ScopedEnvironmentVariable.h"
#include "TestSupport/FileTree.h"
#include "TestSupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <memory>
#include <optional>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>

using namespace kestrova;
using namespace std::chrono_literals;
using kestrova::testing::processEvents;
using kestrova::testing::ScopedEnvironmentVariable;
using kestrova::testing::waitUntil;

namespace {

// Replaces the file's whole content; the bytes are flushed and the file closed when the local
// QFile goes out of scope. ASSERT_TRUE returns from this helper only, so after a failed open the
// calling test goes on with the failure recorded.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

// Only the rows now on screen, one line per row. A text that wraps is cut by a line feed here, so
// searches for long or scrolled-off output need fullText instead.
QString screenText(TerminalEmulatorView& view)
{
    QStringList lines;
    for (int row = 0; row < view.emulator().rows(); ++row) {
        lines.append(view.emulator().lineText(row));
    }
    return lines.join(QLatin1Char('\n'));
}

// Everything the terminal holds, scrollback included, with wrapped lines joined.
QString fullText(TerminalEmulatorView& view)
{
    const TerminalEmulator& emulator = view.emulator();
    // Rows above the screen have negative numbers: with 100 lines of scrollback and 24 rows the
    // range runs from row -100 to row 23.
    return emulator.text({0, -emulator.scrollbackSize()}, {emulator.columns(), emulator.rows() - 1});
}

// Signal 0 delivers nothing and only checks that the process exists. ESRCH alone counts as gone:
// EPERM would mean a live process of another user. A process that has ended but has not been
// reaped still exists for kill, so true also means that its parent has collected it.
bool processIsGone(qint64 pid)
{
    return ::kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH;
}

// Counts focus-in events of a widget and notes when the first arrived.
struct FocusRecorder : QObject {
    int focusIns = 0;
    QElapsedTimer clock;
    qint64 firstFocusInMs = -1;

    // Started here so that a test can read the same clock when it makes a request and compare that
    // with firstFocusInMs.
    FocusRecorder() { clock.start(); }

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn) {
            if (focusIns++ == 0) {
                firstFocusInMs = clock.elapsed();
            }
        }
        // False lets the event go on to the widget, so recording does not change how the focus
        // behaves.
        return false;
    }
};

// Every pane shell here is bash with a home folder of its own and a private runtime folder for the
// integration scripts and tracking files.
class TerminalSessionFixture : public ::testing::Test {
protected:
    // The variables are built from m_root.path(), which works because m_root is declared, and so
    // constructed, before them. They must be set before a test starts a shell, which inherits
    // them.
    TerminalSessionFixture()
        : m_runtimeVariable("XDG_RUNTIME_DIR", (m_root.path() + "/run").toLocal8Bit())
        , m_homeVariable("HOME", (m_root.path() + "/home").toLocal8Bit())
        , m_shellVariable("SHELL", QByteArray("/bin/bash"))
    {
        QDir().mkpath(m_root.path() + "/run");
        // Owner-only access, as is expected of an XDG runtime folder.
        QFile::setPermissions(m_root.path() + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir().mkpath(m_root.path() + "/home");
        QDir().mkpath(m_root.path() + "/project");
    }

    // The shared registry outlives the test, and several tests use the identifier "pane", so a
    // session left in it would turn up in the next one. Sessions end first, then the window with
    // its views goes, and the last event loop turn handles what both left queued. All this happens
    // in the destructor's body, while the temporary folder and the environment variables are still
    // in place.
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
        // A widget has the keyboard focus only in the active window, so without this the hasFocus
        // checks could not succeed.
        QApplication::setActiveWindow(m_window.get());
        m_other->setFocus();
        ASSERT_TRUE(waitUntil([&] { return m_other->hasFocus(); }));
    }

    // A pane view of the shared registry, made in the window at the given size.
    TerminalContainerView* makePane(const QString& id, bool isFocused, QSize size,
                                    TerminalPTYSession::WorkingDirectoryCallback callback = {})
    {
        // The window is the parent and owns the container; a test may delete it earlier. The
        // session is not returned: callers fetch it from the shared registry with the same
        // identifier. The 30 pixel offset keeps the pane clear of the line edit, which ends at 20.
        TerminalContainerView* container =
            TerminalPTYView::forPane(id, QStringLiteral("Terminal"), workURL(), {}, std::move(callback), isFocused,
                                     TerminalColorProfile::dark())
                .make(m_window.get());
        container->setGeometry(QRect(QPoint(0, 30), size));
        container->show();
        return container;
    }

    // A file that cannot be opened reads as empty, so callers can poll this while the shell has
    // yet to write it. The session must have a tracking file URL, since the optional is
    // dereferenced unchecked.
    static QByteArray readTrackingFile(TerminalPTYSession& session)
    {
        QFile file(session.cwdTrackingFileURL()->toLocalFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Both conditions are needed: the session's own flag and a process that really runs in the
    // terminal. Ten seconds is the limit, not the usual wait.
    static bool waitForShell(TerminalPTYSession& session)
    {
        return waitUntil([&] { return session.isStarted() && session.terminalView()->isProcessRunning(); }, 10s);
    }

    // The shell has shown its first prompt once it has written its tracking file.
    static bool waitForPrompt(TerminalPTYSession& session)
    {
        // This only looks for the file, so one left by an earlier shell satisfies it at once. A
        // test that waits for a second shell's prompt has to remove the file first.
        return waitUntil([&] { return QFile::exists(session.cwdTrackingFileURL()->toLocalFile()); }, 10s);
    }

    // Must stay the first member: the variables below take their values from its path, and as
    // members are destroyed in reverse order the folder is removed last.
    QTemporaryDir m_root;
    ScopedEnvironmentVariable m_runtimeVariable;
    ScopedEnvironmentVariable m_homeVariable;
    ScopedEnvironmentVariable m_shellVariable;
    TerminalPTYRegistry m_registry;
    std::unique_ptr<QWidget> m_window = std::make_unique<QWidget>();
    // Owned by m_window and null until showWindow has run.
    QLineEdit* m_other = nullptr;
};

// Two empty subclasses give two suite names over one fixture, so each group can be run by filter.
// The tests under the integration name all wait for a running shell.
class TerminalPTYSessionTest : public TerminalSessionFixture {};
class TerminalPTYSessionIntegrationTest : public TerminalSessionFixture {};

} // namespace

TEST_F(TerminalPTYSessionTest, EnsureSessionReusesTheSessionAndReplacesItsCallback)
{
    QList<QUrl> first;
    QList<QUrl> second;
    const auto session = m_registry.ensureSession("pane", "Terminal", workURL(), {}, TerminalColorProfile::light(),
                                                  [&](const QUrl& url) { first.append(url); });
    ASSERT_TRUE(session);
    EXPECT_FALSE(session->isStarted());
    EXPECT_EQ(session->appliedColorProfile(), TerminalColorProfile::light());

    // The same identifier with everything else changed: the title and the folder of the first call
    // stay, while the colours and the callback are taken from the second and the colours reach the
    // existing terminal view at once.
    const auto again = m_registry.ensureSession("pane", "Other title", QUrl::fromLocalFile(path("home")), {},
                                                TerminalColorProfile::dark(),
                                                [&](const QUrl& url) { second.append(url); });
    EXPECT_EQ(again, session);
    EXPECT_EQ(m_registry.sessionCount(), 1);
    EXPECT_FALSE(session->isStarted());
    EXPECT_EQ(session->title(), "Terminal");
    EXPECT_EQ(session->cwdURL(), workURL());
    EXPECT_EQ(session->appliedColorProfile(), TerminalColorProfile::dark());
    EXPECT_EQ(session->terminalView()->nativeForegroundColor(), QColor(234, 236, 242));

    session->reportWorkingDirectory(QUrl::fromLocalFile(path("home")));
    EXPECT_TRUE(first.isEmpty());
    EXPECT_EQ(second, QList<QUrl>{QUrl::fromLocalFile(path("home"))});

    // An absent callback clears the one there is.
    m_registry.ensureSession("pane", "Terminal", workURL(), {}, TerminalColorProfile::dark(), {});
    // With no callback set the report reaches neither list, yet the session still moves its own
    // directory, which the next two checks tell apart.
    session->reportWorkingDirectory(workURL());
    EXPECT_EQ(second.size(), 1);
    EXPECT_EQ(session->cwdURL(), workURL());

    // Other identifiers get sessions of their own; unknown ones are ignored.
    EXPECT_NE(m_registry.ensureSession("other", "Terminal", workURL(), {}, TerminalColorProfile::dark(), {}), session);
    m_registry.terminateSession("unknown");
    m_registry.focusSession("unknown", true);
    EXPECT_EQ(m_registry.sessionCount(), 2);
}

TEST_F(TerminalPTYSessionTest, TrackingFileReportsTheStandardisedFolderOnceAndSkipsWhatItCannotRead)
{
    QList<QUrl> reported;
    const auto session = m_registry.ensureSession("pane", "Terminal", workURL(), {}, TerminalColorProfile::dark(),
                                                  [&](const QUrl& url) { reported.append(url); });
    ASSERT_TRUE(session->cwdTrackingFileURL());
    const QString trackingFile = session->cwdTrackingFileURL()->toLocalFile();
    EXPECT_TRUE(trackingFile.endsWith("/cwd/pane.pwd")) << trackingFile.toStdString();

    // Nothing usable in the file: every poll is skipped, polling goes on.
    session->startWorkingDirectoryPolling();
    // The text with the NUL needs its length spelled out, as a constructor that measures the
    // string would stop at the NUL: 8 bytes of "/tmp/nul", the NUL, 4 of "byte" and the line feed
    // make 14.
    const std::vector<std::optional<QByteArray>> unreadable = {
        std::nullopt, // missing
        QByteArray(" \n\t\n"),
        QByteArray("/tmp/written/halfway"), // the shell's line feed ends a complete write
        QByteArray("/tmp/nul\0byte\n", 14),
        QByteArray("relative/folder\n"),
    };
    for (const std::optional<QByteArray>& content : unreadable) {
        QFile::remove(trackingFile);
        if (content) {
            writeFile(trackingFile, *content);
        }
        // Runs the event loop so that polls can meet this content. The check after it that polling
        // is still on matters as much as the empty list: a bad read must not stop the timer.
        processEvents(300ms);
        EXPECT_TRUE(reported.isEmpty()) << (content ? content->toStdString() : "missing");
        EXPECT_TRUE(session->isPollingWorkingDirectory());
    }

    // A ".." component and a trailing line break: the standardised folder, once.
    const QString target = path("project/a b");
    // Neither project/sub nor "project/a b" is ever created, so the ".." is resolved in the text
    // alone and the folder need not exist to be reported.
    writeFile(trackingFile, (path("project/sub") + "/../a b\n").toUtf8());
    ASSERT_TRUE(waitUntil([&] { return !reported.isEmpty(); }, 2s));
    EXPECT_EQ(reported, QList<QUrl>{QUrl::fromLocalFile(target)});
    EXPECT_EQ(session->cwdURL(), QUrl::fromLocalFile(target));
    EXPECT_EQ(session->lastReportedCWDPath(), target);

    // Rewriting the file changes its timestamp but not its meaning: the count must stay at 1,
    // because news is judged by the folder and not by the write.
    writeFile(trackingFile, (path("project/sub") + "/../a b\n").toUtf8());
    processEvents(600ms);
    EXPECT_EQ(reported.size(), 1);

    // The directory report naming the same folder says nothing new; another folder is news.
    session->terminalView()->emulator().receive(
        QByteArrayView("\x1b]7;file://localhost" + QUrl::toPercentEncoding(target, "/") + "\a"));
    processEvents(50ms);
    EXPECT_EQ(reported.size(), 1);
    // Feeds the emulator directly, as if a program had printed the sequence; no shell runs in this
    // test. Percent-encoding spares "/" so that the path keeps its separators, while a space
    // becomes %20.
    session->terminalView()->emulator().receive(
        QByteArrayView("\x1b]7;file://localhost" + QUrl::toPercentEncoding(path("home"), "/") + "\a"));
    ASSERT_TRUE(waitUntil([&] { return reported.size() == 2; }, 1s));
    EXPECT_EQ(reported.last(), QUrl::fromLocalFile(path("home")));

    // The bytes as written, but for the one line feed: a name need not be UTF-8 and may end in a
    // space or a line feed; a byte and the character that replaces such bytes name different folders.
    const QByteArray project = QFile::encodeName(path("project"));
    const QList<QByteArray> exact = {project + "/caf\xe9 ", project + "/caf\xef\xbf\xbd ", project + "/two\n"};
    for (const QByteArray& folder : exact) {
        // For "/two\n" the file ends in two line feeds, and only the last one may be dropped. A
        // reader that trimmed white space would lose the other one here, and the closing spaces of
        // the first two names.
        writeFile(trackingFile, folder + "\n");
        const qsizetype before = reported.size();
        ASSERT_TRUE(waitUntil([&] { return reported.size() == before + 1; }, 2s)) << folder.toHex().toStdString();
        // A URL that gives no local path becomes an empty path and fails the comparison instead of
        // dereferencing an empty optional. Hex keeps bytes that are not UTF-8 readable in the
        // failure message.
        EXPECT_EQ(LocalFilePath::fromFileURL(reported.last()).value_or(LocalFilePath()).bytes().toHex(),
                  folder.toHex());
        EXPECT_EQ(session->cwdURL(), reported.last());
    }
}

// The keys moved elsewhere within the activation delay (a title field, say): the pane that no longer
// holds the focus does not take them when the earlier request comes due.
TEST_F(TerminalPTYSessionTest, AContainerThatNoLongerWantsTheFocusDropsAPendingActivation)
{
    showWindow();
    const auto session =
        m_registry.ensureSession("pane", "Terminal", workURL(), {}, TerminalColorProfile::dark(), {});
    auto* container = new TerminalContainerView(session, m_window.get());
    container->setGeometry(0, 30, 400, 200);
    TerminalPTYView::attachTerminalView(container, *session);
    container->show();
    container->setWantsFocus(true);
    // Puts the keys back in the line edit, so that the delayed request on the next line finds the
    // terminal unfocused and is really scheduled. A request for a terminal that already has the
    // focus would leave nothing pending to drop.
    m_other->setFocus();
    m_registry.focusSession("pane", false);
    ASSERT_TRUE(session->hasPendingActivation());
    container->setWantsFocus(false);
    EXPECT_FALSE(session->hasPendingActivation());
    // Dropping the flag is not enough: the wait gives a timer that was still running the chance to
    // fire and steal the focus.
    processEvents(150ms);
    EXPECT_FALSE(session->terminalView()->hasFocus());
    EXPECT_TRUE(m_other->hasFocus());
}

TEST_F(TerminalPTYSessionTest, FocusRequestsWithinTheDelayGiveOneActivationAfterTheLast)
{
    showWindow();
    const auto session =
        m_registry.ensureSession("pane", "Terminal", workURL(), {}, TerminalColorProfile::dark(), {});
    // A plain widget holds the terminal here in place of a TerminalContainerView, so no container
    // logic adds focus requests to the two the test makes.
    auto* host = new QWidget(m_window.get());
    host->setGeometry(0, 30, 400, 200);
    TerminalPTYView::attachTerminalView(host, *session);
    host->show();
    FocusRecorder recorder;
    // The recorder dies at the end of the test, before the session in m_registry. QObject takes a
    // destroyed filter off the objects it watched, so no removal is needed.
    session->terminalView()->installEventFilter(&recorder);

    m_registry.focusSession("pane", false);
    processEvents(10ms);
    const qint64 secondRequestMs = recorder.clock.elapsed();
    m_registry.focusSession("pane", false);
    ASSERT_TRUE(waitUntil([&] { return recorder.focusIns > 0; }, 2s));
    // The first focus-in has already happened; this further wait would expose a second one, as
    // from a first request that was not replaced by the later one.
    processEvents(100ms);
    EXPECT_EQ(recorder.focusIns, 1);
    // The delay counts from the second request, with 2 ms of tolerance. If that request was made
    // at 12 ms, the focus may come at activationDelayMs + 10 at the earliest; a delay counted from
    // the first request, about 10 ms before, would come too soon.
    EXPECT_GE(recorder.firstFocusInMs - secondRequestMs, TerminalPTYSession::activationDelayMs - 2);
    EXPECT_TRUE(session->terminalView()->hasFocus());

    // Already focused: nothing is scheduled. An immediate request acts on the next turn.
    m_registry.focusSession("pane", false);
    EXPECT_FALSE(session->hasPendingActivation());
    m_other->setFocus();
    m_registry.focusSession("pane", true);
    // One pass of the event loop and no waitUntil: an immediate request has to be carried out in
    // that pass, whereas a delayed one would not be due yet.
    QCoreApplication::processEvents();
    EXPECT_TRUE(session->terminalView()->hasFocus());
}

TEST_F(TerminalPTYSessionIntegrationTest, EnvironmentIsTakenOnlyUntilTheShellStarts)
{
    const auto session = m_registry.ensureSession("pane", "Terminal", workURL(), {{"KESTROVA_PANE", "first"}},
                                                  TerminalColorProfile::light(), {});
    m_registry.ensureSession("pane", "Terminal", workURL(), {{"KESTROVA_PANE", "second"}},
                             TerminalColorProfile::dark(), {});
    // The session is started by hand without a container, so nothing else gives the terminal view
    // a size.
    session->terminalView()->resize(600, 200);
    session->start(false);
    ASSERT_TRUE(waitForShell(*session));
    m_registry.ensureSession("pane", "Terminal", workURL(), {{"KESTROVA_PANE", "third"}},
                             TerminalColorProfile::dark(), {});
    EXPECT_EQ(session->additionalEnvironment().value("KESTROVA_PANE"), "second");

    // The terminal echoes what is typed, and the typed line holds only the format and the variable
    // names. The expected text with the values filled in can thus come only from the shell's
    // output. The "\r" stands for the Return key.
    session->terminalView()->send(QStringLiteral("printf '<%s|%s|%s>\\n' \"$KESTROVA_PANE\" \"$COLORFGBG\" \"$PWD\"\r"));
    const QString expected = "<second|15;0|" + path("project") + ">";
    EXPECT_TRUE(waitUntil([&] { return screenText(*session->terminalView()).contains(expected); }, 10s))
        << screenText(*session->terminalView()).toStdString();
    ASSERT_TRUE(session->lastLaunchConfiguration());
    EXPECT_EQ(session->lastLaunchConfiguration()->executable, "/bin/bash");
}

TEST_F(TerminalPTYSessionIntegrationTest, ContainerStartsTheShellOnceInAWindowWithASize)
{
    // Sized but not in a window on screen: nothing starts.
    TerminalContainerView* first = makePane("pane", false, QSize(400, 200));
    processEvents(50ms);
    const auto session = TerminalPTYRegistry::shared().session("pane");
    ASSERT_TRUE(session);
    EXPECT_FALSE(session->isStarted());

    // In a window but with no size: still nothing.
    first->resize(0, 0);
    // The window is on screen from here, but the pane is 0 by 0, so the size is the one condition
    // left unmet.
    showWindow();
    processEvents(50ms);
    EXPECT_FALSE(session->isStarted());

    // The first non-empty size starts the shell.
    first->resize(400, 200);
    ASSERT_TRUE(waitForShell(*session));
    EXPECT_EQ(session->terminalView()->parentWidget(), first);
    EXPECT_EQ(session->terminalView()->size(), QSize(400, 200));
    const qint64 pid = session->terminalView()->terminal().processId();

    // A second view of the pane takes the terminal over; no second shell, and the views' going
    // away leaves the terminal and its shell alone.
    TerminalContainerView* second = makePane("pane", false, QSize(300, 150));
    processEvents(50ms);
    EXPECT_EQ(session->terminalView()->parentWidget(), second);
    EXPECT_TRUE(first->findChildren<TavikPaneTerminalView*>().isEmpty());
    EXPECT_EQ(TerminalPTYRegistry::shared().session("pane"), session);
    EXPECT_EQ(session->terminalView()->terminal().processId(), pid);
    // Deleting a widget deletes its children, so the terminal view has to leave its container
    // before that. The QPointer turns null if it was deleted after all, and the check below then
    // fails cleanly instead of reading a dead object.
    QPointer<TavikPaneTerminalView> terminalView = session->terminalView();
    delete first;
    delete second;
    processEvents(50ms);
    ASSERT_TRUE(terminalView);
    EXPECT_TRUE(terminalView->isProcessRunning());
    EXPECT_EQ(terminalView->terminal().processId(), pid);
}

// Each step is one source saying a directory; the row lists what is taken over, in order.
TEST(TerminalDirectorySourcesTest, TheOutputCatchingUpWithTheFileNeverTakesTheDirectoryBack)
{
    struct Case {
        const char* name;
        std::vector<std::pair<char, QString>> steps; // 'f' tracking file, 'o' output
        QStringList taken;
    };
    // In the first case "/p" is the old prompt's report arriving late: the file has already named
    // "/a", so neither "/p" nor the "/a" after it is taken. In the second the output leads, and
    // the file's "/a" counts as taken again; dropping a repeat of the current folder is not done
    // at this level.
    const std::vector<Case> cases = {
        {"the output lags one change behind", {{'f', "/a"}, {'o', "/p"}, {'o', "/a"}}, {"/a"}},
        {"the output comes first", {{'o', "/p"}, {'o', "/a"}, {'f', "/a"}}, {"/a", "/a"}},
        {"two changes before the output", {{'f', "/a"}, {'f', "/b"}, {'o', "/p"}, {'o', "/a"}, {'o', "/b"}},
         {"/a", "/b"}},
        {"back where it began", {{'f', "/a"}, {'f', "/p"}, {'o', "/p"}, {'o', "/a"}, {'o', "/p"}}, {"/a", "/p"}},
        {"a report the shell did not print", {{'f', "/a"}, {'o', "/p"}, {'o', "/a"}, {'o', "/remote"}, {'o', "/a"}},
         {"/a", "/remote", "/a"}},
        {"a file the shell could not rewrite", {{'o', "/a"}, {'f', "/p"}, {'o', "/a"}}, {"/a"}},
        {"the same file text again", {{'f', "/a"}, {'o', "/a"}, {'f', "/a"}, {'o', "/b"}}, {"/a", "/b"}},
        // The file was read once for two quick changes: the output's report of the first comes after the
        // file named the second, and the second's report brings the directory back to where the shell is.
        {"a change the file moved past before it was read",
         {{'f', "/a"}, {'f', "/c"}, {'o', "/a"}, {'o', "/b"}, {'o', "/c"}},
         {"/a", "/c", "/b", "/c"}},
        {"a program's report, then the output catches up", {{'f', "/a"}, {'o', "/remote"}, {'o', "/a"}},
         {"/a", "/remote", "/a"}},
    };
    for (const Case& c : cases) {
        TerminalDirectorySources sources;
        // Makes "/p" the directory the shell started in, so that the first cases' reports of "/p"
        // are not news.
        sources.restart("/p");
        QStringList taken;
        for (const auto& [source, path] : c.steps) {
            // Both calls return true when the named directory is to be taken over, which is how
            // the list of accepted steps comes about.
            if (source == 'f' ? sources.fromTrackingFile(path) : sources.fromOutput(path)) {
                taken.append(path);
            }
        }
        EXPECT_EQ(taken, c.taken) << c.name;
    }

    // The output falls further behind than the directories remembered: what it reports from before
    // them may show for a moment, and once it has reported them all the directory is the file's last.
    for (const int changes : {8, 9, 20, 100}) {
        TerminalDirectorySources sources;
        sources.restart("/p");
        QString last = "/p";
        // All changes come through the file first, each accepted, and only then does the output
        // repeat them from the start. With 9 changes the file ends on "/d9"; the output's "/d1"
        // may be accepted and set `last` back, but by the time it reports "/d9" `last` must be
        // "/d9" again.
        for (int change = 1; change <= changes; ++change) {
            EXPECT_TRUE(sources.fromTrackingFile(QStringLiteral("/d%1").arg(change)));
            last = QStringLiteral("/d%1").arg(change);
        }
        for (int change = 1; change <= changes; ++change) {
            if (sources.fromOutput(QStringLiteral("/d%1").arg(change))) {
                last = QStringLiteral("/d%1").arg(change);
            }
        }
        EXPECT_EQ(last, QStringLiteral("/d%1").arg(changes)) << changes << " changes behind";
        // A later report of the same directory is not news.
        EXPECT_FALSE(sources.fromOutput(QStringLiteral("/d%1").arg(changes))) << changes;
    }
}

TEST_F(TerminalPTYSessionIntegrationTest, OneDirectoryChangeIsReportedOnceThoughBothSourcesSeeIt)
{
    showWindow();
    QList<QUrl> reported;
    makePane("pane", false, QSize(600, 200), [&](const QUrl& url) { reported.append(url); });
    const auto session = TerminalPTYRegistry::shared().session("pane");
    ASSERT_TRUE(waitForShell(*session));
    ASSERT_TRUE(waitForPrompt(*session));
    QStringList osc7;
    // Records the reports in the output separately from what the session passes on. Without it the
    // single report could just mean that one source had been silent.
    QObject::connect(session->terminalView(), &TerminalEmulatorView::directoryReported,
                     [&](const QString& directory) { osc7.append(directory); });

    const QString target = path("project/target.dir");
    ASSERT_TRUE(QDir().mkpath(target));
    session->terminalView()->send(QStringLiteral("cd target.dir\r"));
    EXPECT_TRUE(waitUntil([&] { return !reported.isEmpty(); }, 1s));
    // The change may have been seen through the output first. Three poll intervals let the
    // tracking file be read as well, so that a duplicate from the slower source would show up.
    processEvents(3 * std::chrono::milliseconds(TerminalPTYSession::workingDirectoryPollIntervalMs));

    QStringList reportedPaths;
    for (const QUrl& url : reported) {
        reportedPaths.append(url.toString());
    }
    EXPECT_EQ(reported, QList<QUrl>{QUrl::fromLocalFile(target)}) << reportedPaths.join(" | ").toStdString();
    EXPECT_EQ(session->cwdURL(), QUrl::fromLocalFile(target));
    QFile trackingFile(session->cwdTrackingFileURL()->toLocalFile());
    ASSERT_TRUE(trackingFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(trackingFile.readAll(), (target + "\n").toUtf8());
    ASSERT_FALSE(osc7.isEmpty());
    EXPECT_TRUE(osc7.last().endsWith("/project/target.dir")) << osc7.last().toStdString();
}

TEST_F(TerminalPTYSessionIntegrationTest, AnUnencodedReportOfAFolderWhoseNameIsNotUtf8NamesThatFolder)
{
    showWindow();
    QList<QUrl> reported;
    makePane("pane", false, QSize(600, 200), [&](const QUrl& url) { reported.append(url); });
    const auto session = TerminalPTYRegistry::shared().session("pane");
    ASSERT_TRUE(waitForShell(*session));
    ASSERT_TRUE(waitForPrompt(*session));
    // Byte 0xe9 alone is not valid UTF-8. The command below makes the same byte as octal 351 with
    // an inner printf that appends "/caf\351" to $PWD, and the outer printf wraps the result in
    // the escape sequence.
    const QByteArray folder = QFile::encodeName(path("project")) + "/caf\xe9";
    ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
    const auto removeFolder = qScopeGuard([&] { ::rmdir(folder.constData()); });

    // The report a hand-made prompt hook sends: the path's bytes as they are.
    session->terminalView()->send(QStringLiteral("printf '\\033]7;file://localhost%s\\007' \"$(printf '%s/caf\\351' \"$PWD\")\"\r"));
    ASSERT_TRUE(waitUntil([&] { return !reported.isEmpty(); }, 2s));
    // The shell itself never leaves the project folder, so a later prompt may report that one
    // again; only the first report is the printed one.
    const std::optional<LocalFilePath> first = LocalFilePath::fromFileURL(reported.first());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->bytes(), folder);
}

TEST_F(TerminalPTYSessionIntegrationTest, AFocusedPaneTakesFocusOnceOnTheRisingEdge)
{
    showWindow();
    TerminalPTYView description = TerminalPTYView::forPane("pane", "Terminal", workURL(), {}, {}, false,
                                                           TerminalColorProfile::dark());
    TerminalContainerView* container = description.make(m_window.get());
    container->setGeometry(0, 30, 400, 200);
    container->show();
    const auto session = TerminalPTYRegistry::shared().session("pane");
    ASSERT_TRUE(waitForShell(*session));
    const qint64 pid = session->terminalView()->terminal().processId();
    // Let the first sizing settle: the end of a live resize re-focuses a pane that wants focus.
    processEvents(std::chrono::milliseconds(TerminalContainerView::liveResizeQuietMs + 100));
    EXPECT_TRUE(m_other->hasFocus());

    // The pane asks for the focus when isFocused goes from false to true between two updates. The
    // unchanged process number shows that the update reused the running shell.
    description.isFocused = true;
    description.update(container);
    EXPECT_TRUE(waitUntil([&] { return session->terminalView()->hasFocus(); }, 2s));
    EXPECT_EQ(session->terminalView()->terminal().processId(), pid);

    // Still focused in later updates: no new request.
    m_other->setFocus();
    description.update(container);
    processEvents(150ms);
    EXPECT_TRUE(m_other->hasFocus());

    // Down and up again with no event loop turn in between: the edge is found by comparing one
    // update with the one before it, not by time passing.
    description.isFocused = false;
    description.update(container);
    description.isFocused = true;
    description.update(container);
    EXPECT_TRUE(waitUntil([&] { return session->terminalView()->hasFocus(); }, 2s));
}

TEST_F(TerminalPTYSessionIntegrationTest, AnEndedShellIsStartedAgainAtTheNextLayout)
{
    showWindow();
    TerminalContainerView* container = makePane("pane", false, QSize(400, 200));
    const auto session = TerminalPTYRegistry::shared().session("pane");
    ASSERT_TRUE(waitForShell(*session));
    ASSERT_TRUE(waitForPrompt(*session));
    QPointer<TavikPaneTerminalView> terminalView = session->terminalView();
    const QUrl trackingFile = *session->cwdTrackingFileURL();
    const qint64 pid = terminalView->terminal().processId();

    // The status 3 has to travel through to the notice, which is checked below with 3 filled in.
    terminalView->send(QStringLiteral("exit 3\r"));
    ASSERT_TRUE(waitUntil([&] { return !session->isStarted(); }, 10s));
    EXPECT_FALSE(session->isPollingWorkingDirectory());
    EXPECT_FALSE(session->hasInputMonitor());
    EXPECT_EQ(TerminalPTYRegistry::shared().session("pane"), session);
    processEvents(100ms);
    EXPECT_FALSE(session->isStarted()); // nothing restarts it on its own
    // The pane says that the shell ended, with its status, and shows no caret.
    EXPECT_TRUE(fullText(*terminalView).contains(TerminalPTYSession::endedNotice().arg(3)))
        << fullText(*terminalView).toStdString();
    EXPECT_FALSE(terminalView->emulator().cursor().visible);

    // The ended shell's file would satisfy waitForPrompt at once. With it gone, its return at the
    // end of the test proves that the new shell wrote it.
    QFile::remove(trackingFile.toLocalFile());
    container->setNeedsLayout();
    ASSERT_TRUE(waitForShell(*session));
    EXPECT_EQ(session->terminalView(), terminalView);
    EXPECT_NE(terminalView->terminal().processId(), pid);
    EXPECT_TRUE(session->hasInputMonitor());
    EXPECT_TRUE(session->isPollingWorkingDirectory());
    EXPECT_EQ(session->cwdTrackingFileURL(), trackingFile);
    EXPECT_TRUE(waitForPrompt(*session)); // the new shell writes the same tracking file
}

TEST_F(TerminalPTYSessionIntegrationTest, ReturnInAnEndedPaneStartsANewShellInTheLastFolder)
{
    showWindow();
    makePane("pane", true, QSize(400, 200));
    const auto session = TerminalPTYRegistry::shared().session("pane");
    ASSERT_TRUE(waitForShell(*session));
    ASSERT_TRUE(waitForPrompt(*session));
    QPointer<TavikPaneTerminalView> terminalView = session->terminalView();
    const QString folder = path("project") + "/sub dir";
    ASSERT_TRUE(QDir().mkpath(folder));
    terminalView->send(QStringLiteral("cd 'sub dir'\r"));
    // Waits until the session itself knows the folder, since that is where the next shell is
    // started. Leaving the shell sooner could lose the change.
    ASSERT_TRUE(waitUntil([&] { return TerminalPTYSession::comparablePath(session->cwdURL()) == folder; }, 10s));
    const qint64 pid = terminalView->terminal().processId();
    terminalView->send(QStringLiteral("exit\r"));
    ASSERT_TRUE(waitUntil([&] { return !session->isStarted(); }, 10s));

    // Keys other than Return go nowhere and start nothing.
    terminalView->setFocus();
    QTest::keyClick(terminalView, Qt::Key_A);
    processEvents(50ms);
    EXPECT_FALSE(session->isStarted());

    QTest::keyClick(terminalView, Qt::Key_Return);
    ASSERT_TRUE(waitForShell(*session));
    EXPECT_NE(terminalView->terminal().processId(), pid);
    EXPECT_TRUE(terminalView->emulator().cursor().visible);
    // The typed line does not contain the folder's name, so a match comes from the new shell's own
    // $PWD. The folder has a space in it, which also shows that it was passed on unsplit.
    terminalView->send(QStringLiteral("printf '<%s>\\n' \"$PWD\"\r"));
    EXPECT_TRUE(waitUntil([&] { return fullText(*terminalView).contains("<" + folder + ">"); }, 10s))
        << fullText(*terminalView).toStdString();
}

// The shell and the last program in it leave the terminal in a state of their own: the alternate
// screen, mouse reports, the cursor keys' and the keypad's application modes, the line-drawing
// character set, a rendition. None of it reaches the notice or the next shell.
TEST_F(TerminalPTYSessionIntegrationTest, ANewShellStartsOnAResetTerminalBelowWhatTheLastOneLeft)
{
    showWindow();
    for (const char* shell : {"/bin/bash", "/usr/bin/zsh"}) {
        SCOPED_TRACE(shell);
        // A machine without one of the shells skips that round instead of failing.
        if (!QFile::exists(QString::fromLatin1(shell))) {
            continue;
        }
        ScopedEnvironmentVariable shellVariable("SHELL", QByteArray(shell));
        // The last part of the path makes the identifier, so "/usr/bin/zsh" gives "panezsh" and
        // each round has a session of its own.
        const QString id = QStringLiteral("pane") + QString::fromLatin1(shell).section(QLatin1Char('/'), -1);
        makePane(id, true, QSize(780, 300));
        const auto session = TerminalPTYRegistry::shared().session(id);
        ASSERT_TRUE(waitForShell(*session));
        ASSERT_TRUE(waitForPrompt(*session));
        QPointer<TavikPaneTerminalView> terminalView = session->terminalView();
        TerminalEmulator& emulator = terminalView->emulator();
        // The echoed command shows the sum unsolved, so "before-42" appears only once the shell
        // has run it. The text marks the first shell's output for the order checks further down.
        terminalView->send(QStringLiteral("echo before-$((6*7))\r"));
        ASSERT_TRUE(waitUntil([&] { return fullText(*terminalView).contains("before-42"); }, 10s));
        // The exit stands on the same line as the printf, so no prompt is drawn in between that
        // might put some of these modes back. It has no argument and so passes on printf's status
        // of 0, the number expected in the notice.
        terminalView->send(
            QStringLiteral("printf '\\033[?1049h\\033[?1000h\\033[?1006h\\033[?1h\\033=\\033(0\\033[1;7m'; exit\r"));
        ASSERT_TRUE(waitUntil([&] { return !session->isStarted(); }, 10s));

        // The notice is text in the main screen's default character set, below the shell's lines.
        EXPECT_FALSE(emulator.isAlternateScreen());
        EXPECT_FALSE(emulator.isMouseReportingActive());
        const QString notice = TerminalPTYSession::endedNotice().arg(0);
        int noticeRow = -1;
        for (int row = 0; row < emulator.rows(); ++row) {
            if (emulator.lineText(row) == notice) {
                noticeRow = row;
            }
        }
        // Still -1 if no row equals the notice. The whole row is compared, so a notice drawn in
        // the line-drawing set or with remains of other text on its row is not found.
        ASSERT_GE(noticeRow, 0) << screenText(*terminalView).toStdString();
        EXPECT_TRUE(fullText(*terminalView).indexOf("before-42") < fullText(*terminalView).indexOf(notice));
        const TerminalCell noticeCell = emulator.line(noticeRow).cell(0);
        EXPECT_FALSE(noticeCell.isInverse());
        EXPECT_FALSE(noticeCell.isBold());

        terminalView->setFocus();
        QTest::keyClick(terminalView, Qt::Key_Return);
        ASSERT_TRUE(waitForShell(*session));
        // The first shell's tracking file may still exist, so waitForPrompt could return too
        // early. Text in the cursor's row shows that the new prompt has been drawn.
        ASSERT_TRUE(waitUntil([&] { return !emulator.lineText(emulator.cursor().row).isEmpty(); }, 10s));

        // A click selects instead of typing a report into the shell, and "qqq" is letters.
        QByteArray clickInput;
        // Collects the bytes the emulator would send to the shell. Were mouse reporting still on,
        // the click below would send a report here. The connection is cut right after the click,
        // so that the typing which follows is not recorded.
        const QMetaObject::Connection recording =
            QObject::connect(&emulator, &TerminalEmulator::output, [&](const QByteArray& bytes) { clickInput += bytes; });
        QTest::mouseClick(terminalView, Qt::LeftButton, Qt::NoModifier, QPoint(40, 40));
        QObject::disconnect(recording);
        EXPECT_TRUE(clickInput.isEmpty()) << clickInput.toStdString();
        terminalView->send(QStringLiteral("echo qqq-$((6*7))\r"));
        // The line feeds on both sides require a line of its own that reads exactly "qqq-42". In
        // the line-drawing set each "q" would show as a piece of horizontal line.
        ASSERT_TRUE(waitUntil([&] { return fullText(*terminalView).contains("\nqqq-42\n"); }, 10s))
            << fullText(*terminalView).toStdString();
        const QString text = fullText(*terminalView);
        EXPECT_TRUE(text.indexOf(notice) < text.lastIndexOf("qqq-42"));

        // The new shell writes on the main screen, so what scrolls off is kept, the last
        // shell's lines included.
        terminalView->send(QStringLiteral("i=0; while [ $i -lt 40 ]; do i=$((i+1)); echo line-$i; done\r"));
        // The typed loop contains "line-$i" and never "line-40", so this waits for the last line
        // of output. Forty lines are meant to exceed the pane's rows, which the scrollback check
        // confirms.
        ASSERT_TRUE(waitUntil([&] { return fullText(*terminalView).contains("line-40"); }, 10s));
        EXPECT_GT(emulator.scrollbackSize(), 0);
        EXPECT_TRUE(fullText(*terminalView).contains("before-42"));
        EXPECT_FALSE(emulator.isAlternateScreen());
        TerminalPTYRegistry::shared().terminateSession(id);
    }
}

namespace {

// The bytes as a bash word that types as ASCII: $'...' with every other byte as \xHH.
QByteArray ansiQuoted(const QByteArray& bytes)
{
    QByteArray quoted = "$'";
    for (const char byte : bytes) {
        // The cast is needed because char may be signed, and passing a negative value to isalnum
        // is undefined.
        if (std::isalnum(static_cast<unsigned char>(byte)) || byte == '/' || byte == '.' || byte == '_') {
            quoted += byte;
        } else {
            // Always two digits, so 0x07 becomes \x07. Bash reads at most two hex digits after \x,
            // so a plain letter such as "a" that follows is not taken into the number. The cast
            // keeps 0xe9 from turning into a negative number.
            quoted += "\\x" + QByteArray::number(static_cast<unsigned char>(byte), 16).rightJustified(2, '0');
        }
    }
    return quoted + "'";
}

} // namespace

TEST_F(TerminalPTYSessionIntegrationTest, APaneStartsInAndReportsFoldersByTheirExactBytes)
{
    showWindow();
    // The shell is asked with `pwd -P`, which resolves symbolic links, so the expected path has to
    // be resolved too in case the temporary folder lies behind one.
    const QByteArray project = QFile::encodeName(QFileInfo(path("project")).canonicalFilePath());
    struct Case {
        QByteArray start; // the pane's folder
        QByteArray next;  // where the shell goes from there
    };
    // The third pair hides a whole directory report in a folder name, escape and bell included:
    // printed unencoded, it would be read as a report of its own. The names with a closing space
    // or an inner line feed fail wherever a path is trimmed or split into lines.
    const Case cases[] = {
        {"bad\xff\xfename", "notes\xff"},
        {"notes\xff", "notes\xef\xbf\xbd"}, // the byte, then the character that replaces such bytes
        {"line\nbreak", "esc\x1b]7;file:\x07"},
        {"-dash", "ends in a space "},
    };
    int paneNumber = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start.toHex().toStdString() + " -> " + c.next.toHex().toStdString());
        const QByteArray start = project + '/' + c.start;
        const QByteArray next = project + '/' + c.next;
        // Runs at the end of each round and also when an ASSERT leaves the test. "notes\xff" is
        // used in two rounds, so a folder still there is accepted below through EEXIST.
        const auto cleanup = qScopeGuard([&] {
            kestrova::testing::removeTree(start);
            kestrova::testing::removeTree(next);
        });
        for (const QByteArray& folder : {start, next}) {
            ASSERT_TRUE(::mkdir(folder.constData(), 0700) == 0 || errno == EEXIST) << folder.toHex().toStdString();
        }
        QList<QUrl> reported;
        const QString id = QStringLiteral("pane-%1").arg(++paneNumber);
        TerminalContainerView* container =
            TerminalPTYView::forPane(id, QStringLiteral("Terminal"), LocalFilePath::fromBytes(start).fileURL(), {},
                                     [&](const QUrl& url) { reported.append(url); }, false,
                                     TerminalColorProfile::dark())
                .make(m_window.get());
        container->setGeometry(QRect(QPoint(0, 30), QSize(900, 300)));
        container->show();
        const auto session = TerminalPTYRegistry::shared().session(id);
        ASSERT_TRUE(waitForShell(*session));
        ASSERT_TRUE(waitForPrompt(*session));
        TavikPaneTerminalView& view = *session->terminalView();

        // The shell runs in the pane's folder, and both ways it reports that folder agree with it.
        const auto expectShellIn = [&](const QByteArray& folder, const QString& marker) {
            // Compares hex, since the screen cannot show every byte of these names. pwd adds a
            // line feed, so a folder ending in 0xff gives "...ff0a<a>" for the marker "a". The
            // typed text has quotes between the marker and ">", so its echo never matches, and
            // different markers keep the two calls apart.
            view.send(QStringLiteral("pwd -P | od -An -v -tx1 | tr -d ' \\n'; echo \"<%1\"\">\"\r").arg(marker));
            EXPECT_TRUE(waitUntil(
                [&] { return fullText(view).contains(QString::fromLatin1((folder + '\n').toHex()) + "<" + marker + ">"); },
                10s))
                << fullText(view).toStdString();
            EXPECT_TRUE(waitUntil([&] { return readTrackingFile(*session) == folder + '\n'; }, 5s))
                << readTrackingFile(*session).toHex().toStdString();
        };
        expectShellIn(start, "a");
        processEvents(3 * std::chrono::milliseconds(TerminalPTYSession::workingDirectoryPollIntervalMs));
        EXPECT_TRUE(reported.isEmpty()) << "the folder it started in is no news";
        EXPECT_EQ(session->cwdURL(), LocalFilePath::fromBytes(start).fileURL());

        // The path is typed as plain ASCII, because raw control bytes such as escape or a line
        // feed would be taken as key presses by the shell's line editor.
        view.send(QStringLiteral("cd -- ") + QString::fromLatin1(ansiQuoted(next)) + QStringLiteral("\r"));
        EXPECT_TRUE(waitUntil([&] { return !reported.isEmpty(); }, 5s));
        expectShellIn(next, "b");
        processEvents(3 * std::chrono::milliseconds(TerminalPTYSession::workingDirectoryPollIntervalMs));
        ASSERT_EQ(reported.size(), 1) << "once, though the report and the tracking file both see it";
        EXPECT_EQ(LocalFilePath::fromFileURL(reported.last()).value_or(LocalFilePath()).bytes().toHex(),
                  next.toHex());
        EXPECT_EQ(session->cwdURL(), LocalFilePath::fromBytes(next).fileURL());
        // The session's callback refers to this round's `reported`, so the session ends before
        // that list goes out of scope.
        TerminalPTYRegistry::shared().terminateSession(id);
        delete container;
    }
}

namespace {

// A Qt message handler is a plain function and cannot capture anything, so the collected lines
// have to live outside the test.
QStringList g_performanceLines;

// Keeps the messages of one logging category. While it is installed it stands in for the previous
// handler, so messages of other categories are swallowed.
void recordPerformanceLine(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    if (QLatin1String(context.category) == QLatin1String("org.kestrova.terminal.performance")) {
        g_performanceLines.append(message);
    }
}

} // namespace

TEST_F(TerminalPTYSessionIntegrationTest, TerminateEndsTheShellDeletesTheTrackingFileAndLogs)
{
    // Cleared first, as the list is global and keeps its lines when the test is repeated in one
    // process.
    g_performanceLines.clear();
    QLoggingCategory::setFilterRules(QStringLiteral("org.kestrova.terminal.performance.info=true"));
    const QtMessageHandler previous = qInstallMessageHandler(recordPerformanceLine);

    showWindow();
    TerminalContainerView* container = makePane("pane", false, QSize(400, 200));
    const auto session = TerminalPTYRegistry::shared().session("pane");
    ASSERT_TRUE(waitForShell(*session));
    ASSERT_TRUE(waitForPrompt(*session));
    const qint64 pid = session->terminalView()->terminal().processId();
    const QString trackingFile = session->cwdTrackingFileURL()->toLocalFile();

    TerminalPTYRegistry::shared().terminateSession("pane");
    // The registry has let go of the session, but the test's own pointer keeps the object alive,
    // which is why its state can still be read below.
    EXPECT_EQ(TerminalPTYRegistry::shared().sessionCount(), 0);
    EXPECT_FALSE(QFile::exists(trackingFile));
    EXPECT_FALSE(session->isStarted());
    EXPECT_FALSE(session->isPollingWorkingDirectory());
    EXPECT_EQ(session->terminalView()->parentWidget(), nullptr);
    // Waits until the process has been reaped as well; a shell that was killed but never collected
    // would still be found.
    EXPECT_TRUE(waitUntil([&] { return processIsGone(pid); }, 5s));

    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    ASSERT_EQ(g_performanceLines.size(), 2) << g_performanceLines.join('\n').toStdString();
    // The duration has exactly two decimals, as in "durationMs=12.34". The folder is escaped
    // because a path may hold characters with a meaning in the pattern, such as the dot.
    EXPECT_TRUE(QRegularExpression("^event=pty\\.start durationMs=\\d+\\.\\d\\d id=pane cwd=" +
                                   QRegularExpression::escape(path("project")) + "$")
                    .match(g_performanceLines[0])
                    .hasMatch())
        << g_performanceLines[0].toStdString();
    EXPECT_TRUE(QRegularExpression("^event=pty\\.terminate durationMs=\\d+\\.\\d\\d id=pane$")
                    .match(g_performanceLines[1])
                    .hasMatch())
        << g_performanceLines[1].toStdString();

    // The view that still holds the terminated session never starts a shell in it again.
    container->resize(500, 250);
    // Resizing and laying out a container are what start a shell elsewhere in these tests, so both
    // are tried on the terminated session.
    container->setNeedsLayout();
    processEvents(100ms);
    EXPECT_FALSE(session->isStarted());
    EXPECT_FALSE(session->terminalView()->isProcessRunning());
    EXPECT_FALSE(QFile::exists(trackingFile));

    // The pane's next view gets a new session with a new terminal.
    TerminalContainerView* next = makePane("pane", false, QSize(400, 200));
    const auto fresh = TerminalPTYRegistry::shared().session("pane");
    ASSERT_TRUE(fresh);
    // The test still holds the old session, so its address cannot have been reused and the pointer
    // comparison is conclusive.
    EXPECT_NE(fresh, session);
    EXPECT_NE(fresh->terminalView(), session->terminalView());
    EXPECT_TRUE(waitForShell(*fresh));
    EXPECT_EQ(fresh->terminalView()->parentWidget(), next);
}

TEST_F(TerminalPTYSessionIntegrationTest, AnIdleSessionCostsAlmostNothing)
{
    // CPU time of this process while the event loop runs undisturbed for five seconds.
    const auto idleCpuMs = [] {
        // User and system time together, in milliseconds: 1 s and 250000 µs give 1250. RUSAGE_SELF
        // covers all threads of this process but not the shell, which is a child.
        const auto cpuMs = [] {
            rusage usage{};
            ::getrusage(RUSAGE_SELF, &usage);
            return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
                + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
        };
        const double before = cpuMs();
        QEventLoop loop;
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        return cpuMs() - before;
    };
    showWindow();
    m_other->hide(); // its blinking cursor would be the busiest thing around
    processEvents(50ms);
    // The same measurement without a session is subtracted later, so that the cost of the window
    // and the event loop is not charged to the session.
    const double withoutSession = idleCpuMs();

    makePane("pane", true, QSize(600, 200));
    const auto session = TerminalPTYRegistry::shared().session("pane");
    ASSERT_TRUE(waitForShell(*session));
    ASSERT_TRUE(waitForPrompt(*session));
    // Lets the work of starting the shell and drawing the prompt die down, so that it is not
    // counted as idle cost.
    processEvents(300ms);
    const double withSession = idleCpuMs();

    // Shows that the directory polling was on, so the measured time includes its cost.
    EXPECT_TRUE(session->isPollingWorkingDirectory());
    // A busy loop would cost a whole core (5000 ms); a tenth of that leaves room for a sanitizer
    // build sharing the machine with other tests.
    EXPECT_LT(withSession - withoutSession, 0.1 * 5000)
        << withSession << " ms of CPU with an idle session, " << withoutSession << " ms without";
}
