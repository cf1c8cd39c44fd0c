#include "TerminalSessionFixture.h"

#include "Terminal/TavikPaneTerminalView.h"
#include "Terminal/TerminalContainerView.h"
#include "Terminal/TerminalPTYRegistry.h"
#include "Terminal/TerminalPTYSession.h"

#include "TestSupport/QtPrinters.h"
#include "TestSupport/ScopedEnvironmentVariable.h"
#include "TestSupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>

using namespace kestrova;
using namespace std::chrono_literals;
using kestrova::testing::processEvents;
using kestrova::testing::ScopedEnvironmentVariable;
using kestrova::testing::waitUntil;
using namespace kestrova::terminal_session_tests;

TEST_F(TerminalPTYSessionTest, EnsureSessionReusesTheSessionAndReplacesItsCallback)
{
    QList<QUrl> first;
    QList<QUrl> second;
    const auto session = m_registry.ensureSession("pane", "Terminal", workURL(), {}, TerminalColorProfile::light(),
                                                  [&](const QUrl& url) { first.append(url); });
    ASSERT_TRUE(session);
    EXPECT_FALSE(session->isStarted());
    EXPECT_EQ(session->appliedColorProfile(), TerminalColorProfile::light());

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
    session->reportWorkingDirectory(workURL());
    EXPECT_EQ(second.size(), 1);
    EXPECT_EQ(session->cwdURL(), workURL());

    // Other identifiers get sessions of their own; unknown ones are ignored.
    EXPECT_NE(m_registry.ensureSession("other", "Terminal", workURL(), {}, TerminalColorProfile::dark(), {}), session);
    m_registry.terminateSession("unknown");
    m_registry.focusSession("unknown", true);
    EXPECT_EQ(m_registry.sessionCount(), 2);
}

TEST_F(TerminalPTYSessionIntegrationTest, EnvironmentIsTakenOnlyUntilTheShellStarts)
{
    const auto session = m_registry.ensureSession("pane", "Terminal", workURL(), {{"KESTROVA_PANE", "first"}},
                                                  TerminalColorProfile::light(), {});
    m_registry.ensureSession("pane", "Terminal", workURL(), {{"KESTROVA_PANE", "second"}},
                             TerminalColorProfile::dark(), {});
    session->terminalView()->resize(1600, 200);
    session->start(false);
    ASSERT_TRUE(waitForShell(*session));
    m_registry.ensureSession("pane", "Terminal", workURL(), {{"KESTROVA_PANE", "third"}},
                             TerminalColorProfile::dark(), {});
    EXPECT_EQ(session->additionalEnvironment().value("KESTROVA_PANE"), "second");

    session->terminalView()->send(QStringLiteral("printf '<%s|%s|%s>\\n' \"$KESTROVA_PANE\" \"$COLORFGBG\" \"$PWD\"\r"));
    const QString expected = "<second|15;0|" + path("project") + ">";
    EXPECT_TRUE(waitUntil([&] { return screenText(*session->terminalView()).contains(expected); }, 10s))
        << screenText(*session->terminalView()).toStdString();
    ASSERT_TRUE(session->lastLaunchConfiguration());
    EXPECT_EQ(session->lastLaunchConfiguration()->executable, "/bin/bash");
}

// What a terminal gives the shell it runs, read from the environment of the pane's shell: the
// terminal's type and colours, and the shell's own path as SHELL, which programs that start "the
// user's shell" (an editor's terminal, a shell escape) go by.
TEST_F(TerminalPTYSessionIntegrationTest, APanesShellIsGivenTheTerminalsEnvironmentWithItsOwnPathAsShell)
{
    int number = 0;
    for (const char* shellPath : {"/bin/bash", "/bin/zsh"}) {
        SCOPED_TRACE(shellPath);
        if (!QFileInfo(QString::fromLatin1(shellPath)).isExecutable()) {
            ADD_FAILURE() << shellPath << " is not installed";
            continue;
        }
        ScopedEnvironmentVariable shellVariable("SHELL", QByteArray(shellPath));
        const QString id = QStringLiteral("pane-%1").arg(++number);
        const auto session = m_registry.ensureSession(id, "Terminal", workURL(), {}, TerminalColorProfile::dark(), {});
        session->terminalView()->resize(1600, 200);
        session->start(false);
        ASSERT_TRUE(waitForShell(*session));
        ASSERT_TRUE(waitForPrompt(*session));

        QFile environ(QStringLiteral("/proc/%1/environ").arg(session->terminalView()->terminal().processId()));
        ASSERT_TRUE(environ.open(QIODevice::ReadOnly));
        QMap<QByteArray, QByteArray> environment;
        for (const QByteArray& entry : environ.readAll().split('\0')) {
            const qsizetype equals = entry.indexOf('=');
            if (equals > 0) {
                environment.insert(entry.left(equals), entry.mid(equals + 1));
            }
        }
        EXPECT_EQ(environment.value("SHELL"), QByteArray(shellPath));
        EXPECT_EQ(environment.value("TERM"), "xterm-256color");
        EXPECT_EQ(environment.value("COLORTERM"), "truecolor");
        EXPECT_EQ(environment.value("COLORFGBG"), "15;0");
        EXPECT_FALSE(environment.value("LANG").isEmpty());

        // ... and a program started from it sees the same.
        session->terminalView()->send(QStringLiteral("/bin/sh -c 'echo \"<shell $SHELL>\"'\r"));
        const QString expected = QStringLiteral("<shell %1>").arg(QString::fromLatin1(shellPath));
        EXPECT_TRUE(waitUntil([&] { return screenText(*session->terminalView()).contains(expected); }, 10s))
            << screenText(*session->terminalView()).toStdString();
        m_registry.terminateSession(id);
    }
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
    QPointer<TavikPaneTerminalView> terminalView = session->terminalView();
    delete first;
    delete second;
    processEvents(50ms);
    ASSERT_TRUE(terminalView);
    EXPECT_TRUE(terminalView->isProcessRunning());
    EXPECT_EQ(terminalView->terminal().processId(), pid);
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
    terminalView->send(QStringLiteral("printf '<%s>\\n' \"$PWD\"\r"));
    EXPECT_TRUE(waitUntil([&] { return fullText(*terminalView).contains("<" + folder + ">"); }, 10s))
        << fullText(*terminalView).toStdString();
}

// A pane closed while it waits for Return after its shell ended: the session and its view go, and
// the view's last events reach nothing that takes it for the pane view it was.
TEST_F(TerminalPTYSessionIntegrationTest, APaneClosedAfterItsShellEndedLetsGoOfItsView)
{
    showWindow();
    TerminalContainerView* container = makePane("pane", false, QSize(400, 200));
    std::shared_ptr<TerminalPTYSession> session = TerminalPTYRegistry::shared().session("pane");
    ASSERT_TRUE(waitForShell(*session));
    ASSERT_TRUE(waitForPrompt(*session));
    const QPointer<TavikPaneTerminalView> terminalView = session->terminalView();
    terminalView->send(QStringLiteral("exit\r"));
    ASSERT_TRUE(waitUntil([&] { return !session->isStarted(); }, 10s));

    delete container;
    TerminalPTYRegistry::shared().terminateSession("pane");
    session.reset();
    EXPECT_TRUE(waitUntil([&] { return terminalView.isNull(); }));
}

// The shell and the last program in it leave the terminal in a state of their own: the alternate
// screen, mouse reports, the cursor keys' and the keypad's application modes, the line-drawing
// character set, a rendition. None of it reaches the notice or the next shell.
TEST_F(TerminalPTYSessionIntegrationTest, ANewShellStartsOnAResetTerminalBelowWhatTheLastOneLeft)
{
    showWindow();
    for (const char* shell : {"/bin/bash", "/usr/bin/zsh"}) {
        SCOPED_TRACE(shell);
        if (!QFile::exists(QString::fromLatin1(shell))) {
            continue;
        }
        ScopedEnvironmentVariable shellVariable("SHELL", QByteArray(shell));
        const QString id = QStringLiteral("pane") + QString::fromLatin1(shell).section(QLatin1Char('/'), -1);
        makePane(id, true, QSize(780, 300));
        const auto session = TerminalPTYRegistry::shared().session(id);
        ASSERT_TRUE(waitForShell(*session));
        ASSERT_TRUE(waitForPrompt(*session));
        QPointer<TavikPaneTerminalView> terminalView = session->terminalView();
        TerminalEmulator& emulator = terminalView->emulator();
        terminalView->send(QStringLiteral("echo before-$((6*7))\r"));
        ASSERT_TRUE(waitUntil([&] { return fullText(*terminalView).contains("before-42"); }, 10s));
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
        ASSERT_GE(noticeRow, 0) << screenText(*terminalView).toStdString();
        EXPECT_TRUE(fullText(*terminalView).indexOf("before-42") < fullText(*terminalView).indexOf(notice));
        const TerminalCell noticeCell = emulator.line(noticeRow).cell(0);
        EXPECT_FALSE(noticeCell.isInverse());
        EXPECT_FALSE(noticeCell.isBold());

        terminalView->setFocus();
        QTest::keyClick(terminalView, Qt::Key_Return);
        ASSERT_TRUE(waitForShell(*session));
        ASSERT_TRUE(waitUntil([&] { return !emulator.lineText(emulator.cursor().row).isEmpty(); }, 10s));

        // A click selects instead of typing a report into the shell, and "qqq" is letters.
        QByteArray clickInput;
        const QMetaObject::Connection recording =
            QObject::connect(&emulator, &TerminalEmulator::output, [&](const QByteArray& bytes) { clickInput += bytes; });
        QTest::mouseClick(terminalView, Qt::LeftButton, Qt::NoModifier, QPoint(40, 40));
        QObject::disconnect(recording);
        EXPECT_TRUE(clickInput.isEmpty()) << clickInput.toStdString();
        terminalView->send(QStringLiteral("echo qqq-$((6*7))\r"));
        ASSERT_TRUE(waitUntil([&] { return fullText(*terminalView).contains("\nqqq-42\n"); }, 10s))
            << fullText(*terminalView).toStdString();
        const QString text = fullText(*terminalView);
        EXPECT_TRUE(text.indexOf(notice) < text.lastIndexOf("qqq-42"));

        // The new shell writes on the main screen, so what scrolls off is kept, the last
        // shell's lines included.
        terminalView->send(QStringLiteral("i=0; while [ $i -lt 40 ]; do i=$((i+1)); echo line-$i; done\r"));
        ASSERT_TRUE(waitUntil([&] { return fullText(*terminalView).contains("line-40"); }, 10s));
        EXPECT_GT(emulator.scrollbackSize(), 0);
        EXPECT_TRUE(fullText(*terminalView).contains("before-42"));
        EXPECT_FALSE(emulator.isAlternateScreen());
        TerminalPTYRegistry::shared().terminateSession(id);
    }
}

namespace {

QStringList g_performanceLines;

void recordPerformanceLine(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    if (QLatin1String(context.category) == QLatin1String("org.kestrova.terminal.performance")) {
        g_performanceLines.append(message);
    }
}

} // namespace

TEST_F(TerminalPTYSessionIntegrationTest, TerminateEndsTheShellDeletesTheTrackingFileAndLogs)
{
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
    EXPECT_EQ(TerminalPTYRegistry::shared().sessionCount(), 0);
    EXPECT_FALSE(QFile::exists(trackingFile));
    EXPECT_FALSE(session->isStarted());
    EXPECT_FALSE(session->isPollingWorkingDirectory());
    EXPECT_EQ(session->terminalView()->parentWidget(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return processIsGone(pid); }, 5s));

    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    ASSERT_EQ(g_performanceLines.size(), 2) << g_performanceLines.join('\n').toStdString();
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
    container->setNeedsLayout();
    processEvents(100ms);
    EXPECT_FALSE(session->isStarted());
    EXPECT_FALSE(session->terminalView()->isProcessRunning());
    EXPECT_FALSE(QFile::exists(trackingFile));

    // The pane's next view gets a new session with a new terminal.
    TerminalContainerView* next = makePane("pane", false, QSize(400, 200));
    const auto fresh = TerminalPTYRegistry::shared().session("pane");
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh, session);
    EXPECT_NE(fresh->terminalView(), session->terminalView());
    EXPECT_TRUE(waitForShell(*fresh));
    EXPECT_EQ(fresh->terminalView()->parentWidget(), next);
}

TEST_F(TerminalPTYSessionIntegrationTest, AnIdleSessionCostsAlmostNothing)
{
    // CPU time of this process while the event loop runs undisturbed for five seconds.
    const auto idleCpuMs = [] {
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
    const double withoutSession = idleCpuMs();

    makePane("pane", true, QSize(600, 200));
    const auto session = TerminalPTYRegistry::shared().session("pane");
    ASSERT_TRUE(waitForShell(*session));
    ASSERT_TRUE(waitForPrompt(*session));
    processEvents(300ms);
    const double withSession = idleCpuMs();

    EXPECT_TRUE(session->isPollingWorkingDirectory());
    // A busy loop would cost a whole core (5000 ms); a tenth of that leaves room for a sanitizer
    // build sharing the machine with other tests.
    EXPECT_LT(withSession - withoutSession, 0.1 * 5000)
        << withSession << " ms of CPU with an idle session, " << withoutSession << " ms without";
}
