#include "KestrovaWorkspacePanelModelFixture.h"

#include "GitInfrastructure/GitProcessRunner.h"

#include <sys/stat.h>

// How the panel deals with a git that does not answer (a FIFO where git reads), and with folders
// that hold no repository.

namespace {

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

// The git processes still running in `folder`, from /proc.
int gitProcessesIn(const QString& folder)
{
    int count = 0;
    const QByteArray wanted = QFile::encodeName(QDir(folder).canonicalPath());
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        char target[4096];
        const QByteArray link = "/proc/" + entry.toLatin1() + "/cwd";
        const ssize_t n = ::readlink(link.constData(), target, sizeof target);
        if (n > 0 && QByteArray(target, int(n)) == wanted) {
            ++count;
        }
    }
    return count;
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
    EXPECT_EQ(gitProcessesIn(blocked), 0);
    EXPECT_FALSE(shownAfterMove.contains(first)) << "the former repository's rows were shown as this pane's";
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
            + QStringLiteral(": git rev-parse --show-toplevel (stopped after 1 s)");
        const auto settled = [&] {
            return !model->isGitScanRunning(model->rootsSignature())
                && model->gitStore()->state().statusMessage.value_or(QString()) == expected;
        };
        ASSERT_TRUE(waitUntil(settled, 60s)) << model->gitStore()->state().statusMessage.value_or(QString()).toStdString();
        EXPECT_TRUE(shownRepositories(model->gitStore()->state()).isEmpty());
        EXPECT_EQ(gitProcessesIn(blocked), 0) << "a probe outlived its limit";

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
TEST_F(PanelRootsIntegrationTest, ARepositoryWhoseConfigurationAnotherUserMayChangeIsNamedAndNotRead)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving files to another user needs root";
    }
    const QString repository = work + QStringLiteral("/shared");
    makeCommittedRepository(repository);
    const QString team = work + QStringLiteral("/team");
    ASSERT_TRUE(QDir().mkpath(team));
    writeFile(team + QStringLiteral("/settings.cfg"), "[core]\n");
    ASSERT_EQ(::lchown(QFile::encodeName(team + QStringLiteral("/settings.cfg")).constData(), 65534, 65534), 0);
    git(repository, {QStringLiteral("config"), QStringLiteral("include.path"), team + QStringLiteral("/settings.cfg")});

    showRoots({repository});
    const QString expected = QStringLiteral("Git not run in ") + repository
        + QStringLiteral(": its configuration reads a file another user may change (") + team
        + QStringLiteral("/settings.cfg belongs to another user (uid 65534))");
    EXPECT_EQ(model->gitStore()->state().statusMessage.value_or(QString()), expected);
    EXPECT_TRUE(shownRepositories(model->gitStore()->state()).isEmpty());
    handle(WorkspacePanelCommand::git(GitCommand::stage({QStringLiteral("a.txt")})));
    EXPECT_EQ(model->gitStore()->state().statusMessage.value_or(QString()), expected);

    git(repository, {QStringLiteral("config"), QStringLiteral("--unset"), QStringLiteral("include.path")});
    handle(WorkspacePanelCommand::git(GitCommand::refresh()));
    EXPECT_EQ(model->gitStore()->state().statusMessage, QStringLiteral("Ready"));
    EXPECT_EQ(shownRepositories(model->gitStore()->state()), QStringList{repository});
}

// A folder that holds no repository, with git installed, says so; the same for a command there.
TEST_F(PanelRootsIntegrationTest, AFolderWithoutARepositorySaysNoRepository)
{
    ASSERT_TRUE(QFileInfo(QStringLiteral("/usr/bin/git")).isExecutable());
    showRoots({work});
    EXPECT_EQ(model->gitStore()->state().statusMessage, QStringLiteral("No repository"));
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
        EXPECT_EQ(gitProcessesIn(blocked), 0) << "a git run outlived its limit";
    }

    // The FIFO taken away is a change too: the repository shows again without a Refresh.
    QFile::remove(ignore);
    writeFile(ignore, "*.log\n");
    EXPECT_TRUE(waitUntil([&] { return shownRepositories(model->gitStore()->state()) == QStringList{blocked}; }, 60s))
        << model->gitStore()->state().statusMessage.value_or(QString()).toStdString();
}
