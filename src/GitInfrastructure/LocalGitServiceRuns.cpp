#include "GitInfrastructure/LocalGitServiceRuns.h"

#include "AppMessaging/TaskSupport.h"
#include "FileSystemDomain/LocalFilePath.h"
#include "FileSystemDomain/FileNameEncoding.h"
#include "GitInfrastructure/GitDiscoveryProbe.h"
#include "GitInfrastructure/GitFilterOverrides.h"
#include "GitInfrastructure/GitRepositoryTrust.h"
#include "GitInfrastructure/GitProcessError.h"

#include <cerrno>

namespace kestrova::localgit {

// Runs git and answers how it ended.
QCoro::Task<GitProcessOutcome> runForOutcome(Context context, QStringList arguments, Access access)
{
    const QString directory = localfilepath::toLocalText(context.workspaceURL);
    if (directory.isEmpty()) {
        throw GitLaunchError(arguments, ENOENT);
    }
    // Every run passes here, the reads the application makes by itself and the commands the user asks
    // for: one whose operation did not judge the repository judges it now, and fails as that judgment
    // does. Its folders and every configuration file git reads there, in the repository and in each
    // submodule, must be this user's or root's alone (a read that names no file's contents still
    // reads the refs, objects and configuration, and can start what the configuration names); the
    // hooks a command runs, too. The filters listed on the way are turned off for the reads.
    if (!context.filtersListed) {
        auto judging = judgedRepository(directory, context.settings);
        const GitRepositoryJudgment judgment = co_await std::move(judging);
        if (access == Access::readOnly) {
            context.filterOverrides.append(judgment.filterOverrides);
        } else {
            const QByteArray folder = fileNameEncoding::encode(directory);
            const QByteArray entry = nearestGitEntry(folder);
            const QByteArray top = entry.endsWith("/.git") ? entry.chopped(5) : folder;
            if (const std::optional<QString> why = untrustedHooksBecause(entry, top.isEmpty() ? QByteArray("/") : top,
                                                                         judgment.hooksPath)) {
                throw GitUntrustedRepositoryError(directory, QStringLiteral("its hooks: ") + *why);
            }
        }
        context.filtersListed = true;
    }
    GitProcessRequest request;
    request.arguments = LocalGitService::outputPinningOptions();
    request.arguments.append(access == Access::readOnly ? LocalGitService::unattendedOptions()
                                                        : LocalGitService::repositoryProgramOverrides());
    // Paths (after "--") are taken as they stand: "*", ":" and friends in a name are no pathspec
    // magic, so a path names that one file and no other. Only there: git stash's own inner runs
    // misbehave under literal pathspecs. A run that starts with --noglob-pathspecs writes its own
    // magic instead, and every path of it carries "literal".
    if (arguments.contains(QStringLiteral("--")) && arguments.value(0) != QStringLiteral("--noglob-pathspecs")) {
        request.arguments.append(QStringLiteral("--literal-pathspecs"));
    }
    request.arguments.append(arguments);
    request.workingDirectory = directory;
    request.environment = LocalGitService::runEnvironment(access);
    if (access == Access::readOnly) {
        request.environment = LocalGitService::withConfigOverrides(request.environment, context.filterOverrides);
    }
    request.timeout = context.settings.timeout;
    request.stopToken = context.settings.stopToken;
    request.shared = access == Access::readOnly;
    // The filters listed above are those of the configuration as it was read; one named in it since
    // (before git reads it again, in a submodule too) is refused by the kernel instead.
    request.executesGitAlone = access == Access::readOnly;
    request.endGroupAtExit = access == Access::readOnly;
    auto running = GitProcessRunner::run(std::move(request));
    GitProcessOutcome outcome = co_await std::move(running);
    switch (outcome.termination) {
    case GitProcessOutcome::Termination::exited:
    case GitProcessOutcome::Termination::signalled:
        co_return outcome;
    case GitProcessOutcome::Termination::launchFailed:
        throw GitLaunchError(arguments, outcome.launchError, outcome.searchPathRefusals);
    case GitProcessOutcome::Termination::timedOut:
        throw GitTimeoutError(arguments, context.settings.timeout.count());
    case GitProcessOutcome::Termination::outputTooLarge:
        throw GitOutputTooLargeError(arguments, GitProcessRequest::kMostOutputBytes);
    case GitProcessOutcome::Termination::cancelled:
        break;
    }
    throw TaskCancelled();
}

// Runs git and answers its standard output as bytes.
QCoro::Task<QByteArray> runForBytes(Context context, QStringList arguments, Access access)
{
    auto running = runForOutcome(context, arguments, access);
    const GitProcessOutcome outcome = co_await std::move(running);
    if (outcome.termination == GitProcessOutcome::Termination::signalled || outcome.status != 0) {
        throw GitProcessError(arguments,
                              outcome.termination == GitProcessOutcome::Termination::signalled ? 128 + outcome.status
                                                                                               : outcome.status,
                              QString::fromUtf8(outcome.standardError), QString::fromUtf8(outcome.standardOutput));
    }
    co_return outcome.standardOutput;
}

QCoro::Task<QString> run(Context context, QStringList arguments, Access access)
{
    auto running = runForBytes(std::move(context), std::move(arguments), access);
    const QByteArray output = co_await std::move(running);
    co_return QString::fromUtf8(output);
}

// git ends a printed path with one line feed; the path itself may end in spaces.
QString withoutFinalLineFeed(QString text)
{
    if (text.endsWith(QLatin1Char('\n'))) {
        text.chop(1);
    }
    return text;
}

QCoro::Task<std::optional<QString>> outputOrNone(QCoro::Task<QString> running)
{
    try {
        co_return co_await std::move(running);
    } catch (const GitError&) {
        co_return std::nullopt;
    }
}

// The filter drivers the repository's configuration and its submodules' define, as overrides that
// turn each off: the commands they name are the repositories', and nobody asked to run them.
QCoro::Task<QList<std::pair<QByteArray, QByteArray>>> filterOverridesIn(Context context)
{
    const QString directory = localfilepath::toLocalText(context.workspaceURL);
    if (directory.isEmpty()) {
        throw GitLaunchError({QStringLiteral("config")}, ENOENT);
    }
    auto reading = unattendedFilterOverrides(directory, context.settings);
    co_return co_await std::move(reading);
}

} // namespace kestrova::localgit
