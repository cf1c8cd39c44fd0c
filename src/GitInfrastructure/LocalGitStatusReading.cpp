#include "GitInfrastructure/LocalGitStatusReading.h"

#include "FileSystemDomain/FileNameEncoding.h"
#include "FileSystemDomain/LocalFilePath.h"
#include "GitInfrastructure/GitDiffParser.h"
#include "GitInfrastructure/GitDiscoveryProbe.h"
#include "GitInfrastructure/GitError.h"
#include "GitInfrastructure/GitOffThread.h"
#include "GitInfrastructure/GitProcessError.h"
#include "GitInfrastructure/GitPorcelainV2Parser.h"
#include "GitInfrastructure/LocalGitServiceRuns.h"

#include "AppMessaging/TaskSupport.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <stop_token>

#include <sys/stat.h>

namespace kestrova::localgit {

namespace {

using LineCountTable = QHash<QString, GitDiffParser::LineCounts>;

std::optional<GitDiffParser::LineCounts> lineCountsOf(const GitChangedResource& resource, const LineCountTable& counts)
{
    auto count = counts.constFind(resource.path);
    if (count == counts.constEnd() && resource.oldPath) {
        count = counts.constFind(GitDiffParser::renameDisplayName(*resource.oldPath, resource.path));
        if (count == counts.constEnd()) {
            count = counts.constFind(GitDiffParser::renameDisplayName(*resource.oldPath, resource.path, false));
        }
    }
    return count == counts.constEnd() ? std::nullopt : std::optional(*count);
}

// Paths whose rows need the counts of one side alone: changed both in the index and in the work tree,
// in conflict, or deleted from the index and present again untracked. For every other row, the
// difference between HEAD and the work tree is exactly its one side's.
QSet<QString> pathsChangedOnBothSides(const QList<GitChangedResource>& resources)
{
    QSet<QString> staged;
    QSet<QString> other;
    for (const GitChangedResource& resource : resources) {
        if (resource.group == GitResourceGroup::conflicts) {
            staged.insert(resource.path);
            other.insert(resource.path);
        } else {
            (resource.group == GitResourceGroup::staged ? staged : other).insert(resource.path);
        }
    }
    return staged.intersect(other);
}

void applyLineCounts(GitStatusSnapshot& snapshot, const QSet<QString>& huge, const LineCountTable& combined,
                     const QSet<QString>& bothSides, const LineCountTable& unstaged, const LineCountTable& staged)
{
    for (GitChangedResource& resource : snapshot.resources) {
        if (resource.group == GitResourceGroup::untracked || huge.contains(resource.path)) {
            continue;
        }
        const LineCountTable& counts = !bothSides.contains(resource.path)    ? combined
            : resource.group == GitResourceGroup::staged                     ? staged
                                                                             : unstaged;
        if (const auto count = lineCountsOf(resource, counts)) {
            resource.additions = count->additions;
            resource.deletions = count->deletions;
        }
    }
}

// Most paths named to one git run.
constexpr qsizetype kMostNamedPaths = 500;

// The changed paths whose work-tree file is larger than kLargestCountedFileBytes, with the old path of
// each such rename. Untracked rows get no counts, so they are not looked at.
QSet<QString> hugePathsIn(const QList<GitChangedResource>& resources, const QString& top)
{
    QSet<QString> huge;
    for (const GitChangedResource& resource : resources) {
        if (resource.group == GitResourceGroup::untracked) {
            continue;
        }
        struct stat status {};
        const QByteArray file = fileNameEncoding::encode(QString(top + QLatin1Char('/') + resource.path));
        if (::lstat(file.constData(), &status) == 0 && S_ISREG(status.st_mode)
            && status.st_size > kLargestCountedFileBytes) {
            huge.insert(resource.path);
            if (resource.oldPath) {
                huge.insert(*resource.oldPath);
            }
        }
    }
    return huge;
}

// Arguments after the options of a counting run that leave the huge paths out, each taken as it stands
// (the run starts with --noglob-pathspecs, so that the exclusion's magic is read).
QStringList excluding(const QSet<QString>& huge)
{
    QStringList tail{QStringLiteral("--")};
    for (const QString& path : huge) {
        tail.append(QStringLiteral(":(exclude,literal)") + path);
    }
    return tail;
}

// Which rows need the counts of one side alone, and the paths to name to git for them (none: all).
struct LineCountPlan {
    bool anyTracked = false;
    QSet<QString> bothSides;
    QStringList named;
};

LineCountPlan planLineCounts(const QList<GitChangedResource>& resources, bool hasCombined)
{
    LineCountPlan plan;
    plan.anyTracked = std::any_of(resources.cbegin(), resources.cend(),
                                  [](const GitChangedResource& r) { return r.group != GitResourceGroup::untracked; });
    if (!plan.anyTracked) {
        return plan;
    }
    // Before the first commit there is no HEAD to compare with: every row's side on its own.
    if (hasCombined) {
        plan.bothSides = pathsChangedOnBothSides(resources);
    } else {
        for (const GitChangedResource& resource : resources) {
            plan.bothSides.insert(resource.path);
        }
    }
    // Limited to the paths that need it (both sides of a rename: limited to the new path alone, a
    // staged rename would count as added whole), unless they are too many to name.
    if (hasCombined && !plan.bothSides.isEmpty() && plan.bothSides.size() <= kMostNamedPaths) {
        QSet<QString> named;
        for (const GitChangedResource& resource : resources) {
            if (plan.bothSides.contains(resource.path)) {
                named.insert(resource.path);
                if (resource.oldPath) {
                    named.insert(*resource.oldPath);
                }
            }
        }
        plan.named = named.values();
    }
    return plan;
}

// The output of a counting run, or none; the first run stopped at its limit is kept in `unanswered`,
// for the rows to say their counts are missing because git did not answer.
QCoro::Task<std::optional<QString>> countingOutput(QCoro::Task<QString> running, QUrl folder,
                                                   std::shared_ptr<std::optional<GitUnansweredRun>> unanswered)
{
    try {
        co_return co_await std::move(running);
    } catch (const GitTimeoutError& error) {
        if (!*unanswered) {
            *unanswered = GitUnansweredRun{folder, error.arguments(), error.timeoutMs(), QUrl()};
        }
    } catch (const GitError&) {
    }
    co_return std::nullopt;
}

// The line counts of the rows, from one diff of HEAD against the work tree where that tells each row
// its own side; per side only for the paths changed on both. A path whose work-tree file is huge is
// left out of every counting run: the diff of HEAD that started beside status is stopped and run again
// without it. What goes over every row is done off the awaiting thread.
QCoro::Task<GitStatusSnapshot> countLines(Context context, GitStatusSnapshot snapshot, QString top,
                                          std::optional<QCoro::Task<QString>> combinedRun, std::stop_source combinedStop)
{
    const auto diff = [](QStringList options) {
        options.prepend(QStringLiteral("diff"));
        options.append({QStringLiteral("--no-ext-diff"), QStringLiteral("--no-textconv"), QStringLiteral("--numstat")});
        return options;
    };
    // The sides that look at the work tree are read by git's plumbing, which never writes the index.
    const auto plumbing = [](QString command, QStringList options) {
        options.prepend(command);
        options.append({QStringLiteral("-M"), QStringLiteral("--no-ext-diff"), QStringLiteral("--no-textconv"),
                        QStringLiteral("--numstat")});
        return options;
    };
    auto unanswered = std::make_shared<std::optional<GitUnansweredRun>>();
    const auto counted = [unanswered](GitStatusSnapshot snapshot) {
        snapshot.lineCountsUnanswered = *unanswered;
        return snapshot;
    };
    const auto output = [&context, unanswered](QCoro::Task<QString> running) {
        return countingOutput(std::move(running), context.workspaceURL, unanswered);
    };
    auto looking = offThread([resources = snapshot.resources, top] { return hugePathsIn(resources, top); });
    const QSet<QString> huge = co_await std::move(looking);
    // Too many to name: no counts at all rather than a diff of all of them.
    const bool countNothing = huge.size() > kMostNamedPaths;
    const QStringList leftOut = huge.isEmpty() || countNothing ? QStringList() : excluding(huge);
    const QStringList magic = leftOut.isEmpty() ? QStringList() : QStringList{QStringLiteral("--noglob-pathspecs")};
    std::optional<QString> combined;
    if (combinedRun) {
        if (!huge.isEmpty()) {
            combinedStop.request_stop();
        }
        bool stopped = false;
        try {
            auto reading = output(std::move(*combinedRun));
            combined = co_await std::move(reading);
        } catch (const TaskCancelled&) {
            if (context.settings.stopToken.stop_requested() || huge.isEmpty()) {
                throw;
            }
            stopped = true;
        }
        if (stopped && !countNothing) {
            auto rerun = output(run(
                context, magic + plumbing(QStringLiteral("diff-index"), {}) + QStringList{QStringLiteral("HEAD")} + leftOut,
                kReads));
            combined = co_await std::move(rerun);
        }
    }
    // git did not answer (an attributes file it waits on, say): the other runs would wait the same.
    if (countNothing || *unanswered) {
        co_return counted(std::move(snapshot));
    }
    auto planning = offThread([resources = snapshot.resources, hasCombined = combined.has_value()] {
        return planLineCounts(resources, hasCombined);
    });
    LineCountPlan plan = co_await std::move(planning);
    if (!plan.anyTracked) {
        co_return counted(std::move(snapshot));
    }
    if (combined && plan.bothSides.isEmpty()) {
        auto applying = offThread([snapshot = std::move(snapshot), huge, combined = std::move(*combined)]() mutable {
            applyLineCounts(snapshot, huge, GitDiffParser::parseNumstat(combined), {}, {}, {});
            return std::move(snapshot);
        });
        GitStatusSnapshot applied = co_await std::move(applying);
        co_return counted(std::move(applied));
    }
    QStringList tail;
    QStringList runMagic;
    if (!plan.named.isEmpty()) {
        plan.named.removeIf([&huge](const QString& path) { return huge.contains(path); });
        tail.append(QStringLiteral("--"));
        tail.append(plan.named);
    } else if (!leftOut.isEmpty()) {
        tail = leftOut;
        runMagic = magic;
    }
    std::optional<QString> unstaged = QString();
    std::optional<QString> staged = QString();
    if (tail.isEmpty() || tail.size() > 1) {
        auto unstagedRun = output(run(context, runMagic + plumbing(QStringLiteral("diff-files"), {}) + tail, kReads));
        auto stagedRun = output(run(context, runMagic + diff({QStringLiteral("--cached")}) + tail, kReads));
        unstaged = co_await std::move(unstagedRun);
        staged = co_await std::move(stagedRun);
    }
    if (!unstaged || !staged) {
        co_return counted(std::move(snapshot));
    }
    auto applying = offThread([snapshot = std::move(snapshot), huge, combined = std::move(combined),
                               bothSides = plan.bothSides, unstaged = std::move(*unstaged),
                               staged = std::move(*staged)]() mutable {
        applyLineCounts(snapshot, huge, combined ? GitDiffParser::parseNumstat(*combined) : LineCountTable(), bothSides,
                        GitDiffParser::parseNumstat(unstaged), GitDiffParser::parseNumstat(staged));
        return std::move(snapshot);
    });
    GitStatusSnapshot applied = co_await std::move(applying);
    co_return counted(std::move(applied));
}

// The line counts' runs: a blob larger than this counts as binary (no lines) where git looks at its
// size alone, which covers a huge side in HEAD or the index whose work-tree file is small or gone. It
// does not cover a work-tree file of the same size as its blob (git then reads both to compare them
// and counts their lines): those paths are left out of the runs by name.
Context countingContext(Context context)
{
    context.filterOverrides.append({QByteArrayLiteral("core.bigFileThreshold"),
                                    QByteArray::number(kLargestCountedFileBytes)});
    return context;
}

} // namespace

QCoro::Task<GitStatusSnapshot> readStatus(Context context)
{
    // The repository is judged and its filters listed first (every run waits for that); then the
    // folder (printed as its raw bytes, not quoted, then the commit of HEAD when there is one).
    auto filtersRun = filterOverridesIn(context);
    try {
        context.filterOverrides = co_await std::move(filtersRun);
        context.filtersListed = true;
    } catch (const GitUntrustedConfigurationError&) {
        throw;
    } catch (const GitUntrustedRepositoryError&) {
        throw;
    } catch (const GitError&) {
        // Without knowing the filters, status could run them: a folder in a repository is not read.
        // Outside any there are none, nor anything to read.
        if (nearestGitEntry(fileNameEncoding::encode(localfilepath::toLocalText(context.workspaceURL))).isEmpty()) {
            GitStatusSnapshot snapshot;
            snapshot.repository.workspaceURL = context.workspaceURL;
            co_return snapshot;
        }
        throw;
    }
    const QStringList probeArguments{QStringLiteral("rev-parse"), QStringLiteral("--show-toplevel"),
                                     QStringLiteral("--verify"), QStringLiteral("-q"), QStringLiteral("HEAD")};
    auto probe = runForOutcome(context, probeArguments, kReads);
    std::optional<GitProcessOutcome> probed;
    std::exception_ptr probeTimeout;
    try {
        probed = co_await std::move(probe);
    } catch (const GitTimeoutError&) {
        probeTimeout = std::current_exception();
    } catch (const GitError&) {
    }
    if (probeTimeout) {
        // Not "no repository": git did not say.
        std::rethrow_exception(probeTimeout);
    }
    if (probed && probed->termination == GitProcessOutcome::Termination::exited && probed->status > 1
        && (!probed->standardOutput.isEmpty() || holdsGitEntry(context.workspaceURL))) {
        // git named the repository's folder and then could not tell HEAD (a packed-refs it cannot
        // parse, say), or gave up on a ".git" the folder holds (a HEAD it cannot read): a repository
        // git refuses to read, not a folder outside one.
        throw GitProcessError(probeArguments, probed->status, QString::fromUtf8(probed->standardError),
                              QString::fromUtf8(probed->standardOutput));
    }
    std::optional<QString> top;
    bool hasHead = false;
    if (probed && probed->termination == GitProcessOutcome::Termination::exited
        && (probed->status == 0 || probed->status == 1)) {
        QByteArray printed = probed->standardOutput;
        hasHead = probed->status == 0;
        if (hasHead) {
            // Drop the commit's line; the folder's name may itself hold line feeds.
            printed.chop(1);
            printed.truncate(printed.lastIndexOf('\n') + 1);
        }
        top = withoutFinalLineFeed(fileNameEncoding::decode(printed));
    }
    if (!top || top->isEmpty()) {
        GitStatusSnapshot snapshot;
        snapshot.repository.workspaceURL = context.workspaceURL;
        co_return snapshot;
    }
    const QUrl rootURL = localfilepath::fileURL(*top);
    auto reading = runForBytes(
        context, {QStringLiteral("status"), QStringLiteral("--porcelain=v2"), QStringLiteral("--branch")}, kReads);
    // The counts' diff runs beside status, with a stop of its own for when status shows a huge file.
    std::stop_source combinedStop;
    std::stop_callback forwardStop(context.settings.stopToken, [combinedStop]() mutable { combinedStop.request_stop(); });
    std::optional<QCoro::Task<QString>> combinedRun;
    if (hasHead) {
        Context combinedContext = countingContext(context);
        combinedContext.settings.stopToken = combinedStop.get_token();
        // Plumbing: git's own diff of the work tree writes the index when it finds files whose dates
        // changed and contents did not, which the repository's monitor takes for a change by someone.
        combinedRun.emplace(run(std::move(combinedContext),
                                {QStringLiteral("diff-index"), QStringLiteral("-M"), QStringLiteral("--no-ext-diff"),
                                 QStringLiteral("--no-textconv"), QStringLiteral("--numstat"), QStringLiteral("HEAD")},
                                kReads));
    }
    std::optional<QByteArray> output;
    std::exception_ptr statusError;
    try {
        output = co_await std::move(reading);
    } catch (...) {
        statusError = std::current_exception();
    }
    if (statusError) {
        if (combinedRun) {
            auto draining = outputOrNone(std::move(*combinedRun));
            co_await std::move(draining);
        }
        std::rethrow_exception(statusError);
    }
    auto parsing = offThread([output = std::move(*output), workspaceURL = context.workspaceURL, rootURL] {
        return GitPorcelainV2Parser::parse(QString::fromUtf8(output), workspaceURL, rootURL);
    });
    GitStatusSnapshot snapshot = co_await std::move(parsing);
    auto counting = countLines(countingContext(context), std::move(snapshot), *top, std::move(combinedRun), combinedStop);
    co_return co_await std::move(counting);
}

} // namespace kestrova::localgit
