/*
 * Runs a tool finder as a child process and returns the path it prints for sourcekit-lsp, provided
 * that path names an executable file. The child is watched through its output pipe and a pidfd,
 * which becomes readable when it exits, against one fixed deadline. Once started, it is reaped and
 * the descriptors are closed before its answer is judged. Failures, from a launch that does not
 * work to output that is not UTF-8, all give the same empty result.
 */
#include "LSPInfrastructure/LanguageServerCommandResolution.h"
#include "FileSystemDomain/FileNameEncoding.h"
#include "LSPInfrastructure/StdioLSPTransport.h"
#include "ProcessInfrastructure/ChildProcessGroup.h"
#include "ProcessInfrastructure/ChildProcessSpawn.h"

#include <QProcessEnvironment>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrova {

namespace {

// More than any path of a program: the rest is not read.
constexpr qsizetype kMaximumOutputBytes = 64 * 1024;

// Reads the finder's output until it ends, the finder exits or the limit passes. False at the limit.
bool readUntilExitOrLimit(int output, int exited, QByteArray& text, std::chrono::steady_clock::time_point deadline)
{
    // Only the exit ends the wait with success; an output closed early just stops being polled.
    bool outputOpen = true;
    for (;;) {
        // Rounded up, so that a remaining 0.4 ms is waited for as 1 ms instead of counting as the
        // limit.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        // poll ignores a negative descriptor. Without this, a pipe at its end would report a
        // hangup on each call and the loop would spin until the exit.
        pollfd fds[2] = {{exited, POLLIN, 0}, {outputOpen ? output : -1, POLLIN, 0}};
        const int ready = ::poll(fds, 2, int(std::min<long long>(left.count(), 60'000)));
        if (ready < 0 && errno != EINTR) {
            return false;
        }
        if (ready <= 0) {
            continue;
        }
        if (fds[1].revents) {
            char chunk[4096];
            const ssize_t count = ::read(output, chunk, sizeof chunk);
            // Past the cap, bytes are still read but dropped, so that a finder that prints a lot
            // does not block on a full pipe and can exit.
            if (count > 0 && text.size() < kMaximumOutputBytes) {
                text.append(chunk, count);
            } else if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN)) {
                outputOpen = false;
            }
        }
        if (fds[0].revents) {
            return true;
        }
    }
}

} // namespace

// Blocks the calling thread until the finder exits or the time limit passes.
std::optional<QString> findSourceKitWithXcrun(const QString& toolFinder, const std::optional<QString>& searchPath)
{
    if (!isExecutableFile(toolFinder)) {
        return std::nullopt; // would not launch
    }
    int outputPipe[2] = {-1, -1};
    if (::pipe2(outputPipe, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    const QByteArray program = fileNameEncoding::encode(toolFinder);
    std::vector<QByteArray> argStrings{program, QByteArrayLiteral("-f"), QByteArrayLiteral("sourcekit-lsp")};
    std::vector<QByteArray> envStrings;
    for (const QString& entry : StdioLSPTransport::serverEnvironment(QProcessEnvironment::systemEnvironment().toStringList(), searchPath)) {
        envStrings.push_back(entry.toUtf8());
    }
    std::vector<char*> argv = nullTerminatedPointers(argStrings);
    std::vector<char*> envp = nullTerminatedPointers(envStrings);
    CleanChildLaunch launch;
    // The launch holds bare pointers, so the arrays above must stay alive and unchanged until the
    // spawn returns.
    launch.path = program.constData();
    launch.argv = argv.data();
    launch.envp = envp.data();
    launch.standardOutput = outputPipe[1];
    launch.standardError = STDERR_FILENO;
    // This thread waits for the finder, so the signal comes only with the application's end.
    launch.parentDeathSignal = SIGKILL;
    pid_t pid = -1;
    const int spawned = spawnCleanChild(launch, pid);
    ::close(outputPipe[1]);
    if (spawned != 0) {
        ::close(outputPipe[0]);
        return std::nullopt;
    }
    childgroup::track(pid);
    ::fcntl(outputPipe[0], F_SETFL, O_NONBLOCK);
    const int exited = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    QByteArray output;
    const auto deadline = std::chrono::steady_clock::now()
        + std::chrono::milliseconds(languageservercommand::kToolFinderTimeoutMilliseconds);
    // Without a pidfd nothing is waited for: `ended` is false, the finder is killed and the result
    // is empty.
    const bool ended = exited >= 0 && readUntilExitOrLimit(outputPipe[0], exited, output, deadline);
    childgroup::Strays strays;
    if (!ended) {
        // Gathered before the kill, because once the finder is gone nothing links it to what it
        // started outside its group.
        strays = childgroup::collectStrays(pid);
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
    } else {
        // What it wrote before exiting is in the pipe; what it left behind may hold the pipe open.
        char chunk[4096];
        ssize_t count;
        // The pipe is non-blocking, so if another process still holds it open, an empty pipe ends
        // the loop with an error instead of a hang.
        while ((count = ::read(outputPipe[0], chunk, sizeof chunk)) > 0 && output.size() < kMaximumOutputBytes) {
            output.append(chunk, count);
        }
    }
    const int status = childgroup::endAndReap(pid, &strays);
    if (exited >= 0) {
        ::close(exited);
    }
    ::close(outputPipe[0]);
    // A path printed by a finder that was killed or exited with a failure is not used.
    if (!ended || status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(output);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    // Drops the line end after the path, which would otherwise count as part of the file name.
    const QString trimmed = text.trimmed();
    return isExecutableFile(trimmed) ? std::optional<QString>(trimmed) : std::nullopt;
}

} // namespace kestrova
