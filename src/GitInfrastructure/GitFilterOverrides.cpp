#include "GitInfrastructure/GitFilterOverrides.h"

#include "AppMessaging/TaskSupport.h"
#include "FileSystemDomain/FileNameEncoding.h"
#include "GitInfrastructure/GitConfigurationTrust.h"
#include "GitInfrastructure/GitIndexGitlinks.h"
#include "GitInfrastructure/GitOffThread.h"
#include "GitInfrastructure/GitProcessError.h"
#include "GitInfrastructure/GitProcessRunner.h"
#include "GitInfrastructure/GitRepositoryTrust.h"
#include "GitInfrastructure/LocalGitService.h"

#include <QDir>
#include <QSet>

#include <functional>
#include <mutex>
#include <vector>

#include <sys/stat.h>

namespace kestrova {

namespace {

using Overrides = QList<std::pair<QByteArray, QByteArray>>;

QCoro::Task<QByteArray> read(QString folder, QStringList arguments, GitRunSettings settings, bool missingIsEmpty)
{
    GitProcessRequest request;
    request.arguments = LocalGitService::outputPinningOptions();
    request.arguments.append(LocalGitService::unattendedOptions());
    request.executesGitAlone = true;
    request.arguments.append(arguments);
    request.workingDirectory = folder;
    request.environment = LocalGitService::runEnvironment(LocalGitService::Access::readOnly);
    // ":/" below is the top of the repository, whatever the user's environment says of pathspecs.
    request.environment.removeIf([](const QString& entry) { return entry.startsWith(QLatin1String("GIT_LITERAL_PATHSPECS=")); });
    request.timeout = settings.timeout;
    request.stopToken = settings.stopToken;
    request.shared = true;
    auto running = GitProcessRunner::run(std::move(request));
    const GitProcessOutcome outcome = co_await std::move(running);
    switch (outcome.termination) {
    case GitProcessOutcome::Termination::launchFailed:
        throw GitLaunchError(arguments, outcome.launchError, outcome.searchPathRefusals);
    case GitProcessOutcome::Termination::timedOut:
        throw GitTimeoutError(arguments, settings.timeout.count());
    case GitProcessOutcome::Termination::outputTooLarge:
        throw GitOutputTooLargeError(arguments, GitProcessRequest::kMostOutputBytes);
    case GitProcessOutcome::Termination::cancelled:
        throw TaskCancelled();
    case GitProcessOutcome::Termination::exited:
    case GitProcessOutcome::Termination::signalled:
        break;
    }
    const bool exited = outcome.termination == GitProcessOutcome::Termination::exited;
    if (exited && (outcome.status == 0 || (missingIsEmpty && outcome.status == 1))) {
        co_return outcome.status == 0 ? outcome.standardOutput : QByteArray();
    }
    throw GitProcessError(arguments, exited ? outcome.status : 128 + outcome.status,
                          QString::fromUtf8(outcome.standardError));
}

// What git makes of "%(prefix)/": its installation prefix (where it was built to live, or found
// itself), the same for every run of the same git, so learnt once. Asked of git itself, since only
// git knows which of the two it uses; nothing while git does not answer.
QCoro::Task<std::optional<QByteArray>> gitPrefix(QString folder, GitRunSettings settings)
{
    static std::mutex lock;
    static std::optional<QByteArray> learnt;
    {
        const std::lock_guard guard(lock);
        if (learnt) {
            // A copy: a co_return of the static itself could move it away.
            std::optional<QByteArray> known = learnt;
            co_return known;
        }
    }
    const QStringList arguments{QStringLiteral("config"),      QStringLiteral("--file"),
                                QStringLiteral("/dev/null"),   QStringLiteral("--type=path"),
                                QStringLiteral("--default=%(prefix)/"), QStringLiteral("--get"),
                                QStringLiteral("kestrova.prefix")};
    auto asking = read(std::move(folder), arguments, std::move(settings), false);
    QByteArray answer;
    try {
        answer = co_await std::move(asking);
    } catch (const GitError&) {
        co_return std::nullopt;
    }
    if (!answer.endsWith("/\n") || !answer.startsWith('/')) {
        co_return std::nullopt;
    }
    answer.chop(1);
    const std::lock_guard guard(lock);
    learnt = answer;
    co_return std::optional<QByteArray>(answer);
}

struct Reading {
    QByteArray filters;
    QByteArray gitlinks;
};

QCoro::Task<Reading> readRepository(QString folder, GitRunSettings settings, bool listGitlinks)
{
    // Every setting with the file it came from: the filters to turn off, and the files (includes
    // among them) whose owners could change them before the next run.
    auto filters = read(folder,
                        {QStringLiteral("config"), QStringLiteral("-z"), QStringLiteral("--show-origin"),
                         QStringLiteral("--list")},
                        settings, true);
    std::optional<QCoro::Task<QByteArray>> gitlinks;
    if (listGitlinks) {
        gitlinks.emplace(read(folder,
                              {QStringLiteral("ls-files"), QStringLiteral("-z"), QStringLiteral("--stage"),
                               QStringLiteral("--"), QStringLiteral(":/")},
                              settings, false));
    }
    Reading reading;
    std::exception_ptr failure;
    try {
        reading.filters = co_await std::move(filters);
    } catch (...) {
        failure = std::current_exception();
    }
    if (gitlinks) {
        // Waited for even when the other failed: nothing outlives the operation.
        try {
            reading.gitlinks = co_await std::move(*gitlinks);
        } catch (...) {
            failure = failure ? failure : std::current_exception();
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return reading;
}

// Whether git would enter the folder as a submodule: it holds a ".git" (a folder, or a file naming one).
bool populated(const QString& folder)
{
    struct stat status {};
    return ::lstat(fileNameEncoding::encode(folder + QStringLiteral("/.git")).constData(), &status) == 0;
}

// The last value of `key` (as git lists it, in lower case) a file sets in a "config -z --show-origin
// --list": the settings on the listing's own command line are the unattended runs', not a command's.
std::optional<QByteArray> lastValue(const QByteArray& listing, const QByteArray& key)
{
    std::optional<QByteArray> value;
    const QList<QByteArray> parts = listing.split('\0');
    for (qsizetype i = 1; i < parts.size(); i += 2) {
        if (parts[i - 1].startsWith("file:") && parts[i].startsWith(key + '\n')) {
            value = parts[i].mid(key.size() + 1);
        }
    }
    return value;
}

QCoro::Task<GitRepositoryJudgment> overridesIn(QString folder, GitRunSettings settings)
{
    GitRepositoryJudgment judgment;
    QByteArray listings;
    QSet<QString> seen{QDir::cleanPath(folder)};
    QStringList level{folder};
    bool outermost = true;
    while (!level.isEmpty()) {
        std::vector<std::optional<QCoro::Task<Reading>>> readings;
        std::vector<std::optional<gitindexgitlinks::IndexStamp>> stamps;
        std::vector<std::optional<QList<QByteArray>>> known;
        std::exception_ptr failure;
        for (const QString& repository : std::as_const(level)) {
            // A repository whose folders another user could change is not read at all: its
            // configuration, refs and index may be theirs, whatever the files say.
            if (const std::optional<QString> why = untrustedRepositoryBecause(fileNameEncoding::encode(repository))) {
                failure = failure ? failure : std::make_exception_ptr(GitUntrustedRepositoryError(repository, *why));
                stamps.emplace_back();
                known.emplace_back();
                readings.emplace_back();
                continue;
            }
            // The gitlinks change only with the index: not listed again while it stays the same.
            stamps.push_back(gitindexgitlinks::indexStamp(repository));
            known.push_back(stamps.back() ? gitindexgitlinks::find(repository, *stamps.back()) : std::nullopt);
            readings.emplace_back(readRepository(repository, settings, !known.back()));
        }
        QStringList next;
        for (qsizetype i = 0; i < level.size(); ++i) {
            if (!readings[static_cast<size_t>(i)]) {
                continue;
            }
            Reading reading;
            bool unreadable = false;
            try {
                reading = co_await std::move(*readings[static_cast<size_t>(i)]);
            } catch (const GitProcessError&) {
                unreadable = true;
                if (!outermost) {
                    failure = failure ? failure : std::current_exception();
                }
            } catch (...) {
                failure = failure ? failure : std::current_exception();
                continue;
            }
            if (unreadable && !outermost) {
                continue;
            }
            if (unreadable) {
                // Outside any repository the folder has no index: its own configuration is all there
                // is, and there are no submodules.
                auto alone = readRepository(level[i], settings, false);
                try {
                    reading = co_await std::move(alone);
                } catch (...) {
                    failure = failure ? failure : std::current_exception();
                    continue;
                }
            }
            // The filters are turned off by the names this listing gives; a file someone else may
            // change could name another by the time the run reads it, whatever the timing.
            std::optional<QByteArray> prefix;
            if (namesGitPrefix(reading.filters)) {
                prefix = co_await gitPrefix(level[i], settings);
            }
            if (const std::optional<QString> why = untrustedConfigurationBecause(reading.filters, level[i], prefix)) {
                failure = failure ? failure
                                  : std::make_exception_ptr(GitUntrustedConfigurationError(level[i], *why));
                continue;
            }
            if (outermost) {
                judgment.hooksPath = lastValue(reading.filters, QByteArrayLiteral("core.hookspath"));
            }
            listings += reading.filters;
            listings += '\0';
            QList<QByteArray> gitlinks;
            if (const auto& kept = known[static_cast<size_t>(i)]) {
                gitlinks = *kept;
            } else {
                // The listing has a line per file of the index: hundreds of thousands in a large work tree.
                auto finding = offThread([listing = std::move(reading.gitlinks)] { return gitlinkPaths(listing); });
                gitlinks = co_await std::move(finding);
                if (const auto& stamp = stamps[static_cast<size_t>(i)]; stamp && !unreadable) {
                    gitindexgitlinks::remember(level[i], *stamp, gitlinks);
                }
            }
            for (const QByteArray& path : gitlinks) {
                const QString child = QDir::cleanPath(level[i] + QLatin1Char('/') + fileNameEncoding::decode(path));
                if (!seen.contains(child) && populated(child)) {
                    seen.insert(child);
                    next.append(child);
                }
            }
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
        outermost = false;
        level = std::move(next);
    }
    judgment.filterOverrides = LocalGitService::filterDriverOverrides(listings);
    co_return judgment;
}

std::mutex afterListingLock;
std::function<void(const QString&)> afterListing;

} // namespace

QCoro::Task<GitRepositoryJudgment> judgedRepository(QString folder, GitRunSettings settings)
{
    auto listing = overridesIn(folder, std::move(settings));
    GitRepositoryJudgment judgment = co_await std::move(listing);
    std::function<void(const QString&)> step;
    {
        const std::lock_guard guard(afterListingLock);
        step = afterListing;
    }
    if (step) {
        step(folder);
    }
    co_return judgment;
}

AfterFilterListing::AfterFilterListing(std::function<void(const QString& folder)> step)
{
    const std::lock_guard guard(afterListingLock);
    afterListing = std::move(step);
}

AfterFilterListing::~AfterFilterListing()
{
    const std::lock_guard guard(afterListingLock);
    afterListing = nullptr;
}

QCoro::Task<Overrides> unattendedFilterOverrides(QString folder, GitRunSettings settings)
{
    auto judging = judgedRepository(std::move(folder), std::move(settings));
    co_return (co_await std::move(judging)).filterOverrides;
}

QList<QByteArray> gitlinkPaths(const QByteArray& stageListing)
{
    // Entries "<mode> <object> <stage>\t<path>\0"; a path in conflict shows once per stage.
    QList<QByteArray> paths;
    QSet<QByteArray> seen;
    for (const QByteArray& entry : stageListing.split('\0')) {
        const qsizetype tab = entry.indexOf('\t');
        if (tab < 0 || !entry.startsWith("160000 ")) {
            continue;
        }
        const QByteArray path = entry.mid(tab + 1);
        if (!path.isEmpty() && !seen.contains(path)) {
            seen.insert(path);
            paths.append(path);
        }
    }
    return paths;
}

} // namespace kestrova
