#include "GitInfrastructure/LocalGitService.h"
#include "FileSystemInfrastructure/LocalPathAccess.h"

#include "AppMessaging/TaskSupport.h"
#include "FileSystemDomain/FileNameEncoding.h"
#include "FileSystemDomain/LocalFilePath.h"
#include "GitInfrastructure/GitBranchTreeBuilder.h"
#include "GitInfrastructure/GitDiffParser.h"
#include "GitInfrastructure/GitFilterOverrides.h"
#include "GitInfrastructure/GitLogParser.h"
#include "GitInfrastructure/GitOffThread.h"
#include "ProcessInfrastructure/ChildSearchPath.h"
#include "GitInfrastructure/GitPorcelainV2Parser.h"
#include "GitInfrastructure/GitProcessError.h"
#include "GitInfrastructure/GitProcessRunner.h"
#include "GitInfrastructure/GitStashParser.h"
#include "GitInfrastructure/LocalGitServiceRuns.h"
#include "GitInfrastructure/LocalGitStatusReading.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QSet>

#include <algorithm>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace kestrova {

namespace {

using namespace localgit;

QStringList pathArguments(QStringList head, const QStringList& paths)
{
    head.append(QStringLiteral("--"));
    head.append(paths);
    return head;
}

// An untracked file larger than this shows no lines.
constexpr qint64 kMaxUntrackedDiffBytes = 8 * 1024 * 1024;

QCoro::Task<GitDiffSnapshot> diffIn(Context context, GitDiffScope scope)
{
    // The repository's own diff programs and text conversions are not run: the panel shows git's
    // own comparison of the bytes.
    QStringList head{QStringLiteral("diff"), QStringLiteral("--no-ext-diff"), QStringLiteral("--no-textconv")};
    QStringList tail;
    if (const auto* unstaged = std::get_if<GitDiffScope::Unstaged>(&scope.value)) {
        if (unstaged->path) {
            tail = {QStringLiteral("--"), *unstaged->path};
        }
    } else if (const auto* staged = std::get_if<GitDiffScope::Staged>(&scope.value)) {
        head.append(QStringLiteral("--cached"));
        if (staged->path && staged->oldPath) {
            // Both sides of the rename, paired again by git: limited to the new path alone, the
            // file would show as added whole.
            head.append(QStringLiteral("-M"));
            tail = {QStringLiteral("--"), *staged->oldPath, *staged->path};
        } else if (staged->path) {
            tail = {QStringLiteral("--"), *staged->path};
        }
    } else {
        const auto& range = std::get<GitDiffScope::Commit>(scope.value);
        const QString revisions = range.parent + QStringLiteral("..") + range.commit;
        if (revisions.startsWith(QLatin1Char('-'))) {
            throw GitInvalidNameError(revisions, QStringLiteral("a revision range cannot begin with \"-\""));
        }
        tail = {revisions};
    }
    auto filtersRun = filterOverridesIn(context);
    context.filterOverrides = co_await std::move(filtersRun);
    context.filtersListed = true;
    auto nameStatusRun = run(context, head + QStringList{QStringLiteral("--name-status")} + tail, kReads);
    const QString nameStatus = co_await std::move(nameStatusRun);
    auto numstatRun = run(context, head + QStringList{QStringLiteral("--numstat")} + tail, kReads);
    const QString numstat = co_await std::move(numstatRun);
    auto patchRun = runForBytes(context, head + QStringList{QStringLiteral("--unified=30")} + tail, kReads);
    const QByteArray patch = co_await std::move(patchRun);
    const auto* unstaged = std::get_if<GitDiffScope::Unstaged>(&scope.value);
    if (nameStatus.trimmed().isEmpty() && unstaged && unstaged->path) {
        // git compares only what it tracks: a new file's diff is its whole content, added.
        auto listing = run(context,
                           {QStringLiteral("ls-files"), QStringLiteral("--others"), QStringLiteral("--exclude-standard"),
                            QStringLiteral("--"), *unstaged->path},
                           kReads);
        const QString untracked = co_await std::move(listing);
        if (!untracked.trimmed().isEmpty()) {
            // By the exact bytes of the folder and the name, either of which may not be UTF-8.
            const LocalFilePath filePath =
                LocalFilePath::fromFileURL(context.workspaceURL).value_or(LocalFilePath()).appending(*unstaged->path);
            const QByteArray content = localpathaccess::readRegularFile(filePath.bytes(), kMaxUntrackedDiffBytes).bytes;
            co_return GitDiffSnapshot{{GitDiffParser::untrackedFile(*unstaged->path, content)}};
        }
    }
    co_return GitDiffSnapshot{GitDiffParser::parseUtf8(nameStatus, numstat, patch)};
}

QCoro::Task<QList<GitCommit>> logIn(Context context, qint64 limit)
{
    // git's own order (newest commit date first, walked as it goes): a date or topological order
    // would walk the whole history before printing the first commit.
    auto reading = runForBytes(context,
                               {QStringLiteral("log"), QStringLiteral("--max-count=") + QString::number(limit),
                                QStringLiteral("--pretty=format:%H%x1f%P%x1f%an%x1f%ae%x1f%ct%x1f%s%x1f%D%x1e")},
                               kReads);
    QByteArray output = co_await std::move(reading);
    // One subject may be megabytes long: decoded and cut off the caller's thread.
    auto parsing = offThread([output = std::move(output)] { return GitLogParser::parse(QString::fromUtf8(output)); });
    co_return co_await std::move(parsing);
}

// The branch HEAD names as status tells it ("refs/heads/" left off), none when HEAD is detached: read
// from HEAD alone, without a status of the whole work tree.
QCoro::Task<std::optional<QString>> currentBranchIn(Context context)
{
    auto reading = runForOutcome(context, {QStringLiteral("symbolic-ref"), QStringLiteral("-q"), QStringLiteral("HEAD")},
                                 kReads);
    const GitProcessOutcome outcome = co_await std::move(reading);
    if (outcome.termination != GitProcessOutcome::Termination::exited || outcome.status == 1) {
        co_return std::nullopt;
    }
    if (outcome.status != 0) {
        throw GitProcessError({QStringLiteral("symbolic-ref")}, outcome.status, QString::fromUtf8(outcome.standardError));
    }
    QString name = withoutFinalLineFeed(QString::fromUtf8(outcome.standardOutput));
    if (name.startsWith(QLatin1String("refs/heads/"))) {
        name.remove(0, 11);
    }
    co_return name;
}

QCoro::Task<QList<GitBranchNode>> branchesIn(Context context)
{
    auto currentRun = currentBranchIn(context);
    // Full ref names: git's short names drop "remotes/" and "tags/", which would file every ref under
    // Local, and they turn ambiguous only where a branch and a tag share a name.
    auto listing = runForBytes(context,
                               {QStringLiteral("for-each-ref"), QStringLiteral("--format=%(refname)"),
                                QStringLiteral("refs/heads"), QStringLiteral("refs/remotes"), QStringLiteral("refs/tags")},
                               kReads);
    std::optional<QString> current;
    std::exception_ptr failure;
    try {
        current = co_await std::move(currentRun);
    } catch (...) {
        failure = std::current_exception();
    }
    // Waited for even when the other failed: nothing outlives the operation.
    QByteArray output = co_await std::move(listing);
    if (failure) {
        std::rethrow_exception(failure);
    }
    // A repository may hold hundreds of thousands of refs.
    auto building = offThread([output = std::move(output), current = std::move(current)] {
        const QStringList refs = QString::fromUtf8(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return GitBranchTreeBuilder::buildFromFullRefNames(refs, current);
    });
    co_return co_await std::move(building);
}

QCoro::Task<void> stageIn(Context context, QStringList paths)
{
    if (paths.isEmpty()) {
        co_return;
    }
    auto adding = run(context, pathArguments({QStringLiteral("add")}, paths), kWrites);
    co_await std::move(adding);
}

QCoro::Task<void> unstageIn(Context context, QStringList paths)
{
    if (paths.isEmpty()) {
        co_return;
    }
    std::optional<GitProcessError> restoreError;
    try {
        auto restoring = run(context, pathArguments({QStringLiteral("restore"), QStringLiteral("--staged")}, paths),
                             kWrites);
        co_await std::move(restoring);
    } catch (const GitProcessError& error) {
        restoreError = error;
    }
    if (!restoreError) {
        co_return;
    }
    // Taking paths out of the index by removal is right only before the first commit. With a HEAD,
    // it would record the files as deleted instead of unstaging them.
    bool hasHead = true;
    try {
        auto verifying = run(context,
                             {QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("--quiet"),
                              QStringLiteral("HEAD")},
                             kReads);
        co_await std::move(verifying);
    } catch (const GitProcessError&) {
        hasHead = false;
    }
    if (hasHead) {
        throw *restoreError;
    }
    auto removing = run(context,
                        pathArguments({QStringLiteral("rm"), QStringLiteral("--cached"), QStringLiteral("-r")}, paths),
                        kWrites);
    co_await std::move(removing);
}

QCoro::Task<void> discardIn(Context context, QStringList paths)
{
    for (const QString& path : paths) {
        std::optional<GitProcessError> restoreError;
        try {
            auto restoring = run(
                context, pathArguments({QStringLiteral("restore"), QStringLiteral("--worktree")}, {path}), kWrites);
            co_await std::move(restoring);
        } catch (const GitProcessError& error) {
            restoreError = error;
        }
        if (!restoreError) {
            continue;
        }
        auto cleaning = run(context, pathArguments({QStringLiteral("clean"), QStringLiteral("-f")}, {path}), kWrites);
        const QString removed = co_await std::move(cleaning);
        // clean succeeds without removing anything when the path is tracked (say the restore failed on
        // an unmerged path or a held index lock): then nothing was discarded, and the restore error is
        // the one that tells why. Its output is localised; only its emptiness is read.
        if (removed.isEmpty()) {
            throw *restoreError;
        }
    }
}

QCoro::Task<QString> commitIn(Context context, QString message, bool amend)
{
    QStringList arguments{QStringLiteral("commit"), QStringLiteral("-m"), message};
    if (amend) {
        arguments.append(QStringLiteral("--amend"));
    }
    auto committing = run(context, arguments, kWrites);
    co_await std::move(committing);
    auto reading = run(context, {QStringLiteral("rev-parse"), QStringLiteral("--short"), QStringLiteral("HEAD")},
                       kReads);
    const QString id = co_await std::move(reading);
    co_return id.trimmed();
}

QCoro::Task<void> runDropping(Context context, QStringList arguments, Access access)
{
    auto running = run(std::move(context), std::move(arguments), access);
    co_await std::move(running);
}

// A branch name git will read as a name: not empty, not an option, and a valid branch name to git.
QCoro::Task<void> requireBranchName(Context context, QString name)
{
    if (name.isEmpty()) {
        throw GitInvalidNameError(name, QStringLiteral("a branch name cannot be empty"));
    }
    if (name.startsWith(QLatin1Char('-'))) {
        throw GitInvalidNameError(name, QStringLiteral("a branch name cannot begin with \"-\""));
    }
    bool valid = true;
    try {
        auto checking = run(context, {QStringLiteral("check-ref-format"), QStringLiteral("--branch"), name}, kReads);
        co_await std::move(checking);
    } catch (const GitProcessError&) {
        valid = false;
    }
    if (!valid) {
        throw GitInvalidNameError(name, QStringLiteral("not a valid branch name"));
    }
}

void requireStashName(const QString& name)
{
    if (name.startsWith(QLatin1Char('-'))) {
        throw GitInvalidNameError(name, QStringLiteral("a stash name cannot begin with \"-\""));
    }
}

QCoro::Task<void> checkoutIn(Context context, QString branch)
{
    auto checking = requireBranchName(context, branch);
    co_await std::move(checking);
    auto switching = run(context, {QStringLiteral("checkout"), branch}, kWrites);
    co_await std::move(switching);
}

QCoro::Task<void> createBranchIn(Context context, QString name, bool checkout)
{
    auto checking = requireBranchName(context, name);
    co_await std::move(checking);
    const QStringList arguments = checkout ? QStringList{QStringLiteral("checkout"), QStringLiteral("-b"), name}
                                           : QStringList{QStringLiteral("branch"), name};
    auto creating = run(context, arguments, kWrites);
    co_await std::move(creating);
}

QCoro::Task<QList<GitStashEntry>> stashesIn(Context context)
{
    auto reading = run(context,
                       {QStringLiteral("stash"), QStringLiteral("list"), QStringLiteral("--format=%gd%x1f%gs")},
                       kReads);
    const QString output = co_await std::move(reading);
    co_return GitStashParser::parse(output);
}

QCoro::Task<void> stashPushIn(Context context, std::optional<QString> message, bool includeUntracked)
{
    QStringList arguments{QStringLiteral("stash"), QStringLiteral("push")};
    if (includeUntracked) {
        arguments.append(QStringLiteral("--include-untracked"));
    }
    const QString trimmed = message ? message->trimmed() : QString();
    if (!trimmed.isEmpty()) {
        arguments.append({QStringLiteral("-m"), trimmed});
    }
    auto pushing = run(context, arguments, kWrites);
    co_await std::move(pushing);
}

QCoro::Task<void> stashTakeIn(Context context, QString verb, std::optional<QString> name)
{
    QStringList arguments{QStringLiteral("stash"), verb};
    const QString trimmed = name ? name->trimmed() : QString();
    if (!trimmed.isEmpty()) {
        requireStashName(trimmed);
        arguments.append(trimmed);
    }
    auto taking = run(context, arguments, kWrites);
    co_await std::move(taking);
}

QCoro::Task<void> stashDropIn(Context context, QString name)
{
    requireStashName(name);
    auto dropping = run(context, {QStringLiteral("stash"), QStringLiteral("drop"), name}, kWrites);
    co_await std::move(dropping);
}

} // namespace

LocalGitService::LocalGitService(QUrl workspaceURL, GitRunSettings settings)
    : m_context{std::move(workspaceURL), std::move(settings)}
{
}

const QStringList& LocalGitService::outputPinningOptions()
{
    static const QStringList options = [] {
        QStringList list;
        for (const char* setting :
             {"color.ui=never", "color.diff=never", "core.quotePath=true", "diff.noprefix=false",
              "diff.mnemonicPrefix=false", "diff.suppressBlankEmpty=false", "status.showUntrackedFiles=normal",
              "log.showSignature=false"}) {
            list << QStringLiteral("-c") << QString::fromLatin1(setting);
        }
        return list;
    }();
    return options;
}

QStringList LocalGitService::runEnvironment(Access access)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    // git runs in the repository: a relative folder on its search path would name one of the
    // repository's, for the programs git starts (an ssh, a credential helper) as for git itself.
    if (environment.contains(QStringLiteral("PATH"))) {
        environment.insert(QStringLiteral("PATH"), QString::fromStdString(absoluteSearchPath(
                                                          environment.value(QStringLiteral("PATH")).toStdString())));
    }
    if (access == Access::readOnly) {
        environment.insert(QStringLiteral("GIT_OPTIONAL_LOCKS"), QStringLiteral("0"));
        // An object missing from a partial clone is not fetched from its promisor remote: that would
        // start the transport the repository's configuration names (an upload-pack, an ssh command,
        // an ext:: command). The empty list allows no transport whatever protocol.<name>.allow the
        // repository sets; a git that knows GIT_NO_LAZY_FETCH does not even try. Both travel to the
        // git commands git starts, in submodules too. The read then fails, or answers without the
        // object, and says which object it lacked.
        environment.insert(QStringLiteral("GIT_ALLOW_PROTOCOL"), QString());
        environment.insert(QStringLiteral("GIT_NO_LAZY_FETCH"), QStringLiteral("1"));
    }
    return environment.toStringList();
}

const QStringList& LocalGitService::repositoryProgramOverrides()
{
    static const QStringList options = [] {
        QStringList list;
        // Settings (unlike flags such as --no-ext-diff) travel to the git commands git starts itself,
        // in submodules too. No file-system monitor program: git looks at the files itself, which
        // changes no result. A submodule is shown as the commits it moves between: "diff" would start
        // a git diff in it that knows nothing of --no-ext-diff or --no-textconv, and the summary a
        // git log there.
        for (const char* setting : {"core.fsmonitor=false", "diff.submodule=short", "status.submoduleSummary=false"}) {
            list << QStringLiteral("-c") << QString::fromLatin1(setting);
        }
        return list;
    }();
    return options;
}

const QStringList& LocalGitService::unattendedOptions()
{
    static const QStringList options = [] {
        QStringList list{QStringLiteral("--no-pager")};
        for (const char* setting : {"core.hooksPath=/dev/null", "credential.helper=", "protocol.allow=never"}) {
            list << QStringLiteral("-c") << QString::fromLatin1(setting);
        }
        list.append(repositoryProgramOverrides());
        return list;
    }();
    return options;
}

QList<std::pair<QByteArray, QByteArray>> LocalGitService::filterDriverOverrides(const QByteArray& configListing)
{
    // Entries "filter.<driver>.<key>\n<value>\0"; the driver's name may hold dots, "=" and any byte but
    // a line feed.
    QList<QByteArray> drivers;
    for (const QByteArray& entry : configListing.split('\0')) {
        const QByteArray key = entry.left(entry.indexOf('\n') < 0 ? entry.size() : entry.indexOf('\n'));
        const qsizetype lastDot = key.lastIndexOf('.');
        if (!key.startsWith("filter.") || lastDot <= 7) {
            continue;
        }
        const QByteArray driver = key.mid(7, lastDot - 7);
        if (!drivers.contains(driver)) {
            drivers.append(driver);
        }
    }
    QList<std::pair<QByteArray, QByteArray>> overrides;
    for (const QByteArray& driver : drivers) {
        // Empty commands run nothing; a required filter that runs nothing would fail every read.
        for (const char* key : {"clean", "smudge", "process"}) {
            overrides.append({"filter." + driver + '.' + key, QByteArray()});
        }
        overrides.append({"filter." + driver + ".required", QByteArrayLiteral("false")});
    }
    return overrides;
}

QStringList LocalGitService::withConfigOverrides(QStringList environment,
                                                 const QList<std::pair<QByteArray, QByteArray>>& overrides)
{
    if (overrides.isEmpty()) {
        return environment;
    }
    // Settings passed as separate names and values reach git exactly, whatever the names hold ("-c"
    // splits at the first "="), after any the environment already passes the same way.
    int count = 0;
    qsizetype countIndex = -1;
    for (qsizetype i = 0; i < environment.size(); ++i) {
        if (environment[i].startsWith(QLatin1String("GIT_CONFIG_COUNT="))) {
            bool valid = false;
            count = std::max(0, environment[i].mid(17).toInt(&valid));
            count = valid ? count : 0;
            countIndex = i;
        }
    }
    for (const auto& [name, value] : overrides) {
        environment.append(QStringLiteral("GIT_CONFIG_KEY_%1=").arg(count) + fileNameEncoding::decode(name));
        environment.append(QStringLiteral("GIT_CONFIG_VALUE_%1=").arg(count) + fileNameEncoding::decode(value));
        ++count;
    }
    const QString countEntry = QStringLiteral("GIT_CONFIG_COUNT=") + QString::number(count);
    if (countIndex >= 0) {
        environment[countIndex] = countEntry;
    } else {
        environment.append(countEntry);
    }
    return environment;
}

QCoro::Task<QString> LocalGitService::runGit(QStringList arguments, Access access) const
{
    return run(m_context, std::move(arguments), access);
}

QCoro::Task<GitStatusSnapshot> LocalGitService::status()
{
    return readStatus(m_context);
}

QCoro::Task<GitDiffSnapshot> LocalGitService::diff(GitDiffScope scope)
{
    return diffIn(m_context, std::move(scope));
}

QCoro::Task<QList<GitCommit>> LocalGitService::log(qint64 limit)
{
    return logIn(m_context, limit);
}

QCoro::Task<QList<GitBranchNode>> LocalGitService::branches()
{
    return branchesIn(m_context);
}

QCoro::Task<void> LocalGitService::stage(QStringList paths)
{
    return stageIn(m_context, std::move(paths));
}

QCoro::Task<void> LocalGitService::unstage(QStringList paths)
{
    return unstageIn(m_context, std::move(paths));
}

QCoro::Task<void> LocalGitService::discard(QStringList paths)
{
    return discardIn(m_context, std::move(paths));
}

QCoro::Task<QString> LocalGitService::commit(QString message, bool amend)
{
    return commitIn(m_context, std::move(message), amend);
}

QCoro::Task<void> LocalGitService::fetch()
{
    return runDropping(m_context, {QStringLiteral("fetch")}, kWrites);
}

QCoro::Task<void> LocalGitService::pull()
{
    return runDropping(m_context, {QStringLiteral("pull"), QStringLiteral("--ff-only")}, kWrites);
}

QCoro::Task<void> LocalGitService::push()
{
    return runDropping(m_context, {QStringLiteral("push")}, kWrites);
}

QCoro::Task<void> LocalGitService::checkout(QString branch)
{
    return checkoutIn(m_context, std::move(branch));
}

QCoro::Task<void> LocalGitService::createBranch(QString name, bool checkout)
{
    return createBranchIn(m_context, std::move(name), checkout);
}

QCoro::Task<QList<GitStashEntry>> LocalGitService::stashes()
{
    return stashesIn(m_context);
}

QCoro::Task<void> LocalGitService::stashPush(std::optional<QString> message, bool includeUntracked)
{
    return stashPushIn(m_context, std::move(message), includeUntracked);
}

QCoro::Task<void> LocalGitService::stashApply(std::optional<QString> name)
{
    return stashTakeIn(m_context, QStringLiteral("apply"), std::move(name));
}

QCoro::Task<void> LocalGitService::stashPop(std::optional<QString> name)
{
    return stashTakeIn(m_context, QStringLiteral("pop"), std::move(name));
}

QCoro::Task<void> LocalGitService::stashDrop(QString name)
{
    return stashDropIn(m_context, std::move(name));
}

} // namespace kestrova
