/*
 * Carries a named routine and its argument list across a process boundary. startTestChild
 * serialises the arguments into a memory file that becomes the child's standard input, makes a
 * pipe's write end its descriptor 3, and spawns the same executable with the option and the name
 * on its command line. There runTestChildRoutine recognises the option, decodes the list and calls
 * the function found in the table. The parent keeps the pid and the pipe's read end in TestChild,
 * which readAnswer and waitForTestChild use up and reset to -1.
 */
#include "TestSupport/TestChild.h"

#include "TestSupport/TestSupport.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDataStream>
#include <QFile>
#include <QHash>
#include <QIODevice>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kestrova::testing {

namespace {

constexpr char childOption[] = "--kestrova-test-child";
// The descriptor a routine reports on, and its arguments on standard input.
constexpr int reportDescriptor = 3;

QHash<QByteArray, TestChildRoutine>& routines()
{
    // Built on first use, so registrations run by static initialisers of other source files find
    // it constructed, whatever their order.
    static QHash<QByteArray, TestChildRoutine> table;
    return table;
}

QByteArray readAll(int descriptor)
{
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count > 0) {
            // A read may return less than was sent, so only a count of 0 means the end; a failure
            // other than EINTR returns what has arrived so far.
            bytes.append(buffer, count);
        } else if (count == 0 || errno != EINTR) {
            return bytes;
        }
    }
}

bool writeAll(int descriptor, const QByteArray& bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(descriptor, bytes.constData() + written, size_t(bytes.size() - written));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        written += count;
    }
    return true;
}

} // namespace

bool registerTestChildRoutine(const char* name, TestChildRoutine routine)
{
    routines().insert(QByteArray(name), routine);
    return true;
}

std::optional<int> runTestChildRoutine(int argc, char** argv)
{
    if (argc < 3 || std::strcmp(argv[1], childOption) != 0) {
        return std::nullopt;
    }
    const TestChildRoutine routine = routines().value(QByteArray(argv[2]));
    if (routine == nullptr) {
        return 125;
    }
    QStringList arguments;
    QDataStream stream(readAll(STDIN_FILENO));
    stream >> arguments;
    prepareTestEnvironment();
    // A count of 1 keeps the option and the routine name from Qt.
    int appArgc = 1;
    QCoreApplication app(appArgc, argv);
    const int status = routine(arguments, reportDescriptor);
    // Ended as a fork's child would be: no leak check at exit, which a routine that changed its user
    // may not run (the sanitizer's check needs to trace the process's own threads).
    std::fflush(nullptr);
    ::_exit(status);
}

TestChild startTestChild(const char* name, const QStringList& arguments)
{
    TestChild child;
    QByteArray program = QFile::encodeName(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")));
    QByteArray bytes;
    {
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream << arguments;
    }
    // The arguments go through an in-memory file: no size limit, and no pipe to keep fed.
    const int input = ::memfd_create("test-child-arguments", MFD_CLOEXEC);
    int report[2] = {-1, -1};
    // The child shares this descriptor's offset: without the rewind it would start at the end and
    // read no arguments.
    if (input < 0 || !writeAll(input, bytes) || ::lseek(input, 0, SEEK_SET) != 0
        || ::pipe2(report, O_CLOEXEC) != 0) {
        if (input >= 0) {
            ::close(input);
        }
        return child;
    }
    // The duplicates at 0 and 3 lack the close-on-exec flag, so they outlive the exec while the
    // originals close.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, report[1], reportDescriptor);
    QByteArray option(childOption);
    QByteArray routine(name);
    char* argv[] = {program.data(), option.data(), routine.data(), nullptr};
    pid_t pid = -1;
    const int failure = ::posix_spawn(&pid, program.constData(), &actions, nullptr, argv, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(input);
    ::close(report[1]);
    // With the parent's write end closed, a child that ends silently gives readAnswer end of file
    // instead of an endless wait.
    if (failure != 0) {
        ::close(report[0]);
        return child;
    }
    child.pid = pid;
    child.report = report[0];
    return child;
}

char readAnswer(TestChild& child)
{
    char answer = 'x';
    if (child.report < 0) {
        return answer;
    }
    ssize_t count = 0;
    do {
        count = ::read(child.report, &answer, 1);
    } while (count < 0 && errno == EINTR);
    ::close(child.report);
    child.report = -1;
    return count == 1 ? answer : 'x';
}

int waitForTestChild(TestChild& child)
{
    // Closed before waiting, so a child blocked on a full pipe fails its write rather than holding
    // up waitpid.
    if (child.report >= 0) {
        ::close(child.report);
        child.report = -1;
    }
    int status = -1;
    if (child.pid > 0) {
        while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
        }
        child.pid = -1;
    }
    // This is the raw wait status: a routine returning 3 gives 768, to be read with WEXITSTATUS.
    // It stays -1 when there was no child.
    return status;
}

void answer(int report, char answer)
{
    while (::write(report, &answer, 1) < 0 && errno == EINTR) {
    }
}

} // namespace kestrova::testing
