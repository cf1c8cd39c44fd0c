#include "GitInfrastructure/GitDiscoveryProbe.h"

#include "AppMessaging/TaskSupport.h"
#include "FileSystemDomain/FileNameEncoding.h"
#include "FileSystemDomain/LocalFilePath.h"
#include "FileSystemInfrastructure/LocalPathAccess.h"
#include "GitInfrastructure/GitProcessError.h"
#include "GitInfrastructure/GitProcessRunner.h"
#include "GitInfrastructure/GitRepositoryTrust.h"
#include "GitInfrastructure/GitWorkTreeWatcher.h"
#include "GitInfrastructure/LocalGitService.h"
#include "TerminalDomain/FileURL.h"

#include <QFuture>
#include <QHash>
#include <QPromise>

#include <QCoro/QCoroFuture>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include <sys/stat.h>

namespace kestrova {

namespace {

const QStringList& workTreeCheckCommand()
{
    static const QStringList command{QStringLiteral("rev-parse"), QStringLiteral("--absolute-git-dir")};
    return command;
}

// git's refusal of a repository another user owns names the folder: "fatal: detected dubious
// ownership in repository at '<folder>'" (in the C locale the probe runs in).
std::optional<QUrl> refusedFolder(const QByteArray& standardError)
{
    static const QByteArray opening = "detected dubious ownership in repository at '";
    const qsizetype start = standardError.indexOf(opening);
    if (start < 0) {
        return std::nullopt;
    }
    const qsizetype from = start + opening.size();
    const qsizetype lineEnd = standardError.indexOf("'\n", from);
    const qsizetype end = lineEnd >= 0 ? lineEnd : standardError.lastIndexOf('\'');
    if (end <= from) {
        return std::nullopt;
    }
    return fileurl::standardized(localfilepath::fileURL(fileNameEncoding::decode(standardError.mid(from, end - from))));
}

// A probe git ended with an error: a failure to tell, unless git said only that the folder is in no
// repository and the folder holds no ".git" of its own. git says the same of a ".git" whose HEAD it
// cannot read (and passes the folder by): there the repository is, and git's words are the reason.
std::optional<GitFailedRun> failedProbe(const QUrl& candidate, const GitProcessOutcome& outcome)
{
    const int status = outcome.termination == GitProcessOutcome::Termination::signalled ? 128 + outcome.status
                                                                                         : outcome.status;
    const GitProcessError error(gitProbeCommand(), status, QString::fromUtf8(outcome.standardError),
                                QString::fromUtf8(outcome.standardOutput));
    // The probe runs in the C locale: git's words are these in any language the user reads.
    if (error.reason().startsWith(QLatin1String("not a git repository")) && !holdsGitEntry(candidate)) {
        return std::nullopt;
    }
    return GitFailedRun{candidate, error.arguments(), error.reason()};
}

bool exists(const QByteArray& path)
{
    struct stat status {};
    return ::lstat(path.constData(), &status) == 0;
}

QByteArray parentOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

// Probes of one repository waiting for each other. The folder whose probe runs may be joined by other
// callers probing the same folder (they share the run); callers probing another folder wait for it.
struct ProbeTurn {
    enum Verdict { ended, endedAtLimit, stopped };
    QByteArray folder;
    int runners = 0;
    bool atLimit = false;
    std::map<quint64, std::shared_ptr<QPromise<int>>> waiters;
};

struct ProbeTurns {
    std::mutex mutex;
    QHash<QByteArray, std::shared_ptr<ProbeTurn>> byRepository;
    quint64 lastWaiter = 0;
};

ProbeTurns& probeTurns()
{
    static ProbeTurns instance;
    return instance;
}

void endRun(const QByteArray& key, const std::shared_ptr<ProbeTurn>& turn, bool atLimit)
{
    ProbeTurns& turns = probeTurns();
    std::map<quint64, std::shared_ptr<QPromise<int>>> waiters;
    bool endedAtLimit = false;
    {
        const std::lock_guard lock(turns.mutex);
        turn->atLimit = turn->atLimit || atLimit;
        if (--turn->runners > 0) {
            return;
        }
        waiters.swap(turn->waiters);
        endedAtLimit = turn->atLimit;
        if (const auto found = turns.byRepository.find(key); found != turns.byRepository.end() && *found == turn) {
            turns.byRepository.erase(found);
        }
    }
    for (auto& [id, waiter] : waiters) {
        waiter->addResult(endedAtLimit ? ProbeTurn::endedAtLimit : ProbeTurn::ended);
        waiter->finish();
    }
}

GitProcessRequest probeRequest(const QString& folder, const QStringList& command, const GitRunSettings& settings)
{
    GitProcessRequest request;
    request.arguments = LocalGitService::unattendedOptions();
    request.executesGitAlone = true;
    request.arguments.append(command);
    request.workingDirectory = folder;
    request.environment = LocalGitService::runEnvironment(LocalGitService::Access::readOnly);
    // git's own words for a refusal are read below; the printed folder is bytes in any locale.
    request.environment.removeIf([](const QString& entry) {
        return entry.startsWith(QLatin1String("LC_ALL=")) || entry.startsWith(QLatin1String("LANGUAGE="));
    });
    request.environment.append(QStringLiteral("LC_ALL=C"));
    request.timeout = settings.timeout;
    request.stopToken = settings.stopToken;
    request.shared = true;
    return request;
}

// The probe's output: the git folder and the top folder, a line each. A name may itself hold a line
// feed: the split taken is the one where both sides are folders.
std::optional<std::pair<QByteArray, QByteArray>> gitFolderAndTop(const QByteArray& output)
{
    if (!output.endsWith('\n')) {
        return std::nullopt;
    }
    const QByteArray lines = output.chopped(1);
    for (qsizetype at = lines.indexOf('\n'); at >= 0; at = lines.indexOf('\n', at + 1)) {
        const QByteArray gitFolder = lines.left(at);
        const QByteArray top = lines.mid(at + 1);
        struct stat a {};
        struct stat b {};
        if (gitFolder.startsWith('/') && top.startsWith('/') && ::stat(gitFolder.constData(), &a) == 0
            && S_ISDIR(a.st_mode) && ::stat(top.constData(), &b) == 0 && S_ISDIR(b.st_mode)) {
            return std::pair{gitFolder, top};
        }
    }
    return std::nullopt;
}

// What `top`'s own ".git" names, without running git: its git folder resolved, empty when it has
// none (or names none).
QByteArray gitFolderNamedIn(const QByteArray& top)
{
    const QByteArray entry = (top == "/" ? QByteArray() : top) + "/.git";
    struct stat status {};
    if (::lstat(entry.constData(), &status) != 0) {
        return {};
    }
    if (!S_ISREG(status.st_mode)) {
        return localpathaccess::realPath(entry);
    }
    // A linked work tree's or a submodule's: "gitdir: <folder>", relative to the top folder or not.
    // What is there once opened may not be what was looked at: a FIFO put there must not hold the probe.
    QFile file;
    if (!localpathaccess::openForReading(file, LocalFilePath::fromBytes(entry))) {
        return {};
    }
    QByteArray line = file.read(65536);
    if (const qsizetype end = line.indexOf('\n'); end >= 0) {
        line.truncate(end);
    }
    if (line.endsWith('\r')) {
        line.chop(1);
    }
    if (!line.startsWith("gitdir: ")) {
        return {};
    }
    QByteArray named = line.mid(8);
    if (!named.startsWith('/')) {
        named = (top == "/" ? QByteArray() : top) + '/' + named;
    }
    return localpathaccess::realPath(named);
}

QUrl repositoryURL(const QByteArray& repository)
{
    return repository.isEmpty() ? QUrl()
                                : fileurl::standardized(localfilepath::fileURL(fileNameEncoding::decode(repository)));
}

GitProbeAnswer notReadFor(const QUrl& candidate, const QString& reason)
{
    GitUntrustedRepository notRead{candidate, reason, GitUntrustedRepository::Kind::repositoryFolders};
    return GitProbeAnswer{std::nullopt, std::nullopt, std::nullopt, notRead, std::nullopt};
}

QCoro::Task<GitProbeAnswer> runProbe(QUrl candidate, QString folder, QUrl repository, GitRunSettings settings)
{
    // git looks at the owners of the work tree and the git folder before it reads the repository's
    // configuration, never at the common folder a linked work tree names, where the configuration
    // is: that one is judged first, from the ".git" and the "commondir" it leads to as the
    // application reads them, and git does not run in another user's.
    if (const std::optional<QString> why = untrustedCommonFolderBecause(fileNameEncoding::encode(folder))) {
        co_return notReadFor(candidate, *why);
    }
    auto running = GitProcessRunner::run(probeRequest(folder, gitProbeCommand(), settings),
                                         &GitProcessRunner::discoveryPool());
    const GitProcessOutcome outcome = co_await std::move(running);
    if (outcome.termination == GitProcessOutcome::Termination::cancelled) {
        throw TaskCancelled();
    }
    if (outcome.termination == GitProcessOutcome::Termination::timedOut) {
        co_return GitProbeAnswer{std::nullopt, std::nullopt,
                                 GitUnansweredRun{candidate, gitProbeCommand(), settings.timeout.count(), repository},
                                 std::nullopt, std::nullopt};
    }
    if (outcome.termination == GitProcessOutcome::Termination::outputTooLarge) {
        GitProbeAnswer answer;
        answer.failed = GitFailedRun{candidate, gitProbeCommand(), GitOutputTooLargeError::reason(GitProcessRequest::kMostOutputBytes)};
        co_return answer;
    }
    if (outcome.termination == GitProcessOutcome::Termination::launchFailed) {
        // git never ran (the folder went away, or no process could be made): git said nothing, and
        // no exit status stands for it.
        GitProbeAnswer answer;
        answer.failed = GitFailedRun{candidate, gitProbeCommand(),
                                     QStringLiteral("git could not be started: ")
                                         + QString::fromLocal8Bit(std::strerror(outcome.launchError))
                                         + (outcome.searchPathRefusals.isEmpty()
                                                ? QString()
                                                : QStringLiteral("; ") + outcome.searchPathRefusals)};
        co_return answer;
    }
    if (!outcome.succeeded()) {
        GitProbeAnswer answer;
        if (outcome.termination == GitProcessOutcome::Termination::exited) {
            answer.refused = refusedFolder(outcome.standardError);
        }
        if (!answer.refused) {
            answer.failed = failedProbe(candidate, outcome);
        }
        co_return answer;
    }
    const auto found = gitFolderAndTop(outcome.standardOutput);
    if (!found) {
        co_return GitProbeAnswer{};
    }
    const auto& [gitFolder, top] = *found;
    // Then the folders of the one git found, whichever way it got there, as every later run judges them.
    if (const std::optional<QString> why = untrustedGitFolderBecause(gitFolder)) {
        co_return notReadFor(candidate, *why);
    }
    const QUrl topURL = fileurl::standardized(localfilepath::fileURL(fileNameEncoding::decode(top)));
    const QByteArray own = localpathaccess::realPath(gitFolder);
    QByteArray fromTop = gitFolderNamedIn(top);
    if (fromTop.isEmpty()) {
        // No ".git" in the top folder (a work tree configured elsewhere): git there walks up, or finds
        // nothing; ask it.
        auto checking = GitProcessRunner::run(
            probeRequest(fileNameEncoding::decode(top), workTreeCheckCommand(), settings),
            &GitProcessRunner::discoveryPool());
        const GitProcessOutcome checked = co_await std::move(checking);
        if (checked.termination == GitProcessOutcome::Termination::cancelled) {
            throw TaskCancelled();
        }
        if (checked.termination == GitProcessOutcome::Termination::timedOut) {
            co_return GitProbeAnswer{std::nullopt, std::nullopt,
                                     GitUnansweredRun{topURL, workTreeCheckCommand(), settings.timeout.count(), QUrl()},
                                     std::nullopt, std::nullopt};
        }
        if (checked.succeeded() && checked.standardOutput.endsWith('\n')) {
            fromTop = localpathaccess::realPath(checked.standardOutput.chopped(1));
        }
    }
    if (!own.isEmpty() && own == fromTop) {
        co_return GitProbeAnswer{topURL, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    }
    const QString shownTop = fileNameEncoding::displayText(top);
    GitUntrustedRepository notRead;
    notRead.folder = candidate;
    notRead.kind = GitUntrustedRepository::Kind::workTree;
    notRead.reason = fromTop.isEmpty()
        ? QStringLiteral("git finds no repository in its work tree ") + shownTop
        : QStringLiteral("its work tree ") + shownTop + QStringLiteral(" is another repository's");
    co_return GitProbeAnswer{std::nullopt, std::nullopt, std::nullopt, notRead, std::nullopt};
}

} // namespace

bool holdsGitEntry(const QUrl& folder)
{
    const QByteArray git = LocalFilePath::fromFileURL(folder).value_or(LocalFilePath()).bytes() + "/.git";
    struct stat status {};
    return ::lstat(git.constData(), &status) == 0;
}

const QStringList& gitProbeCommand()
{
    static const QStringList command{QStringLiteral("rev-parse"), QStringLiteral("--absolute-git-dir"),
                                     QStringLiteral("--show-toplevel")};
    return command;
}

QByteArray nearestGitEntry(const QByteArray& folder)
{
    const QByteArray start = localpathaccess::realPath(folder);
    struct stat origin {};
    if (start.isEmpty() || ::stat(start.constData(), &origin) != 0) {
        return {};
    }
    QByteArray at = start;
    for (;;) {
        const QByteArray prefix = at == "/" ? QByteArray() : at;
        if (exists(prefix + "/.git")) {
            return prefix + "/.git";
        }
        if (exists(prefix + "/HEAD") && exists(prefix + "/objects") && exists(prefix + "/refs")) {
            return at;
        }
        if (at == "/") {
            return {};
        }
        const QByteArray parent = parentOf(at);
        struct stat up {};
        if (::stat(parent.constData(), &up) != 0 || up.st_dev != origin.st_dev) {
            return {};
        }
        at = parent;
    }
}

QByteArray repositoryGitOpens(const QByteArray& folder)
{
    const QByteArray entry = nearestGitEntry(folder);
    if (entry.isEmpty()) {
        return {};
    }
    struct stat status {};
    if (::stat(entry.constData(), &status) != 0) {
        return entry;
    }
    QByteArray gitFolder = entry;
    if (S_ISREG(status.st_mode)) {
        // A linked work tree's or a submodule's ".git" file: "gitdir: <folder>", relative to the
        // folder holding it. One that names nothing readable is its own (git fails there at once).
        const QByteArray named = gitNamedFolder(entry, parentOf(entry), "gitdir: ");
        const QByteArray resolved = named.isEmpty() ? QByteArray() : localpathaccess::realPath(named);
        if (resolved.isEmpty()) {
            return entry;
        }
        gitFolder = resolved;
    } else if (const QByteArray resolved = localpathaccess::realPath(entry); !resolved.isEmpty()) {
        gitFolder = resolved;
    }
    // A linked work tree's git folder keeps its configuration and objects in the common one it names.
    const QByteArray common = gitNamedFolder(gitFolder + "/commondir", gitFolder, "");
    if (!common.isEmpty()) {
        if (const QByteArray resolved = localpathaccess::realPath(common); !resolved.isEmpty()) {
            return resolved;
        }
    }
    return gitFolder;
}

QCoro::Task<GitProbeAnswer> probeRepository(QUrl candidate, GitRunSettings settings)
{
    const QString folder = localfilepath::toLocalText(candidate);
    if (folder.isEmpty()) {
        co_return GitProbeAnswer{};
    }
    const QByteArray folderBytes = fileNameEncoding::encode(folder);
    const QByteArray repository = repositoryGitOpens(folderBytes);
    QByteArray key = repository;
    if (key.isEmpty()) {
        // In no repository as far as can be told: its probe waits for no other folder's.
        key = QByteArray("folder:") + folderBytes;
    }
    ProbeTurns& turns = probeTurns();
    for (;;) {
        if (settings.stopToken.stop_requested()) {
            throw TaskCancelled();
        }
        std::shared_ptr<ProbeTurn> turn;
        std::shared_ptr<QPromise<int>> waiting;
        quint64 waiter = 0;
        {
            const std::lock_guard lock(turns.mutex);
            std::shared_ptr<ProbeTurn>& slot = turns.byRepository[key];
            if (!slot) {
                slot = std::make_shared<ProbeTurn>();
                slot->folder = folderBytes;
            }
            turn = slot;
            if (turn->folder == folderBytes) {
                ++turn->runners;
            } else {
                waiting = std::make_shared<QPromise<int>>();
                waiting->start();
                waiter = ++turns.lastWaiter;
                turn->waiters.emplace(waiter, waiting);
            }
        }
        if (!waiting) {
            std::optional<GitProbeAnswer> answer;
            bool atLimit = false;
            try {
                auto running = runProbe(candidate, folder, repositoryURL(repository), settings);
                answer = co_await std::move(running);
                atLimit = answer->unanswered.has_value();
            } catch (...) {
                endRun(key, turn, false);
                throw;
            }
            endRun(key, turn, atLimit);
            co_return *answer;
        }
        // Another folder of the same repository is being probed: wait for it, or for this caller's stop.
        QFuture<int> verdict = waiting->future();
        int answered = ProbeTurn::stopped;
        {
            const std::stop_callback leave(settings.stopToken, [&turns, turn, waiter] {
                std::shared_ptr<QPromise<int>> left;
                {
                    const std::lock_guard lock(turns.mutex);
                    const auto found = turn->waiters.find(waiter);
                    if (found == turn->waiters.end()) {
                        return;
                    }
                    left = std::move(found->second);
                    turn->waiters.erase(found);
                }
                left->addResult(ProbeTurn::stopped);
                left->finish();
            });
            answered = co_await std::move(verdict);
        }
        if (answered == ProbeTurn::stopped) {
            throw TaskCancelled();
        }
        if (answered == ProbeTurn::endedAtLimit) {
            co_return GitProbeAnswer{std::nullopt, std::nullopt,
                                     GitUnansweredRun{candidate, gitProbeCommand(), settings.timeout.count(),
                                                      repositoryURL(repository)},
                                     std::nullopt, std::nullopt};
        }
        // It ended in time: this folder's own probe runs now (its answer may differ).
    }
}

} // namespace kestrova
