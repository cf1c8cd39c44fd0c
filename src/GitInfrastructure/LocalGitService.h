#pragma once

#include "GitApplication/GitService.h"
#include "GitInfrastructure/GitRunSettings.h"

#include <QString>
#include <QStringList>
#include <QUrl>

namespace kestrova {

// The git service of one folder, over the git command line "/usr/bin/git". Every operation starts
// one git process per step in `workspaceURL` and reads its output; nothing is kept between calls, and
// calls may overlap. Operations take copies of what they need before they first suspend, so the
// service may be released while they run.
//
// Failures: GitProcessError for a run that did not exit with status 0, GitLaunchError when git could
// not start, GitTimeoutError after the settings' timeout, GitInvalidNameError for a branch or stash
// name git would misread, TaskCancelled once the settings' stop token is triggered.
class LocalGitService final : public GitService {
public:
    explicit LocalGitService(QUrl workspaceURL, GitRunSettings settings = {});

    // Stored exactly as given.
    const QUrl& workspaceURL() const { return m_context.workspaceURL; }

    QCoro::Task<GitStatusSnapshot> status() override;
    QCoro::Task<GitDiffSnapshot> diff(GitDiffScope scope) override;
    QCoro::Task<QList<GitCommit>> log(qint64 limit) override;
    QCoro::Task<QList<GitBranchNode>> branches() override;
    QCoro::Task<void> stage(QStringList paths) override;
    QCoro::Task<void> unstage(QStringList paths) override;
    QCoro::Task<void> discard(QStringList paths) override;
    QCoro::Task<QString> commit(QString message, bool amend) override;
    QCoro::Task<void> fetch() override;
    QCoro::Task<void> pull() override;
    QCoro::Task<void> push() override;
    QCoro::Task<void> checkout(QString branch) override;
    QCoro::Task<void> createBranch(QString name, bool checkout) override;
    QCoro::Task<QList<GitStashEntry>> stashes() override;
    QCoro::Task<void> stashPush(std::optional<QString> message, bool includeUntracked) override;
    QCoro::Task<void> stashApply(std::optional<QString> name) override;
    QCoro::Task<void> stashPop(std::optional<QString> name) override;
    QCoro::Task<void> stashDrop(QString name) override;

    // Whether a run only reads. Read-only runs are the ones the application starts by itself (status,
    // diffs, history, lists) and run unattended: they take no optional locks, so they never get in the
    // way of the user's own git commands, and run none of the programs the repository's configuration
    // names (see unattendedOptions). Writes are the commands the user asks for by name (stage, commit,
    // pull, push, ...) and run as git would run them in a terminal, hooks and filters included, but
    // without a file-system monitor program or a git started inside a submodule to show it
    // (repositoryProgramOverrides), which change no result.
    enum class Access { readOnly, writes };

    // Runs git with `arguments` in the service's folder and returns its standard output (UTF-8,
    // invalid bytes replaced). Errors carry `arguments` as given.
    QCoro::Task<QString> runGit(QStringList arguments, Access access) const;

    // The options every run starts with, so that the user's git configuration cannot change the output
    // the readers rely on (colours, quoting, diff prefixes, untracked files, signatures).
    static const QStringList& outputPinningOptions();
    // The environment of a run: the application's, with prompts off, the search path kept to its
    // absolute folders and, for read-only runs, no optional locks and no transport (so no object
    // missing from a partial clone is fetched by a program the repository names).
    static QStringList runEnvironment(Access access);
    // The options of every run, the user's own commands included: no file-system monitor program, and
    // submodules shown by the commits they move between (so no git diff or log is started inside
    // them), as settings that reach the git commands git starts in submodules.
    static const QStringList& repositoryProgramOverrides();
    // The options of every unattended run: no pager, no hooks, no credential helpers, no transport,
    // and the overrides above. Diffs also pass --no-ext-diff and --no-textconv, and each run turns off the
    // filter drivers that the configuration of the repository and of each of its submodules defines
    // (unattendedFilterOverrides). An unattended run executes git alone (executesGitAlone), so a
    // program the configuration names after it was read, or that the overrides miss, is not run.
    static const QStringList& unattendedOptions();
    // From the output of `git config -z --get-regexp '^filter\.'`: for each driver named, settings
    // that leave its clean, smudge and process commands empty and make it optional.
    static QList<std::pair<QByteArray, QByteArray>> filterDriverOverrides(const QByteArray& configListing);
    // `environment` with `overrides` passed to git as GIT_CONFIG_KEY_<n>/GIT_CONFIG_VALUE_<n> entries,
    // numbered after any it already holds.
    static QStringList withConfigOverrides(QStringList environment,
                                           const QList<std::pair<QByteArray, QByteArray>>& overrides);

    struct Context {
        QUrl workspaceURL;
        GitRunSettings settings;
        // Settings that turn off the repository's filter drivers, for its unattended runs.
        QList<std::pair<QByteArray, QByteArray>> filterOverrides;
        // Whether the repository and every submodule were judged for this operation (see
        // judgedRepository), and filterOverrides holds their filters; until then every run, a
        // command the user asks for included, judges them first.
        bool filtersListed = false;
    };

private:
    Context m_context;
};

} // namespace kestrova
