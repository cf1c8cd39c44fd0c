#include "GitInfrastructure/GitError.h"
#include "GitInfrastructure/LocalGitService.h"
#include "GitInfrastructure/LocalGitWorkspaceService.h"

#include "TestSupport/GitFixtureRepository.h"
#include "TestSupport/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

// A partial clone lacks objects its promisor remote is trusted to hand over, and git fetches one the
// moment a read needs it, through the transport the repository's configuration names: a program of
// the repository's choosing. Nothing the application reads by itself may start it; git in a shell
// does, which shows each fixture is live.

using namespace kestrova;
using kestrova::testing::runTask;

namespace {

// How the promisor remote's transport names a program.
enum class Transport { uploadPack, sshCommand, extCommand };

const char* nameOf(Transport transport)
{
    switch (transport) {
    case Transport::uploadPack:
        return "remote.<name>.uploadpack";
    case Transport::sshCommand:
        return "core.sshCommand";
    case Transport::extCommand:
        return "an ext:: remote";
    }
    return "";
}

void writeExecutable(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

int linesIn(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : 0;
}

class PartialCloneReadIntegrationTest : public ::testing::Test {
protected:
    kestrova::testing::GitFixtureRepository fixture;
    kestrova::testing::ScopedGitEnvironment environment{fixture};

    QString canaryLog() const { return fixture.top() + QStringLiteral("/canary.log"); }

    // A repository of two commits in `folder`, made a partial clone of a full copy of itself, with
    // HEAD's tree, a.txt's blob and the first commit missing, and a.txt changed in the work tree.
    void makePartialClone(const QString& folder, Transport transport) const
    {
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/src")));
        fixture.gitIn(folder, {"init", "-q", "-b", "main"});
        writeFile(folder + QStringLiteral("/a.txt"), "one\n");
        writeFile(folder + QStringLiteral("/src/m.py"), "x = 1\n");
        fixture.gitIn(folder, {"add", "."});
        fixture.gitIn(folder, {"commit", "-q", "-m", "first"});
        writeFile(folder + QStringLiteral("/a.txt"), "one\ntwo\n");
        fixture.gitIn(folder, {"commit", "-q", "-a", "-m", "second"});
        const QString gitFolder = fixture.gitIn(folder, {"rev-parse", "--absolute-git-dir"}).trimmed();
        const QString full = gitFolder + QStringLiteral("/full.git");
        fixture.gitIn(folder, {"clone", "-q", "--bare", ".", full});

        const QString canary = gitFolder + QStringLiteral("/canary.sh");
        QByteArray script = "#!/bin/sh\necho \"$*\" >> '" + canaryLog().toUtf8() + "'\n";
        if (transport == Transport::uploadPack) {
            // A working transport: git in a shell gets the objects it lacks.
            script += "exec git-upload-pack \"$@\"\n";
        }
        writeExecutable(canary, script);

        const QStringList objects =
            fixture.gitIn(folder, {"rev-parse", "HEAD^{tree}", "HEAD:a.txt", "HEAD~1"}).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(objects.size(), 3);
        for (const QString& object : objects) {
            ASSERT_TRUE(QFile::remove(gitFolder + QStringLiteral("/objects/") + object.left(2) + QLatin1Char('/') + object.mid(2)));
        }
        fixture.gitIn(folder, {"config", "core.repositoryformatversion", "1"});
        fixture.gitIn(folder, {"config", "extensions.partialClone", "origin"});
        fixture.gitIn(folder, {"config", "remote.origin.promisor", "true"});
        switch (transport) {
        case Transport::uploadPack:
            fixture.gitIn(folder, {"config", "remote.origin.url", full});
            fixture.gitIn(folder, {"config", "remote.origin.uploadpack", canary});
            break;
        case Transport::sshCommand:
            fixture.gitIn(folder, {"config", "remote.origin.url", "ssh://example.invalid/full.git"});
            fixture.gitIn(folder, {"config", "core.sshCommand", canary});
            break;
        case Transport::extCommand:
            fixture.gitIn(folder, {"config", "remote.origin.url", "ext::" + canary + " %S"});
            fixture.gitIn(folder, {"config", "protocol.ext.allow", "always"});
            break;
        }
        writeFile(folder + QStringLiteral("/a.txt"), "one\ntwo\nthree\n");
    }

    // A superproject whose submodule "sub" is such a partial clone, changed in its work tree.
    void makeSuperproject(const QString& folder, Transport transport) const
    {
        const QString origin = freshFolder(QStringLiteral("origin"));
        ASSERT_TRUE(QDir().mkpath(origin));
        fixture.gitIn(origin, {"init", "-q", "-b", "main"});
        writeFile(origin + QStringLiteral("/f.txt"), "one\n");
        fixture.gitIn(origin, {"add", "."});
        fixture.gitIn(origin, {"commit", "-q", "-m", "first"});
        ASSERT_TRUE(QDir().mkpath(folder));
        fixture.gitIn(folder, {"init", "-q", "-b", "main"});
        writeFile(folder + QStringLiteral("/top.txt"), "one\n");
        fixture.gitIn(folder, {"add", "."});
        fixture.gitIn(folder, {"commit", "-q", "-m", "first"});
        // The submodule is made in place and then registered: its own configuration is the partial
        // clone's, as one checked out by its owner would be.
        const QString sub = folder + QStringLiteral("/sub");
        makePartialClone(sub, transport);
        fixture.gitIn(folder, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", origin, "sub"});
        fixture.gitIn(folder, {"commit", "-q", "-m", "with sub"});
    }

    // The fixture in a fresh folder: git in a shell fetches what it lacks, which changes the fixture.
    QString freshFolder(const QString& name) const
    {
        static int made = 0;
        return fixture.top() + QStringLiteral("/%1-%2").arg(name).arg(++made);
    }

    void noReadFetchesAMissingObjectThrough(Transport transport);

    // git run as a shell would run it, in `folder`; its outcome does not matter, only what it starts.
    void runGitInShell(const QString& folder, const QStringList& arguments) const
    {
        QProcess git;
        git.setProcessEnvironment(fixture.environment());
        git.setWorkingDirectory(folder);
        git.start(QStringLiteral("git"), arguments);
        ASSERT_TRUE(git.waitForFinished(120000));
    }
};

// Each read the application makes by itself, in a partial clone lacking what it needs (or in a
// superproject whose submodule is one), for each transport a repository can name: the transport is
// never started, and the read ends (with git's reason, or an answer without the missing object). The
// same command run by git in a shell starts it.
// One test per transport, so that each stays well within the suite's limit on a busy machine.
void PartialCloneReadIntegrationTest::noReadFetchesAMissingObjectThrough(Transport transport)
{
    struct Road {
        const char* name;
        bool superproject;
        std::function<void(const QString& folder)> read;
        QStringList shellCommand;
    };
    const auto service = [](const QString& folder) { return LocalGitService(QUrl::fromLocalFile(folder)); };
    const std::vector<Road> roads{
        {"status and its line counts", false, [&](const QString& folder) { runTask(service(folder).status()); },
         {"status", "--porcelain=v2", "--branch"}},
        {"every unstaged change", false,
         [&](const QString& folder) { runTask(service(folder).diff(GitDiffScope::unstaged())); }, {"diff", "--numstat"}},
        {"one file against HEAD (the editor's comparison)", false,
         [&](const QString& folder) { runTask(service(folder).diff(GitDiffScope::staged(QStringLiteral("a.txt")))); },
         {"diff", "HEAD", "--", "a.txt"}},
        {"a commit of the history", false,
         [&](const QString& folder) { runTask(service(folder).diff(GitDiffScope::commit("HEAD~1", "HEAD"))); },
         {"diff", "HEAD~1", "HEAD"}},
        {"history and branches", false,
         [&](const QString& folder) {
             runTask(service(folder).log(20));
             runTask(service(folder).branches());
         },
         {"log", "--max-count=20", "--format=%H %P %s"}},
        {"the panel's scan of the folder", false,
         [&](const QString& folder) { runTask(LocalGitWorkspaceService({QUrl::fromLocalFile(folder)}).snapshot()); },
         {"status"}},
        {"status of a superproject, reaching into the submodule", true,
         [&](const QString& folder) { runTask(service(folder).status()); }, {"status"}},
        {"the panel's scan of a superproject", true,
         [&](const QString& folder) { runTask(LocalGitWorkspaceService({QUrl::fromLocalFile(folder)}).snapshot()); },
         {"status"}},
    };
    {
        for (const Road& road : roads) {
            SCOPED_TRACE(std::string(road.name) + ", through " + nameOf(transport));
            const QString folder = freshFolder(QStringLiteral("read"));
            road.superproject ? makeSuperproject(folder, transport) : makePartialClone(folder, transport);
            ASSERT_FALSE(::testing::Test::HasFatalFailure());
            QFile::remove(canaryLog());
            try {
                road.read(folder);
            } catch (const GitTimeoutError& error) {
                ADD_FAILURE() << "git did not answer: " << error.what();
            } catch (const std::exception&) {
                // git said which object it lacks: a failure the panel shows.
            }
            EXPECT_EQ(linesIn(canaryLog()), 0) << "the promisor remote's transport was started";

            const QString control = freshFolder(QStringLiteral("control"));
            road.superproject ? makeSuperproject(control, transport) : makePartialClone(control, transport);
            QFile::remove(canaryLog());
            runGitInShell(control, road.shellCommand);
            EXPECT_GT(linesIn(canaryLog()), 0) << "the control did not start the transport";
        }
    }
}

TEST_F(PartialCloneReadIntegrationTest, NoReadTheApplicationMakesByItselfFetchesAMissingObject)
{
    noReadFetchesAMissingObjectThrough(Transport::uploadPack);
}

TEST_F(PartialCloneReadIntegrationTest, NoReadTheApplicationMakesByItselfFetchesAMissingObjectThroughAnSshCommand)
{
    noReadFetchesAMissingObjectThrough(Transport::sshCommand);
}

TEST_F(PartialCloneReadIntegrationTest, NoReadTheApplicationMakesByItselfFetchesAMissingObjectThroughAnExtCommand)
{
    noReadFetchesAMissingObjectThrough(Transport::extCommand);
}

// The commands the user asks for by name are the user's to run: a fetch from the promisor remote
// still starts the transport the repository names.
TEST_F(PartialCloneReadIntegrationTest, AFetchTheUserAsksForStillUsesTheRemotesTransport)
{
    const QString folder = freshFolder(QStringLiteral("fetch"));
    makePartialClone(folder, Transport::uploadPack);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    QFile::remove(canaryLog());
    runTask(LocalGitService(QUrl::fromLocalFile(folder)).fetch());
    EXPECT_GT(linesIn(canaryLog()), 0);
}

} // namespace
