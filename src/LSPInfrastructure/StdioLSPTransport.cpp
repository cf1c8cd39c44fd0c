#include "LSPInfrastructure/StdioLSPTransport.h"
#include "LSPInfrastructure/StdioLSPTransportChannel.h"
#include "FileSystemDomain/LocalFilePath.h"

#include "LSPInfrastructure/LSPClientError.h"
#include "LSPInfrastructure/LSPMessageFramer.h"
#include "ProcessInfrastructure/ChildProcessGroup.h"
#include "ProcessInfrastructure/ChildProcessSpawn.h"
#include "ProcessInfrastructure/ChildSearchPath.h"
#include "ProcessInfrastructure/PathTrust.h"

#include "LSPInfrastructure/LSPLogging.h"

#include <QFile>
#include <QFuture>
#include <QProcessEnvironment>
#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <ctime>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrova {

using namespace stdiotransport;

namespace {

// Waits for the server to end after its input was closed; kills its group when it will not. An
// abandoned server is asked to terminate at once (killed at once when it is stopped) and given a
// short grace only.
void reap(std::shared_ptr<StdioLSPTransport::Channel> channel)
{
    const pid_t pid = channel->pid;
    // What it started outside its group is found while it still runs, before the end of its input
    // tells it to go: once it is gone, nothing names those as its own.
    childgroup::Strays strays = childgroup::collectStrays(pid);
    channel->closePipes();
    // Reaped by the sweep at exit already, its numbers may name others: nothing is sent to them.
    const auto unreaped = [pid] {
        siginfo_t info {};
        return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0;
    };
    int grace = StdioLSPTransport::kExitGraceSeconds * 1000;
    if (channel->abandoned && unreaped()) {
        grace = StdioLSPTransport::kAbandonGraceMilliseconds;
        const int endSignal = isStopped(pid) ? SIGKILL : SIGTERM;
        ::kill(-pid, endSignal);
        ::kill(pid, endSignal);
    }
    bool exited = false;
    if (channel->exited >= 0) {
        pollfd fd{channel->exited, POLLIN, 0};
        int ready;
        while ((ready = ::poll(&fd, 1, grace)) < 0 && errno == EINTR) {
        }
        exited = ready > 0;
    }
    if (!exited && unreaped()) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
    }
    channel->endAndReap(strays);
}

} // namespace

QString StdioLSPTransport::serverSearchPath(const QString& standardFolders, const std::optional<QString>& path)
{
    // What a server starts by name (node, for a script that begins "#!/usr/bin/env node"; npm; a
    // compiler) is found only in folders where no one else could have put a program or could change
    // one: the standard folders are judged like the user's own.
    QString searched = standardFolders;
    if (path && !path->isEmpty()) {
        searched += QLatin1Char(':') + *path;
    }
    std::vector<std::string> leftOut;
    const std::string trusted = trustedSearchPath(searched.toStdString(), &leftOut);
    for (const std::string& reason : leftOut) {
        qCWarning(lcLanguageServerMessages).noquote()
            << QStringLiteral("a folder was left out of the language servers' search path: ") + QString::fromStdString(reason);
    }
    return QString::fromStdString(searchPathForChild(trusted));
}

QStringList StdioLSPTransport::serverEnvironment(const QStringList& environment, const std::optional<QString>& searchPath)
{
    QStringList result;
    std::optional<QString> path;
    for (const QString& entry : environment) {
        if (entry.startsWith(QLatin1String("PATH="))) {
            if (!path) {
                path = entry.mid(5);
            }
            continue;
        }
        const QStringView name = QStringView(entry).left(std::max<qsizetype>(entry.indexOf(QLatin1Char('=')), 0));
        if (name == QLatin1String("NODE_OPTIONS") || name == QLatin1String("NODE_PATH")
            || name.startsWith(QLatin1String("npm_config_"), Qt::CaseInsensitive)) {
            continue;
        }
        result.append(entry);
    }
    result.append(QStringLiteral("PATH=")
                  + (searchPath ? *searchPath : serverSearchPath(QString::fromLatin1(serverprocess::kStandardFolders), path)));
    return result;
}

StdioLSPTransport::StdioLSPTransport(const LSPProcessConfiguration& configuration)
    : m_channel(std::make_shared<Channel>())
{
    if (!configuration.refusal.isEmpty()) {
        throw std::runtime_error(configuration.refusal.toStdString());
    }
    int inputPipe[2] = {-1, -1};
    int outputPipe[2] = {-1, -1};
    int errorPipe[2] = {-1, -1};
    const auto failWithErrno = [&](int error, const char* what) {
        closeDescriptor(inputPipe[0]);
        closeDescriptor(inputPipe[1]);
        closeDescriptor(outputPipe[0]);
        closeDescriptor(outputPipe[1]);
        closeDescriptor(errorPipe[0]);
        closeDescriptor(errorPipe[1]);
        throw std::system_error(error, std::generic_category(), what);
    };
    if (::pipe2(inputPipe, O_CLOEXEC) != 0) {
        failWithErrno(errno, "cannot create the language server's input pipe");
    }
    if (::pipe2(outputPipe, O_CLOEXEC) != 0) {
        failWithErrno(errno, "cannot create the language server's output pipe");
    }
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) {
        failWithErrno(errno, "cannot create the language server's error pipe");
    }
    m_channel->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_channel->wake < 0) {
        failWithErrno(errno, "cannot create an event descriptor");
    }

    // The program and the folder by their exact bytes: either may hold a name that is not UTF-8.
    const QByteArray program = configuration.executableURL.isLocalFile()
        ? LocalFilePath::fromFileURL(configuration.executableURL).value_or(LocalFilePath()).bytes()
        : QFile::encodeName(configuration.executableURL.path());
    std::vector<QByteArray> argStrings;
    argStrings.push_back(program);
    for (const QString& argument : configuration.arguments) {
        argStrings.push_back(argument.toUtf8());
    }
    std::vector<QByteArray> envStrings;
    for (const QString& entry :
         serverEnvironment(QProcessEnvironment::systemEnvironment().toStringList(), configuration.searchPath)) {
        envStrings.push_back(entry.toUtf8());
    }
    std::vector<char*> argv = nullTerminatedPointers(argStrings);
    std::vector<char*> envp = nullTerminatedPointers(envStrings);
    const QByteArray directory =
        configuration.workingDirectory
        ? LocalFilePath::fromFileURL(*configuration.workingDirectory).value_or(LocalFilePath()).bytes()
        : QByteArray();

    // The server gets SIGKILL when the application ends, killed included: one that ignores the end of
    // its input would otherwise run on. Servers are started on the main thread, which lives as long as
    // the process.
    CleanChildLaunch launch;
    const QByteArray programPath = QFile::encodeName(program);
    launch.path = programPath.constData();
    launch.argv = argv.data();
    launch.envp = envp.data();
    launch.standardInput = inputPipe[0];
    launch.standardOutput = outputPipe[1];
    launch.standardError = errorPipe[1];
    launch.workingDirectory = directory.constData();
    pid_t pid = -1;
    const int spawned = spawnCleanChild(launch, pid);
    closeDescriptor(inputPipe[0]);
    closeDescriptor(outputPipe[1]);
    closeDescriptor(errorPipe[1]);
    if (spawned != 0) {
        failWithErrno(spawned, "cannot start the language server");
    }
    m_channel->pid = pid;
    childgroup::track(pid);
    m_channel->exited = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    m_channel->input = inputPipe[1];
    m_channel->output = outputPipe[0];
    m_channel->errors = errorPipe[0];
    m_channel->logName = QString::fromUtf8(program.mid(program.lastIndexOf('/') + 1));
    for (const QString& argument : configuration.arguments) {
        if (!argument.startsWith(QLatin1Char('-'))) {
            m_channel->logName += QLatin1Char(' ') + argument;
            break;
        }
    }
    ::fcntl(m_channel->input, F_SETFL, O_NONBLOCK);
    ::fcntl(m_channel->output, F_SETFL, O_NONBLOCK);
    ::fcntl(m_channel->errors, F_SETFL, O_NONBLOCK);
    qCInfo(lcLanguageServerTraffic).noquote() << "started" << m_channel->logName << "pid" << pid;
    std::shared_ptr<Channel> channel = m_channel;
    runBlocking([channel] { channel->readErrors(); });
    runBlocking([channel] { channel->readAhead(); });
    if (m_channel->exited >= 0) {
        runBlocking([channel] { channel->watchExit(); });
    }
}

StdioLSPTransport::~StdioLSPTransport()
{
    close();
}

void StdioLSPTransport::close()
{
    if (m_channel->closed.exchange(true)) {
        return;
    }
    m_channel->signalGone();
    m_channel->writeTurn.notify_all();
    {
        std::lock_guard lock(m_channel->queueMutex);
        m_channel->queueRoom.notify_all();
    }
    try {
        std::thread(reap, m_channel).detach();
    } catch (const std::system_error&) {
        // No thread to wait with: end the server now rather than leave it unreaped.
        childgroup::Strays strays = childgroup::collectStrays(m_channel->pid);
        ::kill(-m_channel->pid, SIGKILL);
        ::kill(m_channel->pid, SIGKILL);
        m_channel->closePipes();
        m_channel->endAndReap(strays);
    }
}

QCoro::Task<void> StdioLSPTransport::send(QByteArray body)
{
    std::shared_ptr<Channel> channel = m_channel;
    channel->sendsCalled.fetch_add(1);
    QByteArray framed = LSPMessageFramer::encode(body);
    // Most messages fit in the pipe: written here, they need no turn of a pool thread and then of
    // this thread's event loop, which a busy window or a loaded machine makes slow, and the next
    // message of a chain (initialized, didOpen, the completion the user waits for) follows at once.
    qsizetype written = 0;
    int error = channel->writeNow(framed, written);
    if (error == 0 && written < framed.size()) {
        const quint64 ticket = channel->ticketsIssued++;
        QFuture<int> future = QtConcurrent::run(&ioPool(), [channel, framed = std::move(framed), written, ticket] {
            return channel->writeInTurn(framed, written, ticket);
        });
        error = co_await std::move(future);
    }
    if (error != 0) {
        throw std::system_error(error, std::generic_category(), "cannot write to the language server");
    }
}

QCoro::Task<QByteArray> StdioLSPTransport::receive()
{
    std::shared_ptr<Channel> channel = m_channel;
    QFuture<ReadOutcome> future;
    std::optional<ReadOutcome> taken = channel->takeMessage(future);
    if (!taken) {
        // Awaited on its own: the compiler mishandles an await inside a conditional expression.
        ReadOutcome received = co_await std::move(future);
        taken = std::move(received);
    }
    ReadOutcome outcome = std::move(*taken);
    m_writtenBeforeLastReceived = outcome.writtenBefore;
    if (outcome.error) {
        throw *outcome.error;
    }
    if (outcome.tooLargeBytes > 0) {
        throw LSPMessageTooLarge(outcome.tooLargeBytes, kMaximumMessageBytes, std::move(outcome.body));
    }
    co_return std::move(outcome.body);
}

qsizetype StdioLSPTransport::readAheadCount() const
{
    std::lock_guard lock(m_channel->queueMutex);
    return static_cast<qsizetype>(m_channel->queue.size());
}

quint64 StdioLSPTransport::readCount() const
{
    return m_channel->messagesRead.load();
}

quint64 StdioLSPTransport::sentCount() const
{
    return m_channel->sendsCalled.load();
}

bool StdioLSPTransport::isRunning() const
{
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(m_channel->pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        return false;
    }
    return info.si_pid == 0;
}

void StdioLSPTransport::terminate()
{
    if (isRunning()) {
        ::kill(m_channel->pid, SIGTERM);
    }
}

std::optional<int> StdioLSPTransport::terminatingSignal(int waitMilliseconds) const
{
    // The output ends as the process ends: it may not have been reaped by the system yet.
    const int exitFd = static_cast<int>(::syscall(SYS_pidfd_open, m_channel->pid, 0));
    if (exitFd >= 0) {
        pollfd fd{exitFd, POLLIN, 0};
        while (::poll(&fd, 1, waitMilliseconds) < 0 && errno == EINTR) {
        }
        ::close(exitFd);
    }
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(m_channel->pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0) {
        return std::nullopt;
    }
    if (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED) {
        return info.si_status;
    }
    return std::nullopt;
}

QStringList StdioLSPTransport::errorOutput() const
{
    std::lock_guard lock(m_channel->errorMutex);
    return m_channel->errorLines;
}

QStringList StdioLSPTransport::recentErrorOutput(int milliseconds) const
{
    std::lock_guard lock(m_channel->errorMutex);
    const qint64 end = m_channel->errorsEndedAt >= 0 ? m_channel->errorsEndedAt : monotonicMilliseconds();
    qsizetype first = m_channel->errorLines.size();
    while (first > 0 && m_channel->errorLineTimes[first - 1] >= end - milliseconds) {
        --first;
    }
    return m_channel->errorLines.mid(first);
}

void StdioLSPTransport::abandon()
{
    m_channel->abandoned = true;
    close();
}

qint64 StdioLSPTransport::processIdentifier() const
{
    return m_channel->pid;
}

} // namespace kestrova
