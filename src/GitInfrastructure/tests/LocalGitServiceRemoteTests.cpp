/*
 * Runs LocalGitService's remote operations through real git, against a bare repository beside the
 * work tree and against a small HTTP server inside the test. The first test is one long scenario:
 * its steps build on the commits left by earlier ones, so their order matters, and it ends by
 * driving the same repository through GitCommandBus. The other two make a push fail and inspect
 * the GitProcessError that expectThrows hands back.
 */
#include "LocalGitServiceFixture.h"

#include "GitApplication/GitCommandBus.h"
#include "GitInfrastructure/GitProcessError.h"
#include "GitInfrastructure/LocalGitService.h"

#include "TestSupport/GitFixtureRepository.h"
#include "TestSupport/TestSupport.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <functional>

using namespace kestrova;
using namespace std::chrono_literals;
using kestrova::testing::runTask;
using namespace kestrova::local_git_service_tests;

TEST_F(LocalGitServiceIntegrationTest, FetchPullAndPushAgainstABareRemote)
{
    repo.write(QStringLiteral("a.txt"), "a\n");
    repo.commitAll(QStringLiteral("first"));
    repo.git({"tag", "v1"});
    // Needs the commit above, since it pushes main. It also sets the upstream that ahead and
    // behind are counted against.
    const QString bare = addBareRemote();

    // Someone else pushes a commit.
    const QString other = repo.top() + QStringLiteral("/other");
    repo.gitIn(repo.top(), {"clone", "-q", bare, other});
    QFile file(other + "/b.txt");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("b\n");
    file.close();
    repo.gitIn(other, {"add", "b.txt"});
    repo.gitIn(other, {"commit", "-q", "-m", "from elsewhere"});
    repo.gitIn(other, {"push", "-q"});

    runTask(service.fetch());
    // Fetching moves origin/main but not main: the remote has two commits, main has one, so behind
    // is 1. b.txt appears only after the pull.
    EXPECT_EQ(runTask(service.status()).repository.behind, 1);
    runTask(service.pull());
    GitStatusSnapshot snapshot = runTask(service.status());
    EXPECT_EQ(snapshot.repository.behind, 0);
    EXPECT_EQ(repo.read("b.txt"), "b\n");

    repo.write(QStringLiteral("c.txt"), "c\n");
    runTask(service.stage({"c.txt"}));
    const QString id = runTask(service.commit(QStringLiteral("mine"), false));
    EXPECT_EQ(runTask(service.status()).repository.ahead, 1);
    runTask(service.push());
    // Asking the bare repository itself shows that the commit arrived, not just that the push
    // reported success.
    EXPECT_EQ(repo.gitIn(bare, {"rev-parse", "--short", "main"}).trimmed(), id);

    // Remote branches and tags are filed under their own roots.
    const QList<GitBranchNode> roots = runTask(service.branches());
    ASSERT_EQ(roots.size(), 4);
    const auto leaves = [](const GitBranchNode& root) {
        QStringList names;
        // A std::function, because the lambda has to call itself by name.
        std::function<void(const GitBranchNode&)> walk = [&](const GitBranchNode& node) {
            if (node.children.isEmpty()) {
                names.append(node.fullName);
            }
            for (const GitBranchNode& child : node.children) {
                walk(child);
            }
        };
        // Starts at the root's children: a root with nothing under it gives an empty list instead
        // of its own name.
        for (const GitBranchNode& child : root.children) {
            walk(child);
        }
        return names;
    };
    EXPECT_EQ(leaves(roots[1]), QStringList{"main"});
    EXPECT_TRUE(leaves(roots[2]).contains(QStringLiteral("origin/main")));
    EXPECT_EQ(leaves(roots[3]), QStringList{"v1"});

    // The command bus over the same service: sync, then a commit with a padded message.
    GitCommandBus bus(std::make_shared<LocalGitService>(QUrl::fromLocalFile(repo.root())));
    // The bus has its own service object, but the index is on disk in the repository, so what the
    // fixture's service stages is what the bus commits.
    repo.write(QStringLiteral("d.txt"), "d\n");
    runTask(service.stage({"d.txt"}));
    const GitCommandResult committed = runTask(bus.execute(GitCommand::commitAndPush(QStringLiteral("  d  "), false)));
    EXPECT_EQ(committed.message, repo.git({"rev-parse", "--short", "HEAD"}).trimmed());
    EXPECT_EQ(committed.snapshot->repository.ahead, 0);
    // Git's default message cleanup drops trailing spaces and keeps leading ones, so "  d  " is
    // stored as "  d". The bus must therefore not trim the message itself. The newline is git
    // log's.
    EXPECT_EQ(repo.gitIn(bare, {"log", "-1", "--format=%s"}), QStringLiteral("  d\n"));
    const GitCommandResult synced = runTask(bus.execute(GitCommand::sync()));
    EXPECT_EQ(synced.snapshot->repository.behind, 0);
}

TEST_F(LocalGitServiceIntegrationTest, AFailedPushCarriesItsArgumentsStatusAndMessage)
{
    repo.write(QStringLiteral("a.txt"), "a\n");
    repo.commitAll(QStringLiteral("first"));
    // No remote is configured, so git has nowhere to push and exits by itself.
    const auto error = expectThrows<GitProcessError>(service.push());
    EXPECT_EQ(error.arguments(), QStringList{"push"});
    EXPECT_NE(error.exitCode(), 0);
    EXPECT_TRUE(error.standardError().contains(QStringLiteral("fatal"))) << error.standardError().toStdString();
}

TEST_F(LocalGitServiceIntegrationTest, APushThatWantsCredentialsFailsPromptly)
{
    // An HTTP remote that answers every request with a demand for credentials.
    QTcpServer server;
    // No port is given, so the system picks a free one; the remote's URL below reads it back.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QObject::connect(&server, &QTcpServer::newConnection, [&server] {
        // One signal may stand for several waiting connections, so take them until none is left.
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                if (!socket->readAll().contains("\r\n\r\n")) {
                    return;
                }
                socket->write("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"test\"\r\n"
                              "Content-Length: 0\r\nConnection: close\r\n\r\n");
                // Closes only after the pending reply has been written.
                socket->disconnectFromHost();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    repo.write(QStringLiteral("a.txt"), "a\n");
    repo.commitAll(QStringLiteral("first"));
    repo.git({"remote", "add", "origin", QStringLiteral("http://127.0.0.1:%1/repo.git").arg(server.serverPort())});
    // Without an upstream, a plain push would stop before contacting the server, and the demand
    // for credentials would never be reached.
    repo.git({"config", "branch.main.remote", "origin"});
    repo.git({"config", "branch.main.merge", "refs/heads/main"});
    // A push that waited for someone to type a name would be ended by the time limit, which is no
    // GitProcessError: git must give up by itself, saying what it wanted.
    LocalGitService limited(QUrl::fromLocalFile(repo.root()), GitRunSettings{60s, {}});
    const auto error = expectThrows<GitProcessError>(limited.push());
    EXPECT_EQ(error.arguments(), QStringList{"push"});
    // Tells a refused prompt apart from other failures, such as a connection that never opened.
    EXPECT_TRUE(error.standardError().contains(QStringLiteral("Username"))) << error.standardError().toStdString();
}
