/*
 * Runs GitCommandBus against a service double that writes down each call as text, such as
 * "stage(a|b)", and returns small fixed answers. The tests compare the list of calls with the
 * expected order, and the filled fields of the result with the expected names. Further cases make
 * a chosen call fail, pass blank commit messages and destroy the bus while a command is running.
 * Each bus gets a new service, so the recorded calls belong to a single command.
 */
#include "GitApplication/GitCommandBus.h"
#include "GitApplication/GitCommandBusError.h"

#include "TestSupport/QtPrinters.h"
#include "TestSupport/TestSupport.h"

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>

using namespace kestrova;
using kestrova::testing::runTask;

namespace {

// Records every call with its arguments; fails the call named by `failOn`. Each call suspends once,
// so the bus really awaits one call after the other.
class RecordingGitService final : public GitService {
public:
    // Holds the calls in the order they were started, including one that goes on to fail.
    QStringList calls;
    QString failOn;

    QCoro::Task<GitStatusSnapshot> status() override
    {
        co_await record(QStringLiteral("status"));
        GitStatusSnapshot snapshot;
        // Numbers the snapshot by the calls made so far, this one included: after a commit, the
        // status read is call 2 and gives "status#2". A test can thus tell when a snapshot was
        // taken.
        snapshot.repository.currentBranch = QStringLiteral("status#%1").arg(calls.size());
        co_return snapshot;
    }
    QCoro::Task<GitDiffSnapshot> diff(GitDiffScope scope) override
    {
        const auto* unstaged = std::get_if<GitDiffScope::Unstaged>(&scope.value);
        // Shows the path only for an unstaged scope that has one; other scopes are recorded as
        // "diff()".
        co_await record(QStringLiteral("diff(%1)").arg(unstaged && unstaged->path ? *unstaged->path : QString()));
        GitDiffSnapshot snapshot;
        snapshot.files.append(GitDiffFile{});
        co_return snapshot;
    }
    QCoro::Task<QList<GitCommit>> log(qint64 limit) override
    {
        co_await record(QStringLiteral("log(%1)").arg(limit));
        GitCommit commit;
        commit.hash = QStringLiteral("abc");
        // The list must not be empty, because filledFields counts an empty list as not filled. The
        // same holds for the branches and stashes below.
        co_return QList<GitCommit>{commit};
    }
    QCoro::Task<QList<GitBranchNode>> branches() override
    {
        co_await record(QStringLiteral("branches"));
        GitBranchNode node;
        node.id = QStringLiteral("HEAD");
        co_return QList<GitBranchNode>{node};
    }
    // Returns the task of record directly; the text is built before the call and passed by value,
    // so nothing refers to the local paths later.
    QCoro::Task<void> stage(QStringList paths) override { return record(QStringLiteral("stage(%1)").arg(paths.join(QLatin1Char('|')))); }
    QCoro::Task<void> unstage(QStringList paths) override { return record(QStringLiteral("unstage(%1)").arg(paths.join(QLatin1Char('|')))); }
    QCoro::Task<void> discard(QStringList paths) override { return record(QStringLiteral("discard(%1)").arg(paths.join(QLatin1Char('|')))); }
    QCoro::Task<QString> commit(QString message, bool amend) override
    {
        // Keeps the message exactly as received, so a test sees whether the bus trimmed it.
        // Filling both places in one arg call also leaves a "%2" inside the message alone.
        co_await record(QStringLiteral("commit(%1,%2)").arg(message, amend ? u"amend" : u"new"));
        co_return QStringLiteral("1234567");
    }
    QCoro::Task<void> fetch() override { return record(QStringLiteral("fetch")); }
    QCoro::Task<void> pull() override { return record(QStringLiteral("pull")); }
    QCoro::Task<void> push() override { return record(QStringLiteral("push")); }
    QCoro::Task<void> checkout(QString branch) override { return record(QStringLiteral("checkout(%1)").arg(branch)); }
    QCoro::Task<void> createBranch(QString name, bool checkout) override
    {
        return record(QStringLiteral("createBranch(%1,%2)").arg(name, checkout ? u"checkout" : u"stay"));
    }
    QCoro::Task<QList<GitStashEntry>> stashes() override
    {
        co_await record(QStringLiteral("stashes"));
        co_return QList<GitStashEntry>{GitStashEntry{QStringLiteral("stash@{0}"), std::nullopt, QString()}};
    }
    QCoro::Task<void> stashPush(std::optional<QString> message, bool includeUntracked) override
    {
        return record(QStringLiteral("stashPush(%1,%2)")
                          .arg(message ? *message : QStringLiteral("<none>"), includeUntracked ? u"untracked" : u"tracked"));
    }
    QCoro::Task<void> stashApply(std::optional<QString> name) override
    {
        return record(QStringLiteral("stashApply(%1)").arg(name.value_or(QStringLiteral("<none>"))));
    }
    QCoro::Task<void> stashPop(std::optional<QString> name) override
    {
        return record(QStringLiteral("stashPop(%1)").arg(name.value_or(QStringLiteral("<none>"))));
    }
    QCoro::Task<void> stashDrop(QString name) override { return record(QStringLiteral("stashDrop(%1)").arg(name)); }

private:
    // Takes the text by value because it is used again after the suspension, when a caller's
    // temporary would be gone.
    QCoro::Task<void> record(QString call)
    {
        // Recorded before the suspension and before a possible failure, so the list shows when
        // calls start and also contains the failing one.
        calls.append(call);
        QTimer timer;
        // A timer of zero still needs a pass of the event loop, so the coroutine suspends instead
        // of finishing at once.
        timer.start(0);
        co_await timer;
        // Matches by prefix, so "push" also fits a call with arguments. The empty check is needed
        // because each text starts with an empty string, and without it every call would fail by
        // default.
        if (call.startsWith(failOn) && !failOn.isEmpty()) {
            throw std::runtime_error(call.toStdString());
        }
    }
};

// The fields a result fills, by name.
QStringList filledFields(const GitCommandResult& result)
{
    // The names are added in a fixed order, which the expected lists must follow: a commit gives
    // "snapshot" and then "message".
    QStringList fields;
    if (result.snapshot) {
        fields << QStringLiteral("snapshot");
    }
    if (result.diff) {
        fields << QStringLiteral("diff");
    }
    if (!result.commits.isEmpty()) {
        fields << QStringLiteral("commits");
    }
    if (!result.branches.isEmpty()) {
        fields << QStringLiteral("branches");
    }
    if (!result.stashes.isEmpty()) {
        fields << QStringLiteral("stashes");
    }
    if (result.message) {
        fields << QStringLiteral("message");
    }
    return fields;
}

// One row of the command table: a label for failure output, the command, the service calls
// expected in order and the result fields expected to be filled.
struct BusCase {
    const char* name;
    GitCommand command;
    QStringList calls;
    QStringList fields;
};

} // namespace

TEST(GitCommandBusTest, EachCommandCallsTheServiceInOrderAndFillsOnlyItsFields)
{
    // Has a row for each case of GitCommand. The padded commit message is expected unchanged in
    // the call, since the bus trims only to test for blankness, and sync expects one status read
    // after its three steps.
    const QList<BusCase> cases{
        {"loadDiff", GitCommand::loadDiff(GitDiffScope::unstaged(QStringLiteral("a b.txt"))), {"diff(a b.txt)"}, {"diff"}},
        {"loadLog", GitCommand::loadLog(20), {"log(20)"}, {"commits"}},
        {"loadBranches", GitCommand::loadBranches(), {"branches"}, {"branches"}},
        {"loadStashes", GitCommand::loadStashes(), {"stashes"}, {"stashes"}},
        {"refresh", GitCommand::refresh(), {"status"}, {"snapshot"}},
        {"stage", GitCommand::stage({"a", "b"}), {"stage(a|b)", "status"}, {"snapshot"}},
        {"unstage", GitCommand::unstage({"a"}), {"unstage(a)", "status"}, {"snapshot"}},
        {"discard", GitCommand::discard({"a"}), {"discard(a)", "status"}, {"snapshot"}},
        {"commit", GitCommand::commit(QStringLiteral("  padded \n"), true), {"commit(  padded \n,amend)", "status"},
         {"snapshot", "message"}},
        {"commitAndPush", GitCommand::commitAndPush(QStringLiteral("m"), false), {"commit(m,new)", "push", "status"},
         {"snapshot", "message"}},
        {"checkout", GitCommand::checkout(QStringLiteral("main")), {"checkout(main)", "status"}, {"snapshot"}},
        {"createBranch", GitCommand::createBranch(QStringLiteral("x"), true), {"createBranch(x,checkout)", "status"},
         {"snapshot"}},
        {"fetch", GitCommand::fetch(), {"fetch", "status"}, {"snapshot"}},
        {"pull", GitCommand::pull(), {"pull", "status"}, {"snapshot"}},
        {"push", GitCommand::push(), {"push", "status"}, {"snapshot"}},
        {"sync", GitCommand::sync(), {"fetch", "pull", "push", "status"}, {"snapshot"}},
        {"stashPush", GitCommand::stashPush(std::nullopt, true), {"stashPush(<none>,untracked)", "status", "stashes"},
         {"snapshot", "stashes"}},
        {"stashApply", GitCommand::stashApply(std::nullopt), {"stashApply(<none>)", "status", "stashes"},
         {"snapshot", "stashes"}},
        {"stashPop", GitCommand::stashPop(QStringLiteral("stash@{1}")), {"stashPop(stash@{1})", "status", "stashes"},
         {"snapshot", "stashes"}},
        {"stashDrop", GitCommand::stashDrop(QStringLiteral("stash@{0}")), {"stashDrop(stash@{0})", "status", "stashes"},
         {"snapshot", "stashes"}},
    };
    for (const BusCase& c : cases) {
        // Adds the row's name to any failure below, since all rows share the same checks.
        SCOPED_TRACE(c.name);
        auto service = std::make_shared<RecordingGitService>();
        GitCommandBus bus(service);
        const GitCommandResult result = runTask(bus.execute(c.command));
        EXPECT_EQ(service->calls, c.calls);
        EXPECT_EQ(filledFields(result), c.fields);
        // Only the two commit commands fill the message, and status is the last call of both, so
        // its number equals the length of the list: 2 for commit and 3 for commitAndPush.
        if (result.message) {
            EXPECT_EQ(*result.message, QStringLiteral("1234567"));
            // The snapshot is the status read after the commit, not one taken before.
            EXPECT_EQ(result.snapshot->repository.currentBranch, QStringLiteral("status#%1").arg(c.calls.size()));
        }
    }
}

TEST(GitCommandBusTest, ABlankCommitMessageFailsBeforeAnyServiceCall)
{
    // Covers a null string, plain spaces, and a mix of spaces, tabs and line breaks.
    for (const QString& message : {QString(), QStringLiteral("   "), QStringLiteral(" \n\t\r\n ")}) {
        for (const GitCommand& command : {GitCommand::commit(message, false), GitCommand::commitAndPush(message, true)}) {
            auto service = std::make_shared<RecordingGitService>();
            GitCommandBus bus(service);
            try {
                runTask(bus.execute(command));
                // Reached only when no exception was thrown; without it a bus that accepted the
                // message could get past the catch unnoticed.
                ADD_FAILURE() << "no error for " << message.toStdString();
            } catch (const GitCommandBusError& error) {
                EXPECT_EQ(error, GitCommandBusError::emptyCommitMessage());
            }
            // Shows that neither the commit nor a later status read or push was started.
            EXPECT_TRUE(service->calls.isEmpty());
        }
    }
}

TEST(GitCommandBusTest, TheFirstFailingCallEndsTheCommandWithItsError)
{
    struct FailureCase {
        GitCommand command;
        QString failOn;
        QStringList calls;
    };
    // Each list of calls ends with the failing call. For sync failing on "pull", that is fetch and
    // pull, with no push or status after them.
    const QList<FailureCase> cases{
        // The commit stays made when its push fails; nothing after the push runs.
        {GitCommand::commitAndPush(QStringLiteral("m"), false), "push", {"commit(m,new)", "push"}},
        {GitCommand::sync(), "pull", {"fetch", "pull"}},
        {GitCommand::sync(), "fetch", {"fetch"}},
        // The stash took effect although the status read that follows fails.
        {GitCommand::stashDrop(QStringLiteral("stash@{0}")), "status", {"stashDrop(stash@{0})", "status"}},
    };
    for (const FailureCase& c : cases) {
        auto service = std::make_shared<RecordingGitService>();
        service->failOn = c.failOn;
        GitCommandBus bus(service);
        try {
            runTask(bus.execute(c.command));
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& error) {
            // The double throws the text of the call itself, so this proves that the error of the
            // chosen call arrived, and not some other runtime error.
            EXPECT_TRUE(QString::fromStdString(error.what()).startsWith(c.failOn));
        }
        EXPECT_EQ(service->calls, c.calls);
    }
}

TEST(GitCommandBusTest, ACommandOutlivesItsBus)
{
    auto service = std::make_shared<RecordingGitService>();
    auto bus = std::make_unique<GitCommandBus>(service);
    auto running = bus->execute(GitCommand::sync());
    // The command is still unfinished here, as each service call needs the event loop, so its
    // remaining steps run without the bus. The test's own pointer keeps the service available for
    // the check.
    bus.reset();
    runTask(std::move(running));
    // The outer parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(service->calls, (QStringList{"fetch", "pull", "push", "status"}));
}
