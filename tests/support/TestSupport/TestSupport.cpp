#include "TestSupport/TestSupport.h"

#include "AppMessaging/TaskSupport.h"
#include "TestSupport/FileTree.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLocale>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova::testing {

namespace {

// How much longer than on a quiet machine a wait may take now: the machine's load over its cores (the
// last minute's average), at least 1. A bound is there for a wait that failed, not a speed the test
// expects, so on a machine loaded past its cores every bound stretches with the load.
double loadStretch()
{
    double load = 0;
    const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (::getloadavg(&load, 1) != 1 || cores < 1) {
        return 1;
    }
    return std::max(1.0, load / double(cores));
}

} // namespace

bool waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(std::chrono::milliseconds(qint64(double(timeout.count()) * loadStretch())));
    while (!predicate()) {
        if (deadline.hasExpired()) {
            return predicate();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
    return true;
}

void removeTree(const QByteArray& path)
{
    ::nftw(
        path.constData(), [](const char* name, const struct stat*, int, FTW*) { return ::remove(name) == 0 ? 0 : 0; },
        16, FTW_DEPTH | FTW_PHYS);
}

void processEvents(std::chrono::milliseconds duration)
{
    QDeadlineTimer deadline(duration);
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    } while (!deadline.hasExpired());
}

QList<QByteArray> childProcessStates()
{
    QList<QByteArray> states;
    const QByteArray self = QByteArray::number(::getpid());
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray text = stat.readAll();
        // "pid (name) state ppid ...": the name may hold spaces, so read after its closing bracket.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1] == self) {
            states.append(fields[0]);
        }
    }
    return states;
}

QList<qint64> childProcesses()
{
    QList<qint64> children;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks.filePath(task) + QStringLiteral("/children"));
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray& pid : file.readAll().split(' ')) {
                if (!pid.trimmed().isEmpty()) {
                    children << pid.trimmed().toLongLong();
                }
            }
        }
    }
    return children;
}

bool settleChildProcesses(std::chrono::milliseconds timeout)
{
    const bool gone = waitUntil([] { return childProcessStates().isEmpty(); }, timeout);
    processEvents(std::chrono::milliseconds(200));
    return gone;
}

namespace {

class SettlingListener : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        // Each finished read may start the next step of its task: a few rounds reach the end.
        for (int round = 0; round < 5; ++round) {
            QThreadPool::globalInstance()->waitForDone(10000);
            processEvents();
        }
        // A task the test left running (a language server's shutdown awaiting its reply) ends
        // here rather than being cut off by the end of the process, where its frames would leak.
        if (detachedTasksRunning.load(std::memory_order_relaxed) > 0
            && !waitUntil([] { return detachedTasksRunning.load(std::memory_order_relaxed) == 0; },
                          std::chrono::milliseconds(10000))) {
            qWarning("test support: %d detached tasks still running after the test",
                     detachedTasksRunning.load(std::memory_order_relaxed));
        }
    }
};

} // namespace

namespace {

// Whether no other user may add a name to `folder` or to any folder above it, sticky or not: node looks
// for node_modules in every folder above a program it runs, and the application trusts no program
// where someone else could put one there. The tests' projects lie in such a folder, as a user's do.
bool noOneElseAddsAbove(const QByteArray& folder)
{
    QByteArray path = folder;
    for (;;) {
        struct stat status {};
        if (::stat(path.constData(), &status) != 0 || (status.st_uid != 0 && status.st_uid != ::geteuid())
            || (status.st_mode & S_IWOTH) != 0) {
            return false;
        }
        if (path == "/") {
            return true;
        }
        const qsizetype slash = path.lastIndexOf('/');
        path = slash <= 0 ? QByteArray("/") : path.left(slash);
    }
}

// The tests' temporary folders go in one of root's (the suite as root) or of the user's, else in the
// build's own folder, rather than in the system's shared one (where anyone may add a node_modules).
void useOwnTemporaryFolder()
{
    // Outside any repository (the build's folder lies in the checkout): a test's folder is a plain one.
    QList<QByteArray> candidates;
    if (::geteuid() == 0) {
        candidates.append("/var/lib/kestrova-test-temporary");
    }
    if (const QByteArray home = qgetenv("HOME"); home.startsWith('/')) {
        candidates.append(home + "/.cache/kestrova-test-temporary");
    }
    candidates.append(QByteArray(KESTROVA_TEST_TEMPORARY_DIR));
    for (const QByteArray& candidate : std::as_const(candidates)) {
        QDir().mkpath(QFile::decodeName(candidate));
        ::chmod(candidate.constData(), 0755);
        if (::access(candidate.constData(), W_OK | X_OK) == 0 && noOneElseAddsAbove(candidate)) {
            qputenv("TMPDIR", candidate);
            return;
        }
    }
    // None this user may write (a test run again as another user by a suite run as root): the
    // system's own, rather than a folder inherited from the parent that this user cannot write.
    qunsetenv("TMPDIR");
}

} // namespace

void installSettlingListener()
{
    ::testing::UnitTest::GetInstance()->listeners().Append(new SettlingListener);
}

void prepareTestEnvironment()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("LC_ALL", "C.UTF-8");
    QLocale::setDefault(QLocale::c());
    useOwnTemporaryFolder();
}

} // namespace kestrova::testing
