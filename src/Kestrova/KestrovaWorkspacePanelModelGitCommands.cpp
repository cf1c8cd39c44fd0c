// The panel model's git operations: running them, what a failure says, and the reload after.
#include "Kestrova/KestrovaWorkspacePanelModel.h"
#include "Kestrova/KestrovaWorkspacePanelStatusTexts.h"

#include "AppMessaging/TaskSupport.h"
#include "GitEditorIntegration/GitDiffComparisonAdapter.h"
#include "GitInfrastructure/GitError.h"
#include "GitInfrastructure/GitProcessError.h"
#include "GitInfrastructure/LocalGitService.h"

#include <QLoggingCategory>
#include <QPointer>

#include <QCoro/QCoroFuture>

#include <exception>
#include <utility>

namespace kestrova {

using namespace workspacepanelstatus;

// Git failures with everything git said (warnings are on unless QT_LOGGING_RULES turns them off).
Q_LOGGING_CATEGORY(lcWorkspaceGit, "kestrova.git", QtWarningMsg)

namespace {

// The text a git operation shows when it fails.
QString failureMessage(const GitCommand& command)
{
    return std::visit(
        [](const auto& payload) -> QString {
            using T = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<T, GitCommand::LoadDiff>) {
                return QStringLiteral("Diff failed");
            } else if constexpr (std::is_same_v<T, GitCommand::LoadLog>) {
                return QStringLiteral("Log failed");
            } else if constexpr (std::is_same_v<T, GitCommand::Stage>) {
                return QStringLiteral("Stage failed");
            } else if constexpr (std::is_same_v<T, GitCommand::Unstage>) {
                return QStringLiteral("Unstage failed");
            } else if constexpr (std::is_same_v<T, GitCommand::Discard>) {
                return QStringLiteral("Rollback failed");
            } else if constexpr (std::is_same_v<T, GitCommand::Commit>) {
                return QStringLiteral("Commit failed");
            } else if constexpr (std::is_same_v<T, GitCommand::CommitAndPush>) {
                return QStringLiteral("Commit and push failed");
            } else if constexpr (std::is_same_v<T, GitCommand::Checkout>) {
                return QStringLiteral("Checkout failed");
            } else if constexpr (std::is_same_v<T, GitCommand::CreateBranch>) {
                return QStringLiteral("Create branch failed");
            } else if constexpr (std::is_same_v<T, GitCommand::StashPush>) {
                return QStringLiteral("Stash failed");
            } else if constexpr (std::is_same_v<T, GitCommand::StashApply>) {
                return QStringLiteral("Stash apply failed");
            } else if constexpr (std::is_same_v<T, GitCommand::StashPop>) {
                return QStringLiteral("Stash pop failed");
            } else if constexpr (std::is_same_v<T, GitCommand::StashDrop>) {
                return QStringLiteral("Stash drop failed");
            } else {
                switch (payload) {
                case GitCommand::Simple::refresh:
                    return QStringLiteral("Refresh failed");
                case GitCommand::Simple::loadBranches:
                    return QStringLiteral("Branches failed");
                case GitCommand::Simple::fetch:
                    return QStringLiteral("Fetch failed");
                case GitCommand::Simple::pull:
                    return QStringLiteral("Pull failed");
                case GitCommand::Simple::push:
                    return QStringLiteral("Push failed");
                case GitCommand::Simple::sync:
                    return QStringLiteral("Sync failed");
                case GitCommand::Simple::loadStashes:
                    return QStringLiteral("Stashes failed");
                }
                return QStringLiteral("Git failed");
            }
        },
        command.value);
}

// Why a git operation failed: git's own reason when it gave one, in a few words on the first line,
// then, when git said more than that line (a hook's output, hints), everything it said. The whole
// text is also logged, so that a failure can be read after its status is gone.
QString failureReason(const std::exception& error)
{
    if (const auto* process = dynamic_cast<const GitProcessError*>(&error)) {
        const QString reason = process->reason();
        const QString whole = process->fullMessage();
        qCWarning(lcWorkspaceGit).noquote()
            << "git" << process->arguments().value(0) << "failed with status" << process->exitCode()
            << (whole.isEmpty() ? QStringLiteral("(no output)") : QStringLiteral("\n") + whole);
        if (whole.isEmpty() || whole == reason) {
            return reason;
        }
        // Git's first line was the reason: the whole text reads on from it.
        if (whole.startsWith(reason)) {
            return whole;
        }
        return reason + QStringLiteral("\n\n") + whole;
    }
    if (const auto* timeout = dynamic_cast<const GitTimeoutError*>(&error)) {
        const qint64 ms = timeout->timeoutMs();
        return ms % 1000 == 0 ? QStringLiteral("timed out after %1 s").arg(ms / 1000)
                              : QStringLiteral("timed out after %1 s").arg(double(ms) / 1000.0, 0, 'f', 1);
    }
    if (dynamic_cast<const GitLaunchError*>(&error)) {
        return QStringLiteral("git could not be started");
    }
    return QString::fromUtf8(error.what());
}

QString failureStatus(const QString& message, const QString& reason)
{
    return reason.isEmpty() ? message : message + QStringLiteral(": ") + reason;
}

// Runs the git operation of a command that is followed by a reload. Nothing when it succeeded, else
// why it failed.
QCoro::Task<std::optional<QString>> runGitOperation(std::shared_ptr<GitService> service, GitCommand command)
{
    try {
        if (const auto* c = std::get_if<GitCommand::LoadLog>(&command.value)) {
            QCoro::Task<QList<GitCommit>> pending = service->log(c->limit);
            co_await std::move(pending);
        } else if (const auto* c = std::get_if<GitCommand::Stage>(&command.value)) {
            QCoro::Task<void> pending = service->stage(c->paths);
            co_await std::move(pending);
        } else if (const auto* c = std::get_if<GitCommand::Unstage>(&command.value)) {
            QCoro::Task<void> pending = service->unstage(c->paths);
            co_await std::move(pending);
        } else if (const auto* c = std::get_if<GitCommand::Discard>(&command.value)) {
            QCoro::Task<void> pending = service->discard(c->paths);
            co_await std::move(pending);
        } else if (const auto* c = std::get_if<GitCommand::Checkout>(&command.value)) {
            QCoro::Task<void> pending = service->checkout(c->branch);
            co_await std::move(pending);
        } else if (const auto* c = std::get_if<GitCommand::CreateBranch>(&command.value)) {
            QCoro::Task<void> pending = service->createBranch(c->name, c->checkout);
            co_await std::move(pending);
        } else if (const auto* c = std::get_if<GitCommand::StashPush>(&command.value)) {
            QCoro::Task<void> pending = service->stashPush(c->message, c->includeUntracked);
            co_await std::move(pending);
        } else if (const auto* c = std::get_if<GitCommand::StashApply>(&command.value)) {
            QCoro::Task<void> pending = service->stashApply(c->name);
            co_await std::move(pending);
        } else if (const auto* c = std::get_if<GitCommand::StashPop>(&command.value)) {
            QCoro::Task<void> pending = service->stashPop(c->name);
            co_await std::move(pending);
        } else if (const auto* c = std::get_if<GitCommand::StashDrop>(&command.value)) {
            QCoro::Task<void> pending = service->stashDrop(c->name);
            co_await std::move(pending);
        } else if (command == GitCommand::loadBranches()) {
            QCoro::Task<QList<GitBranchNode>> pending = service->branches();
            co_await std::move(pending);
        } else if (command == GitCommand::loadStashes()) {
            QCoro::Task<QList<GitStashEntry>> pending = service->stashes();
            co_await std::move(pending);
        } else if (command == GitCommand::fetch()) {
            QCoro::Task<void> pending = service->fetch();
            co_await std::move(pending);
        } else if (command == GitCommand::pull()) {
            QCoro::Task<void> pending = service->pull();
            co_await std::move(pending);
        } else if (command == GitCommand::push()) {
            QCoro::Task<void> pending = service->push();
            co_await std::move(pending);
        }
        // refresh only reloads; sync is run step by step by the caller.
    } catch (const std::exception& error) {
        co_return failureReason(error);
    }
    co_return std::nullopt;
}

} // namespace

QCoro::Task<void> KestrovaWorkspacePanelModel::performGit(GitCommand command, std::optional<GitRepositoryID> repository)
{
    QPointer<KestrovaWorkspacePanelModel> self(this);
    std::optional<GitRepositoryID> id = repository;
    if (!id) {
        id = m_gitStore->state().selectedRepositoryID;
    }
    if (!id && !m_gitServices.isEmpty()) {
        QList<GitRepositoryID> keys = m_gitServices.keys();
        id = *std::min_element(keys.cbegin(), keys.cend(), [](const GitRepositoryID& a, const GitRepositoryID& b) {
            return QString::compare(a.rawValue, b.rawValue, Qt::CaseSensitive) < 0;
        });
    }
    const std::shared_ptr<GitService> service = id ? m_gitServices.value(*id) : nullptr;
    if (!id && m_gitWorkspaceService && command == GitCommand::refresh()) {
        // No repository was found last time; one may have been made since. Look again.
        QCoro::Task<void> reloading = reloadGit(kReady, GitDiscovery::always);
        co_await std::move(reloading);
        co_return;
    }
    if (!service) {
        if (isUnansweredStatus(m_gitStore->state().statusMessage.value_or(QString()))) {
            // Git did not answer here: that stays the reason, not "No repository".
            writeGitOutcome(*m_gitStore->state().statusMessage);
            co_return;
        }
        replaceGitState(noRepositoryStatus());
        co_return;
    }

    if (const auto* c = std::get_if<GitCommand::LoadDiff>(&command.value)) {
        const GitDiffScope scope = c->scope;
        // The diff opens when git answers; it takes the keys only if they are still where they were
        // when it was asked for.
        const KestrovaKeysMoment askedAt = std::exchange(m_diffAskedAt, std::nullopt).value_or(KestrovaKeysMoment::now());
        std::optional<GitDiffSnapshot> diff;
        try {
            QCoro::Task<GitDiffSnapshot> pending = service->diff(scope);
            diff = co_await std::move(pending);
        } catch (const std::exception&) {
        }
        if (!self) {
            co_return;
        }
        m_gitStore->applyDiff(diff, scope, diff ? QStringLiteral("Diff loaded") : QStringLiteral("Diff failed"));
        if (!diff) {
            co_return;
        }
        // The editor shows the first changed file as read-only text (its hunks); the others stay in the panel.
        const QList<EditorComparisonDocument> comparisons = GitDiffComparisonAdapter::makeComparisons(*diff, scope);
        if (comparisons.isEmpty()) {
            co_return;
        }
        QCoro::Task<void> opening = dispatch(KestrovaCommand::openComparison(comparisons.first(), askedAt));
        co_await std::move(opening);
        co_return;
    }

    const auto* commit = std::get_if<GitCommand::Commit>(&command.value);
    const auto* commitAndPush = std::get_if<GitCommand::CommitAndPush>(&command.value);
    if (commit || commitAndPush) {
        const QString message = commit ? commit->message : commitAndPush->message;
        const bool amend = commit ? commit->amend : commitAndPush->amend;
        std::optional<QString> failure;
        try {
            QCoro::Task<QString> pending = service->commit(message, amend);
            co_await std::move(pending);
        } catch (const std::exception& error) {
            failure = failureReason(error);
        }
        if (!self) {
            co_return;
        }
        if (failure) {
            // The message and the amend flag stay for another try.
            writeGitFailure(failureStatus(failureMessage(command), *failure));
            co_return;
        }
        m_gitStore->commitSucceeded(message);
        QString status = kReady;
        if (commitAndPush) {
            QCoro::Task<std::optional<QString>> pushing =
                runGitOperation(networkService(service), GitCommand::push());
            if (const std::optional<QString> pushFailure = co_await std::move(pushing)) {
                status = failureStatus(failureMessage(GitCommand::push()), *pushFailure);
            }
            if (!self) {
                co_return;
            }
        }
        QCoro::Task<void> reloading = reloadGit(status);
        co_await std::move(reloading);
        co_return;
    }

    std::optional<QString> failure;
    const bool network = command == GitCommand::fetch() || command == GitCommand::pull()
        || command == GitCommand::push() || command == GitCommand::sync();
    const std::shared_ptr<GitService> runner = network ? networkService(service) : service;
    if (command == GitCommand::sync()) {
        // Every step runs whatever the one before it gave; the first failure is the one shown.
        const QList<GitCommand> steps{GitCommand::fetch(), GitCommand::pull(), GitCommand::push()};
        for (const GitCommand& step : steps) {
            QCoro::Task<std::optional<QString>> running = runGitOperation(runner, step);
            const std::optional<QString> stepFailure = co_await std::move(running);
            if (!failure && stepFailure) {
                failure = stepFailure;
            }
        }
    } else {
        QCoro::Task<std::optional<QString>> running = runGitOperation(runner, command);
        failure = co_await std::move(running);
    }
    if (!self) {
        co_return;
    }
    // Refresh is where a user who misses a repository turns: it always looks for them again.
    QCoro::Task<void> reloading = reloadGit(failure ? failureStatus(failureMessage(command), *failure) : kReady,
                                            command == GitCommand::refresh() ? GitDiscovery::always
                                                                             : GitDiscovery::whenLayoutChanged);
    co_await std::move(reloading);
}

std::shared_ptr<GitService> KestrovaWorkspacePanelModel::networkService(std::shared_ptr<GitService> service) const
{
    // Only our own services are rebuilt; a service brought by a caller keeps its own limits.
    if (const auto local = std::dynamic_pointer_cast<LocalGitService>(service)) {
        GitRunSettings settings;
        settings.timeout = m_networkTimeout;
        return std::make_shared<LocalGitService>(local->workspaceURL(), settings);
    }
    return service;
}

void KestrovaWorkspacePanelModel::writeGitOutcome(const QString& statusMessage)
{
    GitPanelState state = m_gitStore->state();
    state.isBusy = false;
    state.statusMessage = statusMessage;
    m_gitStore->replaceState(std::move(state));
}

void KestrovaWorkspacePanelModel::writeGitFailure(const QString& statusMessage)
{
    // A scan still on its way must not put an older outcome over this one.
    ++m_gitOutcomeGeneration;
    GitPanelState state = m_gitStore->state();
    state.isBusy = false;
    state.statusMessage = statusMessage;
    m_gitStore->replaceState(std::move(state));
}

QCoro::Task<void> KestrovaWorkspacePanelModel::reloadGit(QString statusMessage, GitDiscovery discovery)
{
    if (!m_gitWorkspaceService) {
        replaceGitState(kNoRepository);
        co_return;
    }
    QCoro::Task<void> loading = loadGitSnapshot(*m_gitWorkspaceService, m_rootsSignature, statusMessage, discovery);
    co_await std::move(loading);
}

} // namespace kestrova
