#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>
#include <stop_token>

namespace kestrova {

// One run of a program, described completely: nothing is taken from the calling process except what is
// listed here.
struct GitProcessRequest {
    QString program = QStringLiteral("/usr/bin/git");
    QStringList arguments; // everything after the program name
    QString workingDirectory; // names that are not UTF-8 escaped, as in arguments (fileNameEncoding)
    QStringList environment; // "NAME=value" entries: the child's whole environment, escaped as arguments
    std::optional<std::chrono::milliseconds> timeout;
    // The most standard output kept: a run whose output passes it is stopped (outputTooLarge), as
    // nothing the application reads from git is that large and a repository can make git print
    // without end (a commit message or a file of gigabytes). Standard error keeps its first
    // kMostErrorBytes and drops the rest.
    qsizetype outputLimit = kMostOutputBytes;
    static constexpr qsizetype kMostOutputBytes = qsizetype(1) << 30;
    static constexpr qsizetype kMostErrorBytes = qsizetype(1) << 20;
    std::stop_token stopToken;
    // A read the application makes by itself. While the same request (program, folder, arguments,
    // environment and limit) is in flight, it starts nothing: it waits for that run to end and is
    // served, with every other made meanwhile, by one run after it. So a repository has at most one
    // run of each such command at a time, however many callers ask, and each caller's answer is no
    // older than its request. Stopping one caller stops the run only once no caller waits for it.
    bool shared = false;
    // A run that may execute git and nothing else: the kernel refuses it and everything it starts any
    // other program (a filter, a helper, a shell), git started in a submodule included, whatever the
    // configuration read meanwhile names. Where the kernel cannot hold to that, the run goes as any.
    bool executesGitAlone = false;
    // What the run started and left in its process group is ended as soon as the program exits. Only
    // a command the user asked for by name keeps it: a hook of theirs may start something on purpose.
    bool endGroupAtExit = true;
};

struct GitProcessOutcome {
    enum class Termination { exited, signalled, launchFailed, timedOut, cancelled, outputTooLarge };

    Termination termination = Termination::launchFailed;
    int status = 0; // exit status, or the signal number
    int launchError = 0; // errno of a failed launch
    QByteArray standardOutput;
    QByteArray standardError;
    // When the run failed because a program it starts by name (ssh, gpg; git itself when it could not
    // be started) was found only in folders of the search path that were left out as another user's:
    // each such program, the refused place and why. Also the first line of standardError, as git's
    // own errors are ("error: ..."), so that every road reporting git's reason says it.
    QString searchPathRefusals;

    bool succeeded() const { return termination == Termination::exited && status == 0; }
};

// Runs git (or any program) the way every child of the application must run:
// - standard input is /dev/null, and the child leads a new session with no controlling terminal, so
//   nothing it starts (credential helpers, ssh, hooks) can wait for a keyboard;
// - no descriptor of ours reaches it except its three standard streams;
// - every signal disposition and the signal mask are reset (the application ignores SIGPIPE);
// - both output pipes are drained while it runs, so output of any size never blocks it;
// - standard output past the request's limit kills it (standard error past its bound is dropped);
// - a timeout or a stop request kills its whole process group, and so does the program's exit unless
//   the request keeps what it left behind (endGroupAtExit);
// - it gets SIGTERM when the application ends, even by SIGKILL (the run's thread waits for it).
// Runs block a thread, so they happen on a pool of their own; the application's threads only await.
// A pool's size bounds how many runs it starts at once; a run still going after a second stops
// counting against it and against the answering turns, so runs that wait on something outside do not
// hold up the pool's other work nor another repository's runs (each still ends at its own limit).
// Over every pool no more than mostRunsAtOnce have a process.
class GitProcessRunner {
public:
    // Blocks the calling thread until the run has ended.
    static GitProcessOutcome runBlocking(const GitProcessRequest& request);

    // Runs the request on `pool` (the shared git pool when null) and completes on the awaiting thread.
    static QCoro::Task<GitProcessOutcome> run(GitProcessRequest request, QThreadPool* pool = nullptr);

    // The pool of every service run.
    static QThreadPool& servicePool();
    // The pool of repository discovery, whose size bounds how many probes start at once.
    static QThreadPool& discoveryPool();
    static int discoveryConcurrency();
    // How many runs that answer may have a process at once, over every pool and caller (the number of
    // cores and a few more, at least 16): a run waits for such a turn to start. A run still going after
    // a second waits on something outside and gives its turn over to a waiting place: the runs of
    // repositories that answer never queue behind those that wait.
    static int mostAnsweringRunsAtOnce();
    // How many runs may have a process at once, those that wait included: four times as many. While
    // every waiting place is taken, a run that goes on keeps its answering turn until it ends, at its
    // own limit at the latest.
    static int mostRunsAtOnce();
    // How many runs of one repository (the folder they start in) may have a process at once, answering
    // or waiting: a quarter of the waiting places. Past it a run of that repository waits for one of
    // its own to end, its pool slot handed back meanwhile: one repository whose runs all wait takes
    // neither every waiting place nor every answering turn, and another repository's runs still start.
    static int mostRunsOfOneRepositoryAtOnce();

    // How many distinct shared requests have a run in flight or one waiting (for tests).
    static int sharedRequestsInFlight();

    // How many runs are in flight right now, and the most seen at once since the last reset.
    static int runningCount();
    static int peakRunningCount();
    static void resetPeakRunningCount();
    // How many processes were started so far.
    static quint64 startedCount();

private:
    // The run itself; `searchPathCut` tells whether its PATH was cut to the trusted folders.
    static GitProcessOutcome runBlockingOnce(const GitProcessRequest& request, bool& searchPathCut);
};

} // namespace kestrova
