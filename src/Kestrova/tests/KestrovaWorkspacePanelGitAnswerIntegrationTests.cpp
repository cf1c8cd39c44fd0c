#include "KestrovaWorkspacePanelModelFixture.h"

#include "GitInfrastructure/GitProcessRunner.h"
#include "WorkspacePanel/GitPanelRows.h"

#include <QProcess>
#include <QScopeGuard>

#include <functional>

#include <pwd.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// How the panel deals with a git that does not answer (a FIFO where git reads) or refuses to read a
// repository, and with folders that hold no repository.

namespace {

// The header over a repository git did not read says so; a count of 0 would say its work tree is clean.
void expectHeaderSaysNotRead(const GitPanelState& state)
{
    EXPECT_EQ(GitPanelRows::summaryTitle(state), QStringLiteral("Repository not read"));
    EXPECT_EQ(GitPanelRows::summaryCount(state), QStringLiteral("changes not known"));
}

void makeCommittedRepository(const QString& path)
{
    ASSERT_TRUE(QDir().mkpath(path));
    git(path, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
    git(path, {QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Panel Test")});
    git(path, {QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("panel@test.invalid")});
    git(path, {QStringLiteral("config"), QStringLiteral("commit.gpgsign"), QStringLiteral("false")});
    writeFile(path + QStringLiteral("/a.txt"), "a\n");
    git(path, {QStringLiteral("add"), QStringLiteral("-A")});
    git(path, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("start")});
    writeFile(path + QStringLiteral("/a.txt"), "changed\n");
}

QStringList shownRepositories(const GitPanelState& state)
{
    QStringList folders;
    if (state.workspaceSnapshot) {
        for (const GitRepositorySection& section : state.workspaceSnapshot->sections) {
            folders.append(section.snapshot.repository.workspaceURL.toLocalFile());
        }
    }
    return folders;
}

// git run as a shell would run it, with the user's environment: how it ended and what it said.
std::pair<int, QString> gitInShell(const QString& folder, const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral("/usr/bin/git"), arguments);
    process.waitForFinished(60000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardError())};
}

// The loose object file of `object` in `repository`.
QString objectFile(const QString& repository, const QString& object)
{
    return repository + QStringLiteral("/.git/objects/") + object.left(2) + QLatin1Char('/') + object.mid(2);
}

} // namespace

// A pane moves from a repository to one whose .gitignore is a FIFO: the first one's rows are gone at
// once; the runs that wait on the FIFO are ended at their limit and the panel names the repository
// and the command; Refresh pressed again and again meanwhile costs one more scan, not one each; and
// once the FIFO is gone a Refresh shows the repository.
TEST_F(PanelRootsIntegrationTest, AGitThatDoesNotAnswerIsEndedNamedAndTriedAgainWithoutAnotherRepositorysRows)
{
    const QString first = work + QStringLiteral("/first");
    const QString blocked = work + QStringLiteral("/blocked");
    makeCommittedRepository(first);
    makeCommittedRepository(blocked);
    const QString ignore = blocked + QStringLiteral("/.gitignore");
    ASSERT_EQ(::mkfifo(QFile::encodeName(ignore).constData(), 0644), 0);
    constexpr auto kLimit = 2000ms;
    model->setAutomaticGitTimeout(kLimit);

    showRoots({first});
    ASSERT_EQ(shownRepositories(model->gitStore()->state()), QStringList{first});
    QStringList shownAfterMove;
    QObject::connect(model->gitStore(), &GitPanelStore::changed, model.get(), [&] {
        shownAfterMove.append(shownRepositories(model->gitStore()->state()));
    });
    model->updateRoots(areaWithPanes({blocked}));
    EXPECT_TRUE(shownRepositories(model->gitStore()->state()).isEmpty());
    EXPECT_TRUE(model->gitServices().isEmpty()) << "a command now would go to the former repository";
    EXPECT_TRUE(model->gitStore()->state().isBusy);

    // Refresh, again and again, while git waits.
    ASSERT_TRUE(waitUntil([&] { return model->isGitScanRunning(model->rootsSignature()); }, 10s));
    const quint64 scansBefore = model->gitScansStarted();
    for (int i = 0; i < 5; ++i) {
        startDetached(model->handle(WorkspacePanelCommand::git(GitCommand::refresh())));
    }
    const QString expected = QStringLiteral("Git did not answer in ") + blocked + QStringLiteral(": git status");
    ASSERT_TRUE(waitUntil(
        [&] {
            return !model->isGitScanRunning(model->rootsSignature())
                && model->gitStore()->state().statusMessage.value_or(QString()).startsWith(expected);
        },
        120s))
        << model->gitStore()->state().statusMessage.value_or(QString()).toStdString();
    EXPECT_LE(model->gitScansStarted() - scansBefore, 1u) << "the refreshes piled up";
    EXPECT_TRUE(model->gitStore()->state().statusMessage->endsWith(QStringLiteral("(stopped after 2 s)")))
        << model->gitStore()->state().statusMessage->toStdString();
    EXPECT_FALSE(model->gitStore()->state().isBusy);
    EXPECT_EQ(processesIn(blocked), 0);
    EXPECT_FALSE(shownAfterMove.contains(first)) << "the former repository's rows were shown as this pane's";
    expectHeaderSaysNotRead(model->gitStore()->state());
    // A command meanwhile has no repository to go to, and the reason shown stays git's silence.
    handle(WorkspacePanelCommand::git(GitCommand::stage({QStringLiteral("a.txt")})));
    EXPECT_TRUE(model->gitStore()->state().statusMessage.value_or(QString()).startsWith(expected))
        << model->gitStore()->state().statusMessage.value_or(QString()).toStdString();

    // git answers again: the next Refresh shows the repository.
    QFile::remove(ignore);
    writeFile(ignore, "*.log\n");
    handle(WorkspacePanelCommand::git(GitCommand::refresh()));
    EXPECT_EQ(model->gitStore()->state().statusMessage, QStringLiteral("Ready"));
    EXPECT_EQ(shownRepositories(model->gitStore()->state()), QStringList{blocked});
}

// Two repositories side by side, git waiting in one of them at one step of its reading (its status, the
// line counts after it, its branches): the other one's rows are shown while it waits, the header says
// which folder git has not answered in yet, and once git answers both are shown. The limit is long, so
// the rows came while git still waited.
TEST_F(PanelRootsIntegrationTest, ARepositoryGitWaitsInAtAnyStepHidesNoOtherRepositorysRows)
{
    model->setAutomaticGitTimeout(600s);
    struct Row {
        const char* step;
        QString fifo; // in the repository git waits in
    };
    const std::vector<Row> rows{
        {"status", QStringLiteral(".gitignore")},
        {"line counts", QStringLiteral(".gitattributes")},
        {"branches", QStringLiteral(".git/refs/heads/other")},
    };
    int made = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.step);
        const QString folder = work + QStringLiteral("/row%1").arg(++made);
        const QString healthy = folder + QStringLiteral("/healthy");
        const QString waits = folder + QStringLiteral("/waits");
        makeCommittedRepository(healthy);
        makeCommittedRepository(waits);
        const QString fifo = waits + QLatin1Char('/') + row.fifo;
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
        // git in a shell waits there too, at this step.
        const QStringList shellCommands[] = {
            {QStringLiteral("status"), QStringLiteral("--porcelain=v2")},
            {QStringLiteral("diff-index"), QStringLiteral("--numstat"), QStringLiteral("HEAD")},
            {QStringLiteral("for-each-ref")},
        };
        {
            QProcess shell;
            shell.setWorkingDirectory(waits);
            shell.start(QStringLiteral("/usr/bin/timeout"),
                        QStringList{QStringLiteral("2"), QStringLiteral("/usr/bin/git")} + shellCommands[made - 1]);
            ASSERT_TRUE(shell.waitForFinished(60000));
            EXPECT_EQ(shell.exitCode(), 124) << "git in a shell did not wait";
        }

        model->updateRoots(areaWithPanes({folder}));
        EXPECT_TRUE(waitUntil([&] { return shownRepositories(model->gitStore()->state()) == QStringList{healthy}; }, 30s))
            << "the healthy repository's rows were not shown while git waited in the other one";
        EXPECT_GT(processesIn(waits), 0) << "git no longer waits: nothing is tested";
        EXPECT_TRUE(model->isGitScanRunning(model->rootsSignature()));
        EXPECT_EQ(model->gitStore()->state().statusMessage, QStringLiteral("Git has not answered yet in ") + waits);
        EXPECT_NE(GitPanelRows::summaryTitle(model->gitStore()->state()), QStringLiteral("Repository not read"));
        EXPECT_FALSE(model->gitServices().isEmpty()) << "a command on the rows shown has no repository to go to";

        // git answers (the FIFO opened for writing and closed gives it an end of file): both are shown.
        const QByteArray path = QFile::encodeName(fifo);
        EXPECT_TRUE(waitUntil(
            [&] {
                if (const int writer = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); writer >= 0) {
                    ::close(writer);
                }
                return !model->isGitScanRunning(model->rootsSignature());
            },
            60s));
        QFile::remove(fifo);
        EXPECT_EQ(shownRepositories(model->gitStore()->state()), (QStringList{healthy, waits}));
    }
}

// A probe for the repository that git does not answer (a FIFO where git reads before it knows the
// repository) is named like any other run stopped at its limit, with the folder and the command, not
// taken for a folder without a repository; and a later scan that finds the folders as they were says
// so again rather than "No repository".
TEST_F(PanelRootsIntegrationTest, AProbeGitDoesNotAnswerIsNamedWithItsFolderAndCommand)
{
    struct Place {
        const char* name;
        QString fifo; // relative to the repository
        bool included; // named by the repository's include.path
    };
    const std::vector<Place> places{
        {".git/HEAD", QStringLiteral(".git/HEAD"), false},
        {"a file include.path names", QStringLiteral(".git/included"), true},
    };
    model->setAutomaticGitTimeout(1000ms);
    int made = 0;
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        const QString blocked = work + QStringLiteral("/probed%1").arg(++made);
        makeCommittedRepository(blocked);
        if (place.included) {
            git(blocked, {QStringLiteral("config"), QStringLiteral("include.path"), blocked + QLatin1Char('/') + place.fifo});
        }
        const QString fifo = blocked + QLatin1Char('/') + place.fifo;
        QFile::remove(fifo);
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
        model->updateRoots(areaWithPanes({blocked}));
        const QString expected = QStringLiteral("Git did not answer in ") + blocked
            + QStringLiteral(": git rev-parse --absolute-git-dir --show-toplevel (stopped after 1 s)");
        const auto settled = [&] {
            return !model->isGitScanRunning(model->rootsSignature())
                && model->gitStore()->state().statusMessage.value_or(QString()) == expected;
        };
        ASSERT_TRUE(waitUntil(settled, 60s)) << model->gitStore()->state().statusMessage.value_or(QString()).toStdString();
        EXPECT_TRUE(shownRepositories(model->gitStore()->state()).isEmpty());
        EXPECT_EQ(processesIn(blocked), 0) << "a probe outlived its limit";
        expectHeaderSaysNotRead(model->gitStore()->state());

        // A scan that finds every folder as it was still names git's silence.
        const quint64 before = model->gitScansStarted();
        model->setWindowActive(false);
        model->setWindowActive(true);
        ASSERT_TRUE(waitUntil([&] { return model->gitScansStarted() > before && !model->isGitScanRunning(model->rootsSignature()); }, 60s));
        EXPECT_EQ(model->gitStore()->state().statusMessage.value_or(QString()), expected);
    }
}

// A repository whose configuration includes another user's file (a team's settings in a shared
// folder) could have a filter turned on between the listing of its filters and the read after it: the
// panel reads nothing there, names the repository and the file, and shows it once the include is gone.
// So for each way an include names a file, as git resolves it (absolute, relative, "~/", "~user/",
// "%(prefix)/" for git's installation prefix), and for a FIFO of this user's own, which may answer
// each read differently.
TEST_F(PanelRootsIntegrationTest, ARepositoryWhoseConfigurationAnotherUserMayChangeIsNamedAndNotRead)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving files to another user needs root";
    }
    const struct passwd* self = ::getpwuid(::geteuid());
    ASSERT_NE(self, nullptr);
    const QString userName = QFile::decodeName(self->pw_name);
    const QString userHome = QFile::decodeName(self->pw_dir);
    const QString home = QString::fromLocal8Bit(qgetenv("HOME"));
    QProcess asking;
    asking.start(QStringLiteral("/usr/bin/git"), {QStringLiteral("config"), QStringLiteral("--file"), QStringLiteral("/dev/null"),
                                                  QStringLiteral("--type=path"), QStringLiteral("--default=%(prefix)/"),
                                                  QStringLiteral("--get"), QStringLiteral("x.y")});
    ASSERT_TRUE(asking.waitForFinished(60000));
    const QString prefix = QString::fromLocal8Bit(asking.readAllStandardOutput()).trimmed();
    ASSERT_TRUE(prefix.startsWith(QLatin1Char('/'))) << prefix.toStdString();

    struct Row {
        const char* name;
        std::function<QString(const QString& repository, const QString& target)> value; // of include.path
        bool fifo = false;
    };
    const std::vector<Row> rows{
        {"an absolute path", [](const QString&, const QString& t) { return t; }},
        {"a path relative to the repository's configuration",
         [](const QString& r, const QString& t) { return QDir(r + QStringLiteral("/.git")).relativeFilePath(t); }},
        {"~/", [&](const QString&, const QString& t) { return QStringLiteral("~/") + QDir(home).relativeFilePath(t); }},
        {"~user/", [&](const QString&, const QString& t) {
             return QLatin1Char('~') + userName + QLatin1Char('/') + QDir(userHome).relativeFilePath(t);
         }},
        {"%(prefix)/",
         [&](const QString&, const QString& t) { return QStringLiteral("%(prefix)/") + QDir(prefix).relativeFilePath(t); }},
        {"a FIFO of this user's own", [](const QString&, const QString& t) { return t; }, true},
    };
    int made = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString place = work + QStringLiteral("/%1").arg(++made);
        const QString repository = place + QStringLiteral("/shared");
        makeCommittedRepository(repository);
        const QString team = place + QStringLiteral("/team");
        ASSERT_TRUE(QDir().mkpath(team));
        const QString target = team + QStringLiteral("/settings.cfg");
        QProcess server;
        auto stopServer = qScopeGuard([&] {
            server.kill();
            server.waitForFinished();
        });
        QString why;
        if (row.fifo) {
            ASSERT_EQ(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
            // Answers every open with nothing; the shell's own redirection, so killing it leaves no writer.
            server.setWorkingDirectory(team);
            server.start(QStringLiteral("/bin/sh"),
                         {QStringLiteral("-c"), QStringLiteral("while :; do : > settings.cfg; done")});
            ASSERT_TRUE(server.waitForStarted());
            why = QFileInfo(target).canonicalFilePath() + QStringLiteral(" is not a regular file");
        } else {
            // Saying nothing yet, so only the include names it.
            writeFile(target, QByteArray());
            ASSERT_EQ(::lchown(QFile::encodeName(target).constData(), 65534, 65534), 0);
            why = QFileInfo(target).canonicalFilePath() + QStringLiteral(" belongs to another user (uid 65534)");
        }
        git(repository, {QStringLiteral("config"), QStringLiteral("include.path"), row.value(repository, target)});

        showRoots({repository});
        const QString expected = QStringLiteral("Git not run in ") + repository
            + QStringLiteral(": its configuration reads a file that could change between two runs of git (") + why
            + QLatin1Char(')');
        EXPECT_EQ(model->gitStore()->state().statusMessage.value_or(QString()).toStdString(), expected.toStdString());
        EXPECT_TRUE(shownRepositories(model->gitStore()->state()).isEmpty());
        expectHeaderSaysNotRead(model->gitStore()->state());
        handle(WorkspacePanelCommand::git(GitCommand::stage({QStringLiteral("a.txt")})));
        EXPECT_EQ(model->gitStore()->state().statusMessage.value_or(QString()), expected);

        git(repository, {QStringLiteral("config"), QStringLiteral("--unset"), QStringLiteral("include.path")});
        handle(WorkspacePanelCommand::git(GitCommand::refresh()));
        EXPECT_EQ(model->gitStore()->state().statusMessage, QStringLiteral("Ready"));
        EXPECT_EQ(shownRepositories(model->gitStore()->state()), QStringList{repository});
    }
}

// A linked work tree whose git folder names another user's repository as its common folder (git
// looks at the owners of the work tree and the git folder only): their refs, objects, configuration
// and hooks would be read and run as this user's. The panel names the folder and the reason, reads
// nothing, a command there is refused with the same words, and once the repository is this user's
// again it is shown.
TEST_F(PanelRootsIntegrationTest, ALinkedWorkTreeIntoAnotherUsersRepositoryIsNamedAndNotRead)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving files to another user needs root";
    }
    const QString other = work + QStringLiteral("/other");
    makeCommittedRepository(other);
    const QString mine = work + QStringLiteral("/mine");
    const QString gitFolder = work + QStringLiteral("/mine-gd");
    ASSERT_TRUE(QDir().mkpath(mine));
    ASSERT_TRUE(QDir().mkpath(gitFolder));
    writeFile(mine + QStringLiteral("/.git"), "gitdir: " + QFile::encodeName(gitFolder) + "\n");
    writeFile(gitFolder + QStringLiteral("/HEAD"), "ref: refs/heads/main\n");
    writeFile(gitFolder + QStringLiteral("/commondir"), QFile::encodeName(other) + "/.git\n");
    writeFile(gitFolder + QStringLiteral("/gitdir"), QFile::encodeName(mine) + "/.git\n");
    const auto chown = [&](const char* owner) {
        const QByteArray command = "chown -R " + QByteArray(owner) + " '" + QFile::encodeName(other) + "'";
        ASSERT_EQ(std::system(command.constData()), 0);
    };
    chown("65534:65534");

    showRoots({mine});
    const QString expected = QStringLiteral("Git not run in ") + mine
        + QStringLiteral(": its repository may be changed by another user (") + QFileInfo(other).canonicalFilePath()
        + QStringLiteral(" belongs to another user (uid 65534))");
    EXPECT_EQ(model->gitStore()->state().statusMessage.value_or(QString()).toStdString(), expected.toStdString());
    EXPECT_TRUE(shownRepositories(model->gitStore()->state()).isEmpty());
    expectHeaderSaysNotRead(model->gitStore()->state());
    handle(WorkspacePanelCommand::git(GitCommand::stage({QStringLiteral("a.txt")})));
    EXPECT_EQ(model->gitStore()->state().statusMessage.value_or(QString()), expected);

    chown("0:0");
    handle(WorkspacePanelCommand::git(GitCommand::refresh()));
    EXPECT_EQ(model->gitStore()->state().statusMessage, QStringLiteral("Ready"));
    EXPECT_EQ(shownRepositories(model->gitStore()->state()), QStringList{mine});
}

// A folder that holds no repository, with git installed, says so; the same for a command there.
TEST_F(PanelRootsIntegrationTest, AFolderWithoutARepositorySaysNoRepository)
{
    ASSERT_TRUE(QFileInfo(QStringLiteral("/usr/bin/git")).isExecutable());
    showRoots({work});
    EXPECT_EQ(model->gitStore()->state().statusMessage, QStringLiteral("No repository"));
    EXPECT_EQ(GitPanelRows::summaryTitle(model->gitStore()->state()), QStringLiteral("No repository"));
    EXPECT_EQ(GitPanelRows::summaryCount(model->gitStore()->state()), QStringLiteral("0 changed files"));
    handle(WorkspacePanelCommand::git(GitCommand::stage({QStringLiteral("a.txt")})));
    EXPECT_EQ(model->gitStore()->state().statusMessage, QStringLiteral("No repository"));
}

// Every road that starts the panel's own scans, tried again while git still waits on a FIFO: each
// scan runs with the automatic limit, ends there, and the panel says so again, with no git left
// running. A road that scanned without a limit would never come back.
TEST_F(PanelRootsIntegrationTest, EveryRoadToAScanEndsAtTheAutomaticLimitWhileGitDoesNotAnswer)
{
    const QString blocked = work + QStringLiteral("/blocked");
    makeCommittedRepository(blocked);
    model->setAutomaticGitTimeout(1000ms);
    showRoots({blocked});
    ASSERT_EQ(shownRepositories(model->gitStore()->state()), QStringList{blocked});

    const QString expected = QStringLiteral("Git did not answer in ") + blocked + QStringLiteral(": git status");
    const auto saysUnanswered = [&] {
        return model->gitStore()->state().statusMessage.value_or(QString()).startsWith(expected);
    };
    const auto settled = [&] { return !model->isGitScanRunning(model->rootsSignature()) && saysUnanswered(); };
    // The FIFO appearing in the work tree is itself a change the panel follows.
    const QString ignore = blocked + QStringLiteral("/.gitignore");
    ASSERT_EQ(::mkfifo(QFile::encodeName(ignore).constData(), 0644), 0);
    ASSERT_TRUE(waitUntil(settled, 60s)) << model->gitStore()->state().statusMessage.value_or(QString()).toStdString();
    EXPECT_TRUE(shownRepositories(model->gitStore()->state()).isEmpty());

    const QUrl edited = QUrl::fromLocalFile(blocked + QStringLiteral("/a.txt"));
    const std::vector<std::pair<const char*, std::function<void()>>> roads{
        {"Refresh", [&] { startDetached(model->handle(WorkspacePanelCommand::git(GitCommand::refresh()))); }},
        {"a file of the work tree changed", [&] { writeFile(blocked + QStringLiteral("/a.txt"), "again\n"); }},
        {"a file saved in the editor", [&] { model->noteFileSaved(edited); }},
        {"the window back in front", [&] {
             model->setWindowActive(false);
             model->setWindowActive(true);
         }},
        {"the pane moving away and back", [&] {
             model->updateRoots(areaWithPanes({work}));
             model->updateRoots(areaWithPanes({blocked}));
         }},
    };
    for (const auto& [name, take] : roads) {
        SCOPED_TRACE(name);
        const quint64 before = model->gitScansStarted();
        take();
        ASSERT_TRUE(waitUntil([&] { return model->gitScansStarted() > before && settled(); }, 60s))
            << "scans " << model->gitScansStarted() - before << ": "
            << model->gitStore()->state().statusMessage.value_or(QString()).toStdString();
        EXPECT_FALSE(model->gitStore()->state().isBusy);
        EXPECT_TRUE(model->gitServices().isEmpty());
        EXPECT_EQ(processesIn(blocked), 0) << "a git run outlived its limit";
    }

    // The FIFO taken away is a change too: the repository shows again without a Refresh.
    QFile::remove(ignore);
    writeFile(ignore, "*.log\n");
    EXPECT_TRUE(waitUntil([&] { return shownRepositories(model->gitStore()->state()) == QStringList{blocked}; }, 60s))
        << model->gitStore()->state().statusMessage.value_or(QString()).toStdString();
}

// git refuses to read a repository the pane is in, each in its own way: the panel names the folder,
// git's command and git's own reason (git in a shell fails there too), shows no rows of the
// repository the pane came from, keeps saying so through the scans that follow (the window back in
// front, a file of the work tree changed), and once the repository is mended a Refresh shows it.
TEST_F(PanelRootsIntegrationTest, ARepositoryGitRefusesToReadIsNamedWithGitsReasonUntilItIsMended)
{
    using Mend = std::function<void()>;
    struct Refusal {
        const char* name;
        QString folder; // the repository's folder name
        // Breaks the repository and answers how to mend it.
        std::function<Mend(const QString& repository)> breakIn;
        QStringList control; // what git in a shell refuses there too
        // After "Git failed in <folder>: git ", git's command and reason; counted in the repository
        // when it is a function.
        std::function<QString(const QString& repository)> expected;
        bool rowsShown; // status was read: only a list of the repository's is missing
    };
    const auto fixed = [](const char* text) { return [text](const QString&) { return QString::fromUtf8(text); }; };
    // In place, as an editor or a copy would: the git folder itself stays as it was.
    const auto rewrite = [](const QString& path, const QByteArray& contents) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
    };
    const std::vector<Refusal> refusals{
        {"a partial clone lacking HEAD's tree, which it may not fetch", QStringLiteral("partial"),
         [&](const QString& repository) -> Mend {
             writeFile(repository + QStringLiteral("/a.txt"), "two\n");
             git(repository, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-a"), QStringLiteral("-m"), QStringLiteral("two")});
             git(repository, {QStringLiteral("config"), QStringLiteral("core.repositoryformatversion"), QStringLiteral("1")});
             git(repository, {QStringLiteral("config"), QStringLiteral("extensions.partialClone"), QStringLiteral("origin")});
             git(repository, {QStringLiteral("config"), QStringLiteral("remote.origin.promisor"), QStringLiteral("true")});
             // Nowhere to fetch from: git in a shell fails as well.
             git(repository, {QStringLiteral("config"), QStringLiteral("remote.origin.url"), repository + QStringLiteral("-gone.git")});
             const QString tree = git(repository, {QStringLiteral("rev-parse"), QStringLiteral("HEAD^{tree}")}).trimmed();
             const QString file = objectFile(repository, tree);
             const QByteArray object = readFile(file);
             EXPECT_TRUE(QFile::remove(file));
             return [file, object] { writeFile(file, object); };
         },
         {QStringLiteral("status")}, fixed("status --porcelain=v2 --branch: bad tree object HEAD"), false},
        {"a corrupt index", QStringLiteral("index"),
         [&](const QString& repository) -> Mend {
             rewrite(repository + QStringLiteral("/.git/index"), "garbage");
             return [repository] {
                 QFile::remove(repository + QStringLiteral("/.git/index"));
                 git(repository, {QStringLiteral("reset"), QStringLiteral("-q")});
             };
         },
         {QStringLiteral("status")},
         fixed("status --porcelain=v2 --branch: .git/index: index file smaller than expected"), false},
        {"a HEAD that is no ref nor commit", QStringLiteral("head"),
         [&](const QString& repository) -> Mend {
             rewrite(repository + QStringLiteral("/.git/HEAD"), "garbage\n");
             return [repository, rewrite] { rewrite(repository + QStringLiteral("/.git/HEAD"), "ref: refs/heads/main\n"); };
         },
         {QStringLiteral("status")},
         fixed("rev-parse --absolute-git-dir --show-toplevel: not a git repository (or any of the parent directories): .git"), false},
        {"a malformed packed-refs, in a folder whose name holds a tab", QStringLiteral("packed\trefs"),
         [&](const QString& repository) -> Mend {
             git(repository, {QStringLiteral("pack-refs"), QStringLiteral("--all")});
             const QString path = repository + QStringLiteral("/.git/packed-refs");
             const QByteArray packed = readFile(path);
             rewrite(path, packed + "this is not a ref\n");
             return [path, packed, rewrite] { rewrite(path, packed); };
         },
         {QStringLiteral("status")},
         fixed("rev-parse --show-toplevel --verify -q HEAD: unexpected line in .git/packed-refs: this is not a ref"), false},
        {"a configuration git cannot parse", QStringLiteral("config"),
         [&](const QString& repository) -> Mend {
             const QString path = repository + QStringLiteral("/.git/config");
             const QByteArray config = readFile(path);
             rewrite(path, config + "[core\n");
             return [path, config, rewrite] { rewrite(path, config); };
         },
         {QStringLiteral("status")},
         [](const QString& repository) {
             const qsizetype lines = readFile(repository + QStringLiteral("/.git/config")).count('\n');
             return QStringLiteral("rev-parse --absolute-git-dir --show-toplevel: bad config line %1 in file .git/config").arg(lines);
         },
         false},
        {"a branch whose ref is garbage (status reads; the branches and the history do not)", QStringLiteral("branch"),
         [&](const QString& repository) -> Mend {
             const QString path = repository + QStringLiteral("/.git/refs/heads/main");
             const QByteArray commit = readFile(path);
             rewrite(path, "garbage\n");
             return [path, commit, rewrite] { rewrite(path, commit); };
         },
         {QStringLiteral("log")}, fixed("symbolic-ref: No such ref: HEAD, and 1 more"), true},
    };
    const QString first = work + QStringLiteral("/first");
    makeCommittedRepository(first);
    const auto message = [&] { return model->gitStore()->state().statusMessage.value_or(QString()); };
    const auto mendAndRefresh = [&](const Refusal& refusal, const QString& repository, const Mend& mend) {
        mend();
        EXPECT_EQ(gitInShell(repository, refusal.control).first, 0) << "the repository was not mended";
        handle(WorkspacePanelCommand::git(GitCommand::refresh()));
        EXPECT_EQ(model->gitStore()->state().statusMessage, QStringLiteral("Ready"));
        EXPECT_EQ(shownRepositories(model->gitStore()->state()), QStringList{repository});
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        // The pane comes to the repository broken.
        showRoots({first});
        ASSERT_EQ(shownRepositories(model->gitStore()->state()), QStringList{first});

        const QString repository = work + QLatin1Char('/') + refusal.folder;
        makeCommittedRepository(repository);
        const Mend mend = refusal.breakIn(repository);
        ASSERT_FALSE(HasFatalFailure());
        const auto [controlStatus, controlSaid] = gitInShell(repository, refusal.control);
        EXPECT_NE(controlStatus, 0) << "git in a shell reads the repository: " << controlSaid.toStdString();

        const auto visible = [](QString folder) { return folder.replace(QLatin1Char('\t'), QStringLiteral("\\t")); };
        const QString expected = QStringLiteral("Git failed in ") + visible(repository) + QStringLiteral(": git ")
            + refusal.expected(repository);
        const auto settled = [&] { return !model->isGitScanRunning(model->rootsSignature()) && message() == expected; };
        QStringList shownAfterMove;
        const QMetaObject::Connection watching = QObject::connect(model->gitStore(), &GitPanelStore::changed, model.get(), [&] {
            shownAfterMove.append(shownRepositories(model->gitStore()->state()));
        });
        model->updateRoots(areaWithPanes({repository}));
        ASSERT_TRUE(waitUntil(settled, 60s)) << message().toStdString();
        QObject::disconnect(watching);
        EXPECT_FALSE(shownAfterMove.contains(first)) << "the former repository's rows were shown as this pane's";
        EXPECT_EQ(shownRepositories(model->gitStore()->state()),
                  refusal.rowsShown ? QStringList{repository} : QStringList{});
        if (!refusal.rowsShown) {
            expectHeaderSaysNotRead(model->gitStore()->state());
        }
        EXPECT_FALSE(model->gitStore()->state().isBusy);

        const std::vector<std::pair<const char*, std::function<void()>>> scans{
            {"the window back in front", [&] {
                 model->setWindowActive(false);
                 model->setWindowActive(true);
             }},
            {"a file of the work tree changed", [&] { writeFile(repository + QStringLiteral("/a.txt"), "again\n"); }},
        };
        for (const auto& [name, scan] : scans) {
            SCOPED_TRACE(name);
            const quint64 before = model->gitScansStarted();
            scan();
            ASSERT_TRUE(waitUntil([&] { return model->gitScansStarted() > before && settled(); }, 60s))
                << "scans " << model->gitScansStarted() - before << ": " << message().toStdString();
        }
        mendAndRefresh(refusal, repository, mend);

        // The repository breaks while the pane is in it: the scans that follow the change read the
        // repository they know without looking for it again, and say the same of it (by the command
        // that read it then).
        SCOPED_TRACE("broken while shown");
        const QString shown = repository + QStringLiteral("-shown");
        makeCommittedRepository(shown);
        showRoots({shown});
        ASSERT_EQ(shownRepositories(model->gitStore()->state()), QStringList{shown});
        const Mend mendShown = refusal.breakIn(shown);
        ASSERT_FALSE(HasFatalFailure());
        writeFile(shown + QStringLiteral("/a.txt"), "again\n");
        const QString reason = refusal.expected(shown).section(QStringLiteral(": "), 1);
        const QString opening = QStringLiteral("Git failed in ") + visible(shown) + QStringLiteral(": git ");
        ASSERT_TRUE(waitUntil(
            [&] {
                return !model->isGitScanRunning(model->rootsSignature()) && message().startsWith(opening)
                    && message().endsWith(QStringLiteral(": ") + reason);
            },
            60s))
            << message().toStdString();
        EXPECT_EQ(shownRepositories(model->gitStore()->state()),
                  refusal.rowsShown ? QStringList{shown} : QStringList{});
        mendAndRefresh(refusal, shown, mendShown);
    }
}

// A repository without a commit yet has no history, which git's log refuses to show: that is no
// failure of the panel's reads.
TEST_F(PanelRootsIntegrationTest, ARepositoryWithoutACommitYetIsReadWithoutAFailure)
{
    const QString fresh = work + QStringLiteral("/fresh");
    ASSERT_TRUE(QDir().mkpath(fresh));
    git(fresh, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
    writeFile(fresh + QStringLiteral("/a.txt"), "a\n");
    EXPECT_NE(gitInShell(fresh, {QStringLiteral("log")}).first, 0);
    showRoots({fresh});
    EXPECT_EQ(model->gitStore()->state().statusMessage, QStringLiteral("Ready"));
    EXPECT_EQ(shownRepositories(model->gitStore()->state()), QStringList{fresh});
}
