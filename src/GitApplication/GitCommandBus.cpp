/*
 * Turns a GitCommand value into a sequence of GitService calls and gathers their answers in one
 * GitCommandResult. A command passes from execute to executeOn, whose coroutine frame owns the
 * service pointer and the command, and then to start, which picks a helper by the command's case.
 * Reading commands fill one field; changing commands run the change first and read the status
 * afterwards. Each service call is awaited before the next one starts, and an exception from any
 * of them leaves through the awaiting coroutines to the caller.
 */
#include "GitApplication/GitCommandBus.h"

#include "AppMessagingDomain/Overloaded.h"
#include "GitApplication/GitCommandBusError.h"

#include <variant>

namespace kestrova {

namespace {

// Trims only for the test: " \n" is refused, while "  text " passes and reaches the service with
// its spaces.
void requireCommitMessage(const QString& message)
{
    if (message.trimmed().isEmpty()) {
        throw GitCommandBusError::emptyCommitMessage();
    }
}

// What a change is followed by: the status, and the stashes too after a stash command.
enum class ReadBack { status, statusAndStashes };

QCoro::Task<GitCommandResult> readBack(std::shared_ptr<GitService> service, ReadBack what)
{
    GitCommandResult result;
    // The status comes first and is awaited before the stashes are asked for, so a failed status
    // read leaves the stashes unread.
    auto status = service->status();
    result.snapshot = co_await std::move(status);
    if (what == ReadBack::statusAndStashes) {
        auto stashes = service->stashes();
        result.stashes = co_await std::move(stashes);
    }
    co_return result;
}

// A command that only reads: its answer goes into its one field of the result.
template <typename Field, typename T>
QCoro::Task<GitCommandResult> readInto(Field GitCommandResult::*field, QCoro::Task<T> reading)
{
    GitCommandResult result;
    result.*field = co_await std::move(reading);
    co_return result;
}

// A command that changes the repository (the change has started already), then reads back.
QCoro::Task<GitCommandResult> changeThenReadBack(std::shared_ptr<GitService> service, QCoro::Task<void> change,
                                                 ReadBack what = ReadBack::status)
{
    // An error of the change is rethrown here, before readBack is called, so a failed change is
    // not followed by a status read.
    co_await std::move(change);
    auto reading = readBack(std::move(service), what);
    co_return co_await std::move(reading);
}

// Takes the service by value because the coroutine uses it again after each suspension. A failed
// fetch stops the pull, and a failed pull stops the push.
QCoro::Task<void> fetchPullPush(std::shared_ptr<GitService> service)
{
    auto fetching = service->fetch();
    co_await std::move(fetching);
    auto pulling = service->pull();
    co_await std::move(pulling);
    auto pushing = service->push();
    co_await std::move(pushing);
}

// A commit, pushed after it where asked; the result carries the new commit's id.
QCoro::Task<GitCommandResult> commit(std::shared_ptr<GitService> service, QString message, bool amend, bool push)
{
    // Must stay ahead of service->commit, which starts git work. Being inside a coroutine, the
    // exception reaches the caller when the task is awaited, not when commit is called.
    requireCommitMessage(message);
    auto committing = service->commit(std::move(message), amend);
    const QString id = co_await std::move(committing);
    if (push) {
        auto pushing = service->push();
        co_await std::move(pushing);
    }
    auto reading = readBack(std::move(service), ReadBack::status);
    GitCommandResult result = co_await std::move(reading);
    result.message = id;
    co_return result;
}

// Not a coroutine itself: it only picks a helper and returns its task. The reference to the
// service is therefore needed just for the call, as the helpers that go on using the service take
// their own copy.
QCoro::Task<GitCommandResult> simple(const std::shared_ptr<GitService>& service, GitCommand::Simple command)
{
    using S = GitCommand::Simple;
    switch (command) {
    // Refresh has no change to make, so it goes straight to the status read at the end.
    case S::refresh:
        break;
    case S::loadBranches:
        return readInto(&GitCommandResult::branches, service->branches());
    case S::loadStashes:
        return readInto(&GitCommandResult::stashes, service->stashes());
    case S::fetch:
        return changeThenReadBack(service, service->fetch());
    case S::pull:
        return changeThenReadBack(service, service->pull());
    case S::push:
        return changeThenReadBack(service, service->push());
    case S::sync:
        // fetchPullPush counts as one change here, so sync reads the status once, after the push,
        // and not after each step.
        return changeThenReadBack(service, fetchPullPush(service));
    }
    return readBack(service, ReadBack::status);
}

// Starts the command's first service call; the returned task runs the rest.
QCoro::Task<GitCommandResult> start(const std::shared_ptr<GitService>& service, const GitCommand& command)
{
    using C = GitCommand;
    constexpr ReadBack stashes = ReadBack::statusAndStashes;
    // Each alternative of GitCommand::Value needs a lambda here with the same return type, or
    // std::visit does not compile. The references to the command are used only while the lambda
    // runs; values needed later are passed on by value.
    return std::visit(
        Overloaded{
            [&](const C::LoadDiff& c) { return readInto(&GitCommandResult::diff, service->diff(c.scope)); },
            [&](const C::LoadLog& c) { return readInto(&GitCommandResult::commits, service->log(c.limit)); },
            [&](const C::Stage& c) { return changeThenReadBack(service, service->stage(c.paths)); },
            [&](const C::Unstage& c) { return changeThenReadBack(service, service->unstage(c.paths)); },
            [&](const C::Discard& c) { return changeThenReadBack(service, service->discard(c.paths)); },
            [&](const C::Commit& c) { return commit(service, c.message, c.amend, false); },
            [&](const C::CommitAndPush& c) { return commit(service, c.message, c.amend, true); },
            [&](const C::Checkout& c) { return changeThenReadBack(service, service->checkout(c.branch)); },
            [&](const C::CreateBranch& c) {
                return changeThenReadBack(service, service->createBranch(c.name, c.checkout));
            },
            [&](const C::StashPush& c) {
                return changeThenReadBack(service, service->stashPush(c.message, c.includeUntracked), stashes);
            },
            [&](const C::StashApply& c) { return changeThenReadBack(service, service->stashApply(c.name), stashes); },
            [&](const C::StashPop& c) { return changeThenReadBack(service, service->stashPop(c.name), stashes); },
            [&](const C::StashDrop& c) { return changeThenReadBack(service, service->stashDrop(c.name), stashes); },
            [&](C::Simple c) { return simple(service, c); },
        },
        command.value);
}

// The service is held by value: the bus may go away while a command runs.
QCoro::Task<GitCommandResult> executeOn(std::shared_ptr<GitService> service, GitCommand command)
{
    // Both arguments live in this coroutine's frame until the awaited task has finished.
    auto running = start(service, command);
    co_return co_await std::move(running);
}

} // namespace

QCoro::Task<GitCommandResult> GitCommandBus::execute(GitCommand command) const
{
    // Copies the service pointer out of the bus instead of being a coroutine, so no running
    // command refers to this object.
    return executeOn(m_service, std::move(command));
}

} // namespace kestrova
