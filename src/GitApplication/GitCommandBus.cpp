#include "GitApplication/GitCommandBus.h"

#include "GitApplication/GitCommandBusError.h"

namespace kestrova {

namespace {

void requireCommitMessage(const QString& message)
{
    if (message.trimmed().isEmpty()) {
        throw GitCommandBusError::emptyCommitMessage();
    }
}

QCoro::Task<GitCommandResult> withStatus(std::shared_ptr<GitService> service)
{
    GitCommandResult result;
    auto task1 = service->status();
    result.snapshot = co_await std::move(task1);
    co_return result;
}

QCoro::Task<GitCommandResult> withStatusAndStashes(std::shared_ptr<GitService> service)
{
    GitCommandResult result;
    auto task2 = service->status();
    result.snapshot = co_await std::move(task2);
    auto task3 = service->stashes();
    result.stashes = co_await std::move(task3);
    co_return result;
}

// The service is held by value: the bus may go away while a command runs.
QCoro::Task<GitCommandResult> executeOn(std::shared_ptr<GitService> service, GitCommand command)
{
    using C = GitCommand;
    GitCommandResult result;
    if (const auto* c = std::get_if<C::LoadDiff>(&command.value)) {
        GitDiffScope scope = c->scope;
        auto task4 = service->diff(std::move(scope));
        result.diff = co_await std::move(task4);
    } else if (const auto* c = std::get_if<C::LoadLog>(&command.value)) {
        const qint64 limit = c->limit;
        auto task5 = service->log(limit);
        result.commits = co_await std::move(task5);
    } else if (const auto* c = std::get_if<C::Stage>(&command.value)) {
        QStringList paths = c->paths;
        auto task6 = service->stage(std::move(paths));
        co_await std::move(task6);
        auto task7 = withStatus(service);
        result = co_await std::move(task7);
    } else if (const auto* c = std::get_if<C::Unstage>(&command.value)) {
        QStringList paths = c->paths;
        auto task8 = service->unstage(std::move(paths));
        co_await std::move(task8);
        auto task9 = withStatus(service);
        result = co_await std::move(task9);
    } else if (const auto* c = std::get_if<C::Discard>(&command.value)) {
        QStringList paths = c->paths;
        auto task10 = service->discard(std::move(paths));
        co_await std::move(task10);
        auto task11 = withStatus(service);
        result = co_await std::move(task11);
    } else if (const auto* c = std::get_if<C::Commit>(&command.value)) {
        requireCommitMessage(c->message);
        QString message = c->message;
        const bool amend = c->amend;
        auto task12 = service->commit(std::move(message), amend);
        const QString id = co_await std::move(task12);
        auto task13 = withStatus(service);
        result = co_await std::move(task13);
        result.message = id;
    } else if (const auto* c = std::get_if<C::CommitAndPush>(&command.value)) {
        requireCommitMessage(c->message);
        QString message = c->message;
        const bool amend = c->amend;
        auto task14 = service->commit(std::move(message), amend);
        const QString id = co_await std::move(task14);
        auto task15 = service->push();
        co_await std::move(task15);
        auto task16 = withStatus(service);
        result = co_await std::move(task16);
        result.message = id;
    } else if (const auto* c = std::get_if<C::Checkout>(&command.value)) {
        QString branch = c->branch;
        auto task17 = service->checkout(std::move(branch));
        co_await std::move(task17);
        auto task18 = withStatus(service);
        result = co_await std::move(task18);
    } else if (const auto* c = std::get_if<C::CreateBranch>(&command.value)) {
        QString name = c->name;
        const bool checkout = c->checkout;
        auto task19 = service->createBranch(std::move(name), checkout);
        co_await std::move(task19);
        auto task20 = withStatus(service);
        result = co_await std::move(task20);
    } else if (const auto* c = std::get_if<C::StashPush>(&command.value)) {
        std::optional<QString> message = c->message;
        const bool includeUntracked = c->includeUntracked;
        auto task21 = service->stashPush(std::move(message), includeUntracked);
        co_await std::move(task21);
        auto task22 = withStatusAndStashes(service);
        result = co_await std::move(task22);
    } else if (const auto* c = std::get_if<C::StashApply>(&command.value)) {
        std::optional<QString> name = c->name;
        auto task23 = service->stashApply(std::move(name));
        co_await std::move(task23);
        auto task24 = withStatusAndStashes(service);
        result = co_await std::move(task24);
    } else if (const auto* c = std::get_if<C::StashPop>(&command.value)) {
        std::optional<QString> name = c->name;
        auto task25 = service->stashPop(std::move(name));
        co_await std::move(task25);
        auto task26 = withStatusAndStashes(service);
        result = co_await std::move(task26);
    } else if (const auto* c = std::get_if<C::StashDrop>(&command.value)) {
        QString name = c->name;
        auto task27 = service->stashDrop(std::move(name));
        co_await std::move(task27);
        auto task28 = withStatusAndStashes(service);
        result = co_await std::move(task28);
    } else {
        switch (std::get<C::Simple>(command.value)) {
        case C::Simple::refresh: {
            auto task29 = withStatus(service);
            result = co_await std::move(task29);
            break;
        }
        case C::Simple::loadBranches: {
            auto task30 = service->branches();
            result.branches = co_await std::move(task30);
            break;
        }
        case C::Simple::loadStashes: {
            auto task31 = service->stashes();
            result.stashes = co_await std::move(task31);
            break;
        }
        case C::Simple::fetch: {
            auto task32 = service->fetch();
            co_await std::move(task32);
            auto task33 = withStatus(service);
            result = co_await std::move(task33);
            break;
        }
        case C::Simple::pull: {
            auto task34 = service->pull();
            co_await std::move(task34);
            auto task35 = withStatus(service);
            result = co_await std::move(task35);
            break;
        }
        case C::Simple::push: {
            auto task36 = service->push();
            co_await std::move(task36);
            auto task37 = withStatus(service);
            result = co_await std::move(task37);
            break;
        }
        case C::Simple::sync: {
            auto task38 = service->fetch();
            co_await std::move(task38);
            auto task39 = service->pull();
            co_await std::move(task39);
            auto task40 = service->push();
            co_await std::move(task40);
            auto task41 = withStatus(service);
            result = co_await std::move(task41);
            break;
        }
        }
    }
    co_return result;
}

} // namespace

QCoro::Task<GitCommandResult> GitCommandBus::execute(GitCommand command) const
{
    return executeOn(m_service, std::move(command));
}

} // namespace kestrova
