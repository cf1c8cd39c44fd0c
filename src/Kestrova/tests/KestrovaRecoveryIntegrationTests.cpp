// Editor texts whose save failed or was held back outlive the application: a real process ended by
// SIGTERM keeps its latest text, one killed with SIGKILL the text of its failed save, and the next
// launch offers it when the file opens. Ended by a polite signal while a program runs in a pane, the
// application closes without asking, and the program ends with it.

#include "EditorUI/EditorCoordinator.h"
#include "EditorWorkbench/EditorWorkbenchFileAccess.h"
#include "EditorWorkbench/EditorWorkbenchStore.h"
#include "Kestrova/KestrovaApp.h"
#include "Kestrova/KestrovaExit.h"
#include "Kestrova/KestrovaStore.h"

#include "KestrovaWindowFixture.h"
#include "TestSupport/TestChild.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kestrova;
using namespace kestrova::testing;
using namespace std::chrono_literals;

namespace {

constexpr char kHelperVariable[] = "KESTROVA_RECOVERY_HELPER";
constexpr char kModeVariable[] = "KESTROVA_RECOVERY_HELPER_MODE";

class KestrovaRecoveryHelper : public KestrovaWindowFixture {};

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Not a test: the application the test below ends. It opens "project/notes.txt" of the folder it is
// given, holds a save back (the file changes outside), and runs until a signal ends it, as the
// application does.
TEST_F(KestrovaRecoveryHelper, DISABLED_HoldsAnEditUntilEnded)
{
    const QString folder = QString::fromLocal8Bit(qgetenv(kHelperVariable));
    if (folder.isEmpty()) {
        GTEST_SKIP() << "run by KestrovaRecoveryIntegrationTest only";
    }
    const bool term = qgetenv(kModeVariable) == "term";
    KestrovaApp::ignoreSignalsThatWouldEndTheApplication();
    KestrovaExitSignals exitSignals;
    QObject::connect(&exitSignals, &KestrovaExitSignals::requested, qApp, &KestrovaApp::closeUnattended);
    const QString file = folder + QStringLiteral("/project/notes.txt");
    openWindow(folder + QStringLiteral("/project"));
    const QUrl url = QUrl::fromLocalFile(file);
    store().openWorkspacePath(url);
    EditorWorkbenchStore* workbench = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            workbench = store().activeEditorWorkbench();
            return workbench != nullptr && workbench->isDocumentLoaded(url);
        },
        20s));
    // The change outside is found by the save itself.
    workbench->diskCheckDebounceNanoseconds = 60'000'000'000;
    EditorCoordinator* coordinator = workbench->coordinator(*workbench->activeTab());
    coordinator->setText(QStringLiteral("first ") + coordinator->text());
    {
        QFile outside(file);
        ASSERT_TRUE(outside.open(QIODevice::WriteOnly | QIODevice::Truncate));
        outside.write("changed outside\n");
    }
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto problem = workbench->documentFileProblem(url);
            return problem && problem->kind == EditorWorkbenchSaveOutcome::Kind::changedOutside;
        },
        20s));
    if (term) {
        // Typed after the save was held: only the signal's own keeping can save this text.
        workbench->saveDebounceNanoseconds = 60'000'000'000;
        coordinator->setText(QStringLiteral("second ") + coordinator->text());
    }
    {
        QFile ready(folder + QStringLiteral("/ready"));
        ASSERT_TRUE(ready.open(QIODevice::WriteOnly));
        ready.write(coordinator->text().toUtf8());
    }
    const QPointer<KestrovaMainWindow> shown(window.get());
    waitUntil([&] { return !shown || !shown->isVisible(); }, 60s);
}

TEST(KestrovaRecoveryIntegrationTest, TextsThatCouldNotBeSavedOutliveTheApplicationEndedBySigtermOrSigkill)
{
    for (const int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGKILL");
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString file = folder.filePath(QStringLiteral("project/notes.txt"));
        writeTestFile(file, "original\n");
        const QString state = folder.filePath(QStringLiteral("state"));

        QProcess helper;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kHelperVariable), folder.path());
        environment.insert(QString::fromLatin1(kModeVariable), signal == SIGTERM ? QStringLiteral("term") : QStringLiteral("kill"));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), state);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        helper.setProcessEnvironment(environment);
        helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        helper.setStandardOutputFile(QProcess::nullDevice());
        helper.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_also_run_disabled_tests"),
                      QStringLiteral("--gtest_filter=KestrovaRecoveryHelper.DISABLED_HoldsAnEditUntilEnded")});
        ASSERT_TRUE(helper.waitForStarted());
        const QString ready = folder.filePath(QStringLiteral("ready"));
        ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(ready) || helper.state() == QProcess::NotRunning; }, 90s));
        ASSERT_TRUE(QFileInfo::exists(ready)) << "the helper ended early";
        processEvents(50ms);
        const QByteArray expected = readFile(ready);
        ASSERT_TRUE(expected.startsWith(signal == SIGTERM ? "second first original" : "first original"));

        ASSERT_EQ(::kill(pid_t(helper.processId()), signal), 0);
        ASSERT_TRUE(helper.waitForFinished(60'000));
        if (signal == SIGTERM) {
            EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit) << "the signal ended it, not its own close";
        }
        EXPECT_EQ(readFile(file), QByteArray("changed outside\n"));

        // The next launch opens the file: its text, with the one that was not saved offered.
        EditorWorkbenchFileAccess files;
        files.setRecoveryFolder(std::make_shared<const EditorWorkbenchRecoveryFolder>(
            QFile::encodeName(state), QByteArrayLiteral("kestrova/recovered-texts")));
        const EditorWorkbenchLoadedText loaded = files.load(QUrl::fromLocalFile(file));
        EXPECT_EQ(loaded.text, QStringLiteral("changed outside\n"));
        ASSERT_TRUE(loaded.recovered);
        EXPECT_EQ(loaded.recovered->text.toUtf8(), expected);
    }
}

// In a process set up as the application sets itself up, under a file-size limit of 1 KiB: a write
// past the limit fails with EFBIG (exit status 0) instead of ending the process.
KESTROVA_TEST_CHILD(writesPastTheFileSizeLimit)(const QStringList& arguments, int)
{
    KestrovaApp::ignoreSignalsThatWouldEndTheApplication();
    const struct rlimit limit {1024, 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const int descriptor = ::open(QFile::encodeName(arguments.value(0)).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const QByteArray bytes(4096, 'x');
    const ssize_t first = ::write(descriptor, bytes.constData(), size_t(bytes.size()));
    const ssize_t second = ::write(descriptor, bytes.constData(), size_t(bytes.size()));
    return first == 1024 && second < 0 && errno == EFBIG ? 0 : 1;
}

// Under a file-size limit (ulimit -f) a write past it fails with EFBIG instead of ending the
// application, as SIGXFSZ would by default.
TEST(KestrovaRecoveryIntegrationTest, AWritePastTheSessionsFileSizeLimitFailsInsteadOfEndingTheApplication)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    kestrova::testing::TestChild child
        = kestrova::testing::startTestChild("writesPastTheFileSizeLimit", {folder.filePath(QStringLiteral("big"))});
    ASSERT_GT(child.pid, 0);
    const int status = kestrova::testing::waitForTestChild(child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

namespace {

constexpr char kProgramVariable[] = "KESTROVA_PROGRAM_HELPER";

// Whether a process runs with exactly this command line (arguments separated by NULs).
bool processRuns(const QByteArray& commandLine)
{
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(proc.filePath(entry + QStringLiteral("/cmdline")));
        if (file.open(QIODevice::ReadOnly) && file.readAll() == commandLine) {
            return true;
        }
    }
    return false;
}

class KestrovaRunningProgramHelper : public KestrovaWindowFixture {};

} // namespace

// Not a test: the application the test below ends by a signal. Its pane runs `sleep <seconds>` (the
// seconds given), which would have a close of the window ask first; it must close without asking.
TEST_F(KestrovaRunningProgramHelper, DISABLED_RunsAProgramInItsPaneUntilEnded)
{
    const QString folder = QString::fromLocal8Bit(qgetenv(kProgramVariable));
    if (folder.isEmpty()) {
        GTEST_SKIP() << "run by KestrovaRunningProgramIntegrationTest only";
    }
    KestrovaApp::ignoreSignalsThatWouldEndTheApplication();
    KestrovaExitSignals exitSignals;
    QObject::connect(&exitSignals, &KestrovaExitSignals::requested, qApp, &KestrovaApp::closeUnattended);
    openWindow(folder, {}, true);
    QWidget* pane = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            pane = window->focusWidget();
            return pane != nullptr && pane->inherits("kestrova::TerminalEmulatorView") && pane->isVisible();
        },
        60s));
    const QByteArray seconds = qgetenv(kModeVariable);
    QTest::keyClicks(pane, QStringLiteral("sleep %1\r").arg(QString::fromLatin1(seconds)));
    ASSERT_TRUE(waitUntil([&] { return processRuns("sleep" + QByteArray(1, '\0') + seconds + '\0'); }, 60s));
    {
        QFile ready(folder + QStringLiteral("/ready"));
        ASSERT_TRUE(ready.open(QIODevice::WriteOnly));
    }
    const QPointer<KestrovaMainWindow> shown(window.get());
    EXPECT_TRUE(waitUntil([&] { return !shown || !shown->isVisible(); }, 60s)) << "the window is still open";
    EXPECT_EQ(window->findChild<QMessageBox*>(QStringLiteral("runningProgramsQuestion")), nullptr)
        << "a question no one is there to answer";
}

// Ended by a polite signal (SIGTERM, SIGINT, SIGHUP) while a program runs in a pane, the application
// asks nothing, since no one is there to answer: its window closes, it ends of itself, and the
// program ends with it.
TEST(KestrovaRunningProgramIntegrationTest, APoliteSignalEndsTheApplicationAndItsPanesProgramsWithoutAsking)
{
    int round = 0;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(::strsignal(signal));
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QByteArray seconds = QByteArray::number(90300 + ++round);
        QProcess helper;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kProgramVariable), folder.path());
        environment.insert(QString::fromLatin1(kModeVariable), QString::fromLatin1(seconds));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        helper.setProcessEnvironment(environment);
        helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        helper.setStandardOutputFile(QProcess::nullDevice());
        // The signals handled as a launch from a desktop leaves them, whatever ignores this test inherited.
        helper.setChildProcessModifier([] {
            for (const int each : {SIGTERM, SIGINT, SIGHUP}) {
                std::signal(each, SIG_DFL);
            }
        });
        helper.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_also_run_disabled_tests"),
                      QStringLiteral("--gtest_filter=KestrovaRunningProgramHelper.DISABLED_RunsAProgramInItsPaneUntilEnded")});
        ASSERT_TRUE(helper.waitForStarted());
        const QString ready = folder.filePath(QStringLiteral("ready"));
        ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(ready) || helper.state() == QProcess::NotRunning; }, 90s));
        ASSERT_TRUE(QFileInfo::exists(ready)) << "the helper ended early";
        const QByteArray program = "sleep" + QByteArray(1, '\0') + seconds + '\0';
        ASSERT_TRUE(processRuns(program));

        ASSERT_EQ(::kill(pid_t(helper.processId()), signal), 0);
        ASSERT_TRUE(helper.waitForFinished(120'000));
        EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit) << "the signal ended it, not its own close";
        EXPECT_EQ(helper.exitCode(), 0) << "it did not close as asked (see its output)";
        EXPECT_TRUE(waitUntil([&] { return !processRuns(program); }, 60s)) << "the pane's program outlived it";
    }
}
