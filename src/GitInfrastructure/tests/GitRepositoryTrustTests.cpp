/*
 * Builds git repositories on disk as root, lets uid 65534 own or alter parts of some of them, and
 * checks how LocalGitWorkspaceService and LocalGitService treat each one. Both tests walk a table
 * whose entries hold a lambda that builds a repository and returns the folder to open; that folder
 * then goes to discovery through `snapshot()` and to the service's own calls. The state they share
 * is a marker file that the planted programs append to, so whether a program ran is read from that
 * file. The order matters: build, clear the marker, use the services, read the marker, and in the
 * first test only then run git by hand.
 */
#include "LocalGitServiceFixture.h"

#include "GitInfrastructure/GitError.h"
#include "GitInfrastructure/LocalGitService.h"
#include "GitInfrastructure/LocalGitWorkspaceService.h"

#include "TestSupport/AccessLists.h"
#include "TestSupport/AccountGroups.h"
#include "TestSupport/GitFixtureRepository.h"
#include "TestSupport/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>

#include <sys/stat.h>
#include <unistd.h>

// A repository is read, and commanded, only while no one but this user or root could change the
// folders git keeps it in: its git folder and the common folder a linked work tree or a submodule
// names (git itself looks at the owner of the work tree and the git folder only). Each road to git
// (discovery, every automatic read, every command the user asks for) is tried against each way
// another user's files can be reached, with programs planted where git would start them.

using namespace kestrova;
using kestrova::testing::runTask;
using namespace kestrova::local_git_service_tests;

namespace {

// The same id is spelled out as text in the setpriv arguments, the access list entries, the chgrp
// command and the expected reasons, so a change here has to be made in all of those too.
constexpr uid_t kStranger = 65534;

bool canActAsAnotherUser()
{
    // Root is needed both to chown files to another uid and to let setpriv switch to it. The path
    // is the one that `byHand` and `asStranger` start, so a setpriv elsewhere on the PATH does not
    // count.
    return ::geteuid() == 0 && QFile::exists(QStringLiteral("/usr/bin/setpriv"));
}

// Creates missing parent folders, then replaces the content. A failed ASSERT leaves only this
// function: the caller goes on, with the failure recorded against the test.
void writeFile(const QString& path, const QByteArray& content, mode_t mode = 0644)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
    file.close();
    // The mode given to a new file depends on the umask, and truncating an existing file keeps its
    // old mode. The explicit chmod makes the mode exact in both cases, which matters for hooks,
    // since git passes over a hook that is not executable.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// A missing file, an unreadable one and an empty one all give an empty array. The tests rely on
// this: a marker that was never created compares equal to QByteArray().
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// git run by hand, as a shell would: the outside reference. As the stranger when `asStranger`.
QByteArray byHand(const kestrova::testing::GitFixtureRepository& repo, const QString& folder, const QStringList& arguments,
                  bool asStranger = false, int* exitCode = nullptr)
{
    QProcess git;
    git.setProcessEnvironment(repo.environment());
    git.setWorkingDirectory(folder);
    if (asStranger) {
        QProcessEnvironment environment = repo.environment();
        // The stranger gets a HOME of their own and an empty global configuration, so that nothing
        // set up for this user's git reaches their run. One result is that they have no identity,
        // which is why their commit passes user.name and user.email with -c.
        environment.insert(QStringLiteral("HOME"), folder);
        environment.remove(QStringLiteral("GIT_CONFIG_GLOBAL"));
        environment.insert(QStringLiteral("GIT_CONFIG_GLOBAL"), QStringLiteral("/dev/null"));
        git.setProcessEnvironment(environment);
        git.start(QStringLiteral("/usr/bin/setpriv"),
                  QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/git"} + arguments);
    } else {
        git.start(QStringLiteral("/usr/bin/git"), arguments);
    }
    // With its input closed, a git command or hook that reads standard input sees the end of it at
    // once instead of waiting out the 60 second limit.
    git.closeWriteChannel();
    git.waitForFinished(60000);
    if (exitCode != nullptr) {
        *exitCode = git.exitCode();
    }
    return git.readAllStandardOutput();
}

// Runs `script` (sh) as the stranger; whether it succeeded.
bool asStranger(const QString& script)
{
    QProcess shell;
    shell.start(QStringLiteral("/usr/bin/setpriv"), {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                                     QStringLiteral("--clear-groups"), QStringLiteral("/bin/sh"),
                                                     QStringLiteral("-c"), script});
    // Three things have to hold: the shell ended within 60 seconds, it was not killed by a signal,
    // and its last status was 0. Scripts joined with && therefore fail as a whole when one step
    // fails.
    return shell.waitForFinished(60000) && shell.exitStatus() == QProcess::NormalExit && shell.exitCode() == 0;
}

// A program that writes a line to `marker`.
QByteArray canaryScript(const QString& marker, const char* what)
{
    // Only `$(id -u)` stands outside the single quotes, so the shell expands it when the program
    // runs: a hook started by root adds "pre-commit ran as 0". Neither the marker path nor `what`
    // may contain a single quote. The exit status of 0 lets the commit that started the hook go
    // on.
    return "#!/bin/sh\necho '" + QByteArray(what) + "' ran as $(id -u) >> '" + QFile::encodeName(marker) + "'\nexit 0\n";
}

} // namespace

class GitRepositoryTrustTest : public LocalGitServiceIntegrationTest {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp and gtest then leaves out the test body, so on a machine
        // without root or setpriv these tests show up as skipped rather than passed.
        if (!canActAsAnotherUser()) {
            GTEST_SKIP() << "another user's files need root";
        }
        // The stranger has to reach their folders inside the fixture.
        ASSERT_EQ(::chmod(QFile::encodeName(repo.top()).constData(), 0755), 0);
    }
};

// Each fixture plants programs git would start in the folder `mine` (a hook a commit runs, a
// file-system monitor a status runs), reached through files or folders of the stranger's; `byHand`
// shows with git in a shell that they really run there.
TEST_F(GitRepositoryTrustTest, ARepositoryAnotherUserCouldChangeIsNeitherReadNorCommandedOnAnyRoad)
{
    const QString marker = repo.top() + QStringLiteral("/ran");
    struct Fixture {
        const char* name;
        // Makes the folder a pane would be in; answers it.
        std::function<QString(const QString& place)> make;
        // Runs the planted program by hand.
        std::function<void(const QString& mine)> control;
        // Compared with endsWith, because the reason starts with a path that differs from run to
        // run. For a linked work tree the text names `other`, the outer folder, although the .git
        // inside it is the stranger's as well.
        const char* reasonHolds;
    };
    const auto strangerRepository = [&](const QString& other) {
        // The folder is made by root and handed over before init, as the stranger could not
        // otherwise create .git in it. Running init, add and commit as the stranger makes
        // everything git writes there theirs, while s.txt, written by root, needs a chown of its
        // own.
        QDir().mkpath(other);
        ASSERT_EQ(::chown(QFile::encodeName(other).constData(), kStranger, kStranger), 0);
        byHand(repo, other, {"init", "-q", "-b", "main"}, true);
        writeFile(other + QStringLiteral("/s.txt"), "s\n");
        ASSERT_EQ(::chown(QFile::encodeName(other + QStringLiteral("/s.txt")).constData(), kStranger, kStranger), 0);
        byHand(repo, other, {"add", "s.txt"}, true);
        byHand(repo, other,
               {"-c", "user.name=Stranger", "-c", "user.email=s@example.test", "commit", "-q", "-m", "theirs"}, true);
    };
    const auto linkedToStranger = [&](const QString& place, bool withConfig) {
        const QString other = place + QStringLiteral("/other");
        strangerRepository(other);
        // Without a configuration file only the hook is left as a way in, which covers a check
        // that would look at the common folder's configuration alone. With one, core.fsmonitor
        // adds a second program.
        if (!withConfig) {
            QFile::remove(other + QStringLiteral("/.git/config"));
        } else {
            byHand(repo, other, {"config", "core.fsmonitor", repo.top() + QStringLiteral("/fsmonitor")}, true);
        }
        // A linked work tree takes its hooks from the common folder, so this hook, placed in the
        // stranger's repository, runs for a commit made in `mine`.
        writeFile(other + QStringLiteral("/.git/hooks/pre-commit"), canaryScript(marker, "pre-commit"), 0755);
        ::chown(QFile::encodeName(other + QStringLiteral("/.git/hooks/pre-commit")).constData(), kStranger, kStranger);
        // The linked work tree is put together by hand instead of with `git worktree add`.
        // `mine/.git` is a file naming `mine-gd`, whose `commondir` leads to the stranger's .git
        // and whose `gitdir` leads back to `mine`. `mine` and `mine-gd` both belong to this user,
        // so `commondir` is the one link that reaches the stranger's files.
        const QString mine = place + QStringLiteral("/mine");
        const QString gitFolder = place + QStringLiteral("/mine-gd");
        QDir().mkpath(mine);
        writeFile(mine + QStringLiteral("/.git"), "gitdir: " + QFile::encodeName(gitFolder) + "\n");
        writeFile(gitFolder + QStringLiteral("/HEAD"), "ref: refs/heads/main\n");
        writeFile(gitFolder + QStringLiteral("/commondir"), QFile::encodeName(other) + "/.git\n");
        writeFile(gitFolder + QStringLiteral("/gitdir"), QFile::encodeName(mine) + "/.git\n");
        return mine;
    };
    // One monitor program serves the fixtures that set core.fsmonitor. It lies outside their
    // folders and does nothing until a configuration names it.
    writeFile(repo.top() + QStringLiteral("/fsmonitor"), canaryScript(marker, "fsmonitor"), 0755);
    // The result of the commit is not looked at, only the marker its hook leaves. --allow-empty
    // keeps the commit possible where no tracked file has changed.
    const auto commitByHand = [&](const QString& folder) {
        byHand(repo, folder, {"commit", "-q", "-a", "--allow-empty", "-m", "by hand"});
    };
    // The hook goes into `place/hooks`, outside the git folder, where git does not look by
    // default. It stays idle until the stranger's settings point core.hooksPath at it, so a marker
    // line from it shows that those settings took effect.
    const auto ownRepository = [&](const QString& place) {
        const QString mine = place + QStringLiteral("/mine");
        QDir().mkpath(mine);
        repo.gitIn(mine, {"init", "-q", "-b", "main"});
        writeFile(mine + QStringLiteral("/s.txt"), "s\n");
        repo.gitIn(mine, {"add", "s.txt"});
        repo.gitIn(mine, {"commit", "-q", "-m", "mine"});
        writeFile(place + QStringLiteral("/hooks/pre-commit"), canaryScript(marker, "pre-commit"), 0755);
        return mine;
    };
    // What the stranger adds to a configuration: a monitor and hooks to run.
    const auto theirSettings = [&](const QString& place) {
        // Yields a shell command that prints the settings, and the caller adds where they go. The
        // doubled backslashes reach the shell as \n and \t inside single quotes, and printf turns
        // them into line breaks and tabs. Adding a second [core] section is valid, since git
        // merges repeated sections and the last value of a single-valued key wins.
        return QStringLiteral("printf '[core]\\n\\tfsmonitor = %1/fsmonitor\\n\\thooksPath = %2/hooks\\n'")
            .arg(repo.top(), place);
    };
    const auto giveAccess = [](const QString& path, const char* entries) {
        // The optional holds the reason for a failure and is empty on success. Reading it in the
        // message is sound because gtest evaluates what is streamed only when the expectation has
        // failed.
        const std::optional<QString> failed = kestrova::testing::setAccessList(path, QLatin1String(entries));
        EXPECT_FALSE(failed.has_value()) << failed->toStdString();
    };
    // The two access list entries have to stay first, because they are removed by position where
    // the file system has no access lists.
    QList<Fixture> fixtures{
        {"a configuration another user may write through its access list",
         [&](const QString& place) {
             const QString mine = ownRepository(place);
             const QString config = mine + QStringLiteral("/.git/config");
             giveAccess(config, "u:65534:rw");
             // The stranger writes the settings themselves, which also proves that the access list
             // really grants the write. It is EXPECT and not ASSERT because the lambda returns a
             // value, and ASSERT works only in functions returning void.
             EXPECT_TRUE(asStranger(theirSettings(place) + QStringLiteral(" >> '%1'").arg(config)));
             writeFile(mine + QStringLiteral("/s.txt"), "changed\n");
             return mine;
         },
         [&](const QString& mine) { commitByHand(mine); },
         "config is writable by another user (uid 65534) through its access list"},
        {"a git folder another user may add names to through its access list",
         [&](const QString& place) {
             const QString mine = ownRepository(place);
             const QString gitFolder = mine + QStringLiteral("/.git");
             giveAccess(gitFolder, "u:65534:rwx");
             // Here the configuration file itself is not opened to the stranger. Write access to
             // the folder is enough: they copy the file, extend the copy and rename it over the
             // original. The expected reason therefore names .git and not config.
             EXPECT_TRUE(asStranger(QStringLiteral("cd '%1' && cp config theirs && %2 >> theirs && mv -f theirs config")
                                        .arg(gitFolder, theirSettings(place))));
             writeFile(mine + QStringLiteral("/s.txt"), "changed\n");
             return mine;
         },
         [&](const QString& mine) { commitByHand(mine); },
         ".git is writable by another user (uid 65534) through its access list"},
        {"a linked work tree whose common folder is another user's, with no configuration there",
         [&](const QString& place) { return linkedToStranger(place, false); },
         [&](const QString& mine) { commitByHand(mine); },
         "other belongs to another user (uid 65534)"},
        {"the same with a configuration there",
         [&](const QString& place) { return linkedToStranger(place, true); },
         [&](const QString& mine) { commitByHand(mine); },
         "other belongs to another user (uid 65534)"},
        {"an include of another user's file",
         [&](const QString& place) {
             const QString mine = place + QStringLiteral("/mine");
             QDir().mkpath(mine);
             repo.gitIn(mine, {"init", "-q", "-b", "main"});
             writeFile(mine + QStringLiteral("/s.txt"), "s\n");
             repo.gitIn(mine, {"add", "s.txt"});
             repo.gitIn(mine, {"commit", "-q", "-m", "mine"});
             const QString shared = place + QStringLiteral("/S");
             // Relative to `mine` nothing is out of order: its folders and its configuration are
             // this user's. The settings that start programs sit in the included file, and both
             // that file and the hooks folder it names are handed to the stranger below.
             writeFile(shared + QStringLiteral("/evil.cfg"),
                       "[core]\n\tfsmonitor = " + QFile::encodeName(repo.top()) + "/fsmonitor\n\thooksPath = "
                           + QFile::encodeName(shared) + "/hooks\n");
             writeFile(shared + QStringLiteral("/hooks/pre-commit"), canaryScript(marker, "pre-commit"), 0755);
             // The empty string stands for the folder `S` itself. It has to change hands too, as
             // the expected reason names the folder and not the file in it.
             for (const char* path : {"", "/evil.cfg", "/hooks", "/hooks/pre-commit"}) {
                 ::chown(QFile::encodeName(shared + QLatin1String(path)).constData(), kStranger, kStranger);
             }
             // Set only after the commit above, so that building the fixture does not already
             // start the planted hook.
             repo.gitIn(mine, {"config", "include.path", shared + QStringLiteral("/evil.cfg")});
             writeFile(mine + QStringLiteral("/s.txt"), "changed\n");
             return mine;
         },
         [&](const QString& mine) { commitByHand(mine); },
         "S belongs to another user (uid 65534)"},
        {"a submodule whose git folder another user's group may write",
         [&](const QString& place) {
             const QString origin = place + QStringLiteral("/origin");
             QDir().mkpath(origin);
             repo.gitIn(origin, {"init", "-q", "-b", "main"});
             writeFile(origin + QStringLiteral("/o.txt"), "o\n");
             repo.gitIn(origin, {"add", "o.txt"});
             repo.gitIn(origin, {"commit", "-q", "-m", "origin"});
             const QString mine = place + QStringLiteral("/mine");
             QDir().mkpath(mine);
             repo.gitIn(mine, {"init", "-q", "-b", "main"});
             // Git refuses by default to clone a submodule from a local path, so the file protocol
             // is allowed for this one command. The clone's git folder lands in
             // `mine/.git/modules/sub`, and `sub/.git` is a file pointing there.
             repo.gitIn(mine, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", origin, "sub"});
             repo.gitIn(mine, {"commit", "-q", "-m", "sub"});
             const QString modules = mine + QStringLiteral("/.git/modules/sub");
             writeFile(modules + QStringLiteral("/hooks/pre-commit"), canaryScript(marker, "pre-commit"), 0755);
             writeFile(mine + QStringLiteral("/sub/o.txt"), "changed\n");
             // git looks at the owner alone: root's folder, open to the stranger's group.
             const QByteArray open = "chgrp 65534 '" + QFile::encodeName(modules) + "' && chmod g+w '"
                 + QFile::encodeName(modules) + "'";
             // Only the `modules/sub` folder itself changes group and mode, not what is in it.
             // That already lets the group replace names in it, such as config. The services are
             // then opened on `mine`, so the test expects a submodule's git folder to hold back
             // the repository around it.
             EXPECT_EQ(std::system(open.constData()), 0);
             return mine;
         },
         [&](const QString& mine) { commitByHand(mine + QStringLiteral("/sub")); },
         "sub is writable by its group (gid 65534)"},
    };
    if (const std::optional<QString> why = kestrova::testing::accessListsUnsupportedBecause(repo.top())) {
        // Drops the first two of the six entries; the other four use ownership and mode bits and
        // still run.
        fixtures.remove(0, 2);
        std::cout << "access list fixtures left out: " << why->toStdString() << std::endl;
    }
    int made = 0;
    for (const Fixture& fixture : fixtures) {
        SCOPED_TRACE(fixture.name);
        // Every fixture gets a fresh folder, place1, place2 and so on, so that names such as
        // `mine` and `other` can be reused without the repositories touching each other.
        const QString place = repo.top() + QStringLiteral("/place%1").arg(++made);
        QDir().mkpath(place);
        const QString mine = fixture.make(place);
        // The control of the previous fixture has left its line in the marker. It has to go before
        // the services run, or they would be blamed for it.
        QFile::remove(marker);
        // Lists each ref with its object id, so a moved branch, a new branch or a new stash would
        // show in the comparison after the commands.
        const QByteArray theirHeads = byHand(repo, mine, {"for-each-ref"});

        // Discovery names the folder as not read, with the reason; nothing is read there.
        const LocalGitWorkspaceService workspace({QUrl::fromLocalFile(mine)});
        const GitWorkspaceSnapshot snapshot = runTask(workspace.snapshot());
        EXPECT_TRUE(snapshot.sections.isEmpty());
        // (A submodule among the folders discovery looks at is named too, for the same reason.)
        ASSERT_FALSE(snapshot.untrustedRepositories.isEmpty());
        // Every entry is checked, not just the first, so a folder refused for some other reason
        // fails the test.
        for (const GitUntrustedRepository& notRead : snapshot.untrustedRepositories) {
            EXPECT_TRUE(notRead.reason.endsWith(QString::fromUtf8(fixture.reasonHolds))) << notRead.reason.toStdString();
        }

        // Every read and every command of the service refuses the repository.
        LocalGitService service(QUrl::fromLocalFile(mine));
        // The service call is evaluated as an argument, before this lambda is entered, so a
        // refusal is caught here only if it comes out of runTask. Either of the two untrusted
        // errors counts, as long as its reason fits the fixture. Any other exception is a failure,
        // because git merely failing is not a refusal.
        const auto refused = [&](const char* road, auto&& task) {
            SCOPED_TRACE(road);
            try {
                runTask(std::forward<decltype(task)>(task));
                ADD_FAILURE() << "ran";
            } catch (const GitUntrustedRepositoryError& error) {
                EXPECT_TRUE(error.reason().endsWith(QString::fromUtf8(fixture.reasonHolds))) << error.reason().toStdString();
            } catch (const GitUntrustedConfigurationError& error) {
                EXPECT_TRUE(error.reason().endsWith(QString::fromUtf8(fixture.reasonHolds))) << error.reason().toStdString();
            } catch (const std::exception& other) {
                ADD_FAILURE() << other.what();
            }
        };
        refused("status", service.status());
        refused("diff", service.diff(GitDiffScope::unstaged()));
        refused("log", service.log(20));
        refused("branches", service.branches());
        refused("stashes", service.stashes());
        refused("rev-parse", service.runGit({"rev-parse", "--absolute-git-dir"}, LocalGitService::Access::readOnly));
        // From here on the calls would change the repository: the commit would move main, and the
        // new branch and the stash would each add a ref.
        refused("stage", service.stage({QStringLiteral("s.txt")}));
        refused("commit", service.commit(QStringLiteral("message"), false));
        refused("checkout", service.checkout(QStringLiteral("main")));
        refused("create branch", service.createBranch(QStringLiteral("other"), false));
        refused("stash", service.stashPush(std::nullopt, true));
        // Has to be read before the control below, which fills the marker on purpose.
        EXPECT_EQ(readFile(marker), QByteArray());
        EXPECT_EQ(byHand(repo, mine, {"for-each-ref"}), theirHeads) << "a ref changed";

        // The control: what was planted runs when git is run there by hand.
        fixture.control(mine);
        // Without this proof, the empty marker above could just as well mean that the program was
        // planted wrongly and could never have run.
        EXPECT_NE(readFile(marker), QByteArray()) << "the planted program does not run by hand";
    }
}

// What this user makes is read and commanded as before: a linked work tree and a submodule of the
// user's own, a repository in /tmp, and one in a folder its group may write when that group holds
// only this user (what a umask of 002 makes). Their own hooks run for their own commit.
TEST_F(GitRepositoryTrustTest, WhatThisUserOwnsIsReadAndCommandedOnEveryRoad)
{
    // /tmp is normally writable by everyone, with the sticky bit keeping others from renaming or
    // removing this user's folder, so a writable parent of that kind must not lead to a refusal.
    // The object outlives the loop, and its destructor removes the folder.
    QTemporaryDir inTmp(QStringLiteral("/tmp/kestrova-trust-XXXXXX"));
    ASSERT_TRUE(inTmp.isValid());
    const QString marker = repo.top() + QStringLiteral("/ran");
    const auto plain = [&](const QString& folder) {
        QDir().mkpath(folder);
        repo.gitIn(folder, {"init", "-q", "-b", "main"});
        writeFile(folder + QStringLiteral("/s.txt"), "s\n");
        repo.gitIn(folder, {"add", "s.txt"});
        repo.gitIn(folder, {"commit", "-q", "-m", "first"});
        // Planted after the first commit, so that commit does not start it.
        writeFile(folder + QStringLiteral("/.git/hooks/pre-commit"), canaryScript(marker, "pre-commit"), 0755);
        return folder;
    };
    std::optional<gid_t> lonelyGroup;
    for (const kestrova::testing::AccountGroup& group : kestrova::testing::accountGroupsOfEachKind()) {
        // Stays unset when no group without other members is found, and the group control is then
        // left out. If several qualify, the last one is used.
        if (!group.othersIn) {
            lonelyGroup = group.gid;
        }
    }
    struct Control {
        const char* name;
        std::function<QString()> make;
    };
    QList<Control> controls{
        {"a linked work tree of the user's own",
         [&] {
             const QString main = plain(repo.top() + QStringLiteral("/own"));
             // A new branch is needed because main is already checked out in `own`. The hook that
             // `plain` put in `own/.git/hooks` also serves this linked work tree.
             repo.gitIn(main, {"worktree", "add", "-q", "-b", "side", repo.top() + QStringLiteral("/own-linked")});
             return repo.top() + QStringLiteral("/own-linked");
         }},
        {"a submodule of the user's own",
         [&] {
             const QString origin = plain(repo.top() + QStringLiteral("/origin"));
             const QString super = plain(repo.top() + QStringLiteral("/super"));
             repo.gitIn(super, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", origin, "sub"});
             // -n skips the pre-commit hook that `plain` has just installed in `super`.
             repo.gitIn(super, {"commit", "-q", "-n", "-m", "sub"});
             // Cloning does not copy hooks, so the one in `origin` would not run here. The
             // submodule needs its own, in its git folder under `super`.
             writeFile(super + QStringLiteral("/.git/modules/sub/hooks/pre-commit"), canaryScript(marker, "pre-commit"), 0755);
             return super + QStringLiteral("/sub");
         }},
        {"a repository of the user's own in /tmp", [&] { return plain(inTmp.path() + QStringLiteral("/r")); }},
    };
    if (lonelyGroup) {
        controls.append({"a repository its group may write, a group holding only this user", [&] {
                             const QString folder = repo.top() + QStringLiteral("/group");
                             // With a umask of 002 new files get 0664 and new folders 0775. The
                             // umask belongs to the whole process and is inherited by the programs
                             // it starts, so it is put back right after the repository is made.
                             const mode_t previous = ::umask(002);
                             plain(folder);
                             ::umask(previous);
                             // The recursive g+w is still needed after the umask, because
                             // `writeFile` sets exact modes of 0644 and 0755 without group write.
                             const QByteArray chgrp = "chgrp -R " + QByteArray::number(*lonelyGroup) + " '"
                                 + QFile::encodeName(folder) + "' && chmod -R g+w '" + QFile::encodeName(folder) + "'";
                             EXPECT_EQ(std::system(chgrp.constData()), 0);
                             return folder;
                         }});
    }
    for (const Control& control : controls) {
        SCOPED_TRACE(control.name);
        const QString folder = control.make();
        // An untracked file gives discovery something to list and the commit below something to
        // record.
        writeFile(folder + QStringLiteral("/new.txt"), "new\n");
        // Cleared after the build, so that a line found later comes from the service's commit and
        // not from an earlier control.
        QFile::remove(marker);

        const LocalGitWorkspaceService workspace({QUrl::fromLocalFile(folder)});
        const GitWorkspaceSnapshot snapshot = runTask(workspace.snapshot());
        EXPECT_TRUE(snapshot.untrustedRepositories.isEmpty())
            << (snapshot.untrustedRepositories.isEmpty() ? std::string() : snapshot.untrustedRepositories.first().reason.toStdString());
        // ASSERT, because the next lines take the first section, which an empty list does not
        // have.
        ASSERT_EQ(snapshot.sections.size(), 1);
        EXPECT_TRUE(paths(snapshot.sections.first().snapshot.resources).contains(QStringLiteral("new.txt")));
        EXPECT_FALSE(snapshot.sections.first().commits.isEmpty());

        LocalGitService service(QUrl::fromLocalFile(folder));
        // The stage has to finish before the commit starts, as new.txt is the only change there is
        // to commit.
        runTask(service.stage({QStringLiteral("new.txt")}));
        runTask(service.commit(QStringLiteral("mine"), false));
        EXPECT_TRUE(readFile(marker).contains("pre-commit")) << "the user's own hook did not run for their commit";
        // Read back with git itself, so the check does not depend on the service's own account of
        // the commit.
        EXPECT_EQ(byHand(repo, folder, {"log", "-1", "--format=%s"}), QByteArray("mine\n"));
    }
}
