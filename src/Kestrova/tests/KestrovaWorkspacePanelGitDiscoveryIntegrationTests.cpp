#include "KestrovaWorkspacePanelModelFixture.h"

#include "GitInfrastructure/GitProcessRunner.h"
#include "WorkspacePanel/GitPanelRows.h"

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

#include <sys/stat.h>

// Which repository the panel finds for a pane's folder: one git run per repository at a time however
// many folders of it are asked about, none left running for folders nobody looks at, and never another
// repository's rows as the folder's.

namespace {

using namespace kestrova::paneltests;

void makeCommittedRepository(const QString& path, const QString& file = QStringLiteral("a.txt"))
{
    ASSERT_TRUE(QDir().mkpath(path));
    git(path, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
    git(path, {QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Panel Test")});
    git(path, {QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("panel@test.invalid")});
    git(path, {QStringLiteral("config"), QStringLiteral("commit.gpgsign"), QStringLiteral("false")});
    writeFile(path + QLatin1Char('/') + file, "a\n");
    git(path, {QStringLiteral("add"), QStringLiteral("-A")});
    git(path, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("start")});
}

QStringList shownRepositories(const KestrovaWorkspacePanelModel& model)
{
    QStringList folders;
    if (const auto& snapshot = model.gitStore()->state().workspaceSnapshot) {
        for (const GitRepositorySection& section : snapshot->sections) {
            folders.append(section.snapshot.repository.workspaceURL.toLocalFile());
        }
    }
    return folders;
}

QString statusOf(const KestrovaWorkspacePanelModel& model)
{
    return model.gitStore()->state().statusMessage.value_or(QString());
}

// git in a shell, as the user would run it: its output, or nothing when it fails.
std::optional<QString> shellGit(const QString& folder, const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral("/usr/bin/git"), arguments);
    process.waitForFinished(30000);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return std::nullopt;
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

std::optional<QString> gitFolderFrom(const QString& folder)
{
    const auto found = shellGit(folder, {QStringLiteral("rev-parse"), QStringLiteral("--absolute-git-dir")});
    return found ? std::optional(QDir(*found).canonicalPath()) : std::nullopt;
}

// The paths `git status` in a shell lists for `folder`'s repository.
QStringList shellStatusPaths(const QString& folder)
{
    QStringList paths;
    const auto listed = shellGit(folder, {QStringLiteral("status"), QStringLiteral("--porcelain")});
    for (const QString& line : listed.value_or(QString()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        paths.append(line.mid(3));
    }
    paths.sort();
    return paths;
}

QStringList shownPaths(const KestrovaWorkspacePanelModel& model)
{
    QStringList paths;
    if (const auto& snapshot = model.gitStore()->state().workspaceSnapshot) {
        for (const GitRepositorySection& section : snapshot->sections) {
            for (const GitChangedResource& resource : section.snapshot.resources) {
                paths.append(resource.path);
            }
        }
    }
    paths.sort();
    return paths;
}

} // namespace

// A repository whose HEAD is a FIFO nobody writes (git waits there for good) holds the user's plain
// folders p1..pN. Whatever road brings many of them to the panel at once, at most one probe of that
// repository is alive at any time, a healthy repository elsewhere is shown while it still waits, the
// folders left are named as not answered, and a later Refresh tries again.
TEST_F(PanelRootsIntegrationTest, ProbesOfARepositoryGitDoesNotAnswerInTakeTurnsAndHoldUpNoOtherRepository)
{
    const int folderCount = GitProcessRunner::discoveryConcurrency() + 2; // more than the pool runs at once
    const QString healthy = work + QStringLiteral("/healthy");
    makeCommittedRepository(healthy);

    struct Road {
        const char* name;
        bool paneStays; // the blocked folders stay shown until git's limit
        std::function<std::vector<QStringList>(const QStringList& folders)> windows; // one area per window
    };
    const std::vector<Road> roads{
        // One pane cd's through the folders one after another, then into the healthy repository.
        {"one pane moving through the folders", false,
         [](const QStringList& folders) {
             std::vector<QStringList> steps;
             for (const QString& folder : folders) {
                 steps.push_back({folder});
             }
             return steps;
         }},
        // A window with a pane in every folder stays; another window's pane is in the healthy one.
        {"panes in every folder of one window", true,
         [](const QStringList& folders) { return std::vector<QStringList>{folders}; }},
        // A window per folder, each with one pane there.
        {"a window per folder", true,
         [](const QStringList& folders) {
             std::vector<QStringList> windows;
             for (const QString& folder : folders) {
                 windows.push_back({folder});
             }
             return windows;
         }},
    };
    int made = 0;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        // The repository as the attacker left it: objects and refs, and a HEAD nobody will ever write.
        const QString blocked = work + QStringLiteral("/blocked%1").arg(++made);
        ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/.git/objects")));
        ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/.git/refs")));
        const QString head = blocked + QStringLiteral("/.git/HEAD");
        ASSERT_EQ(::mkfifo(QFile::encodeName(head).constData(), 0644), 0);
        QStringList folders;
        for (int i = 1; i <= folderCount; ++i) {
            folders.append(blocked + QStringLiteral("/p%1").arg(i));
            ASSERT_TRUE(QDir().mkpath(folders.last()));
        }
        int mostAlive = 0;
        const auto aliveInBlocked = [&] {
            int alive = 0;
            for (const QString& folder : std::as_const(folders)) {
                alive += processesIn(folder);
            }
            mostAlive = std::max(mostAlive, alive);
            return alive;
        };
        // Where the pane moves on, the limit is far beyond any wait here: a probe gone was stopped.
        const auto limit = road.paneStays ? 20000ms : 600000ms;

        std::vector<std::unique_ptr<KestrovaWorkspacePanelModel>> windows;
        KestrovaWorkspacePanelModel* moving = nullptr;
        if (road.paneStays) {
            for (const QStringList& panes : road.windows(folders)) {
                windows.push_back(std::make_unique<KestrovaWorkspacePanelModel>(bus));
                windows.back()->setAutomaticGitTimeout(limit);
                windows.back()->updateRoots(areaWithPanes(panes));
            }
            ASSERT_TRUE(waitUntil([&] { return aliveInBlocked() > 0; }, 60s)) << "no probe started";
            windows.push_back(std::make_unique<KestrovaWorkspacePanelModel>(bus));
            moving = windows.back().get();
            moving->setAutomaticGitTimeout(limit);
        } else {
            windows.push_back(std::make_unique<KestrovaWorkspacePanelModel>(bus));
            moving = windows.back().get();
            moving->setAutomaticGitTimeout(limit);
            for (const QStringList& panes : road.windows(folders)) {
                moving->updateRoots(areaWithPanes(panes));
                ASSERT_TRUE(waitUntil([&] { return processesIn(panes.first()) > 0; }, 60s))
                    << "no probe in " << panes.first().toStdString();
                aliveInBlocked();
            }
        }

        moving->updateRoots(areaWithPanes({healthy}));
        bool blockedStillWaited = false;
        ASSERT_TRUE(waitUntil(
            [&] {
                const int alive = aliveInBlocked();
                if (shownRepositories(*moving) == QStringList{healthy}) {
                    blockedStillWaited = alive > 0;
                    return true;
                }
                return false;
            },
            120s))
            << statusOf(*moving).toStdString();
        EXPECT_EQ(statusOf(*moving), QStringLiteral("Ready"));
        EXPECT_LE(mostAlive, 1) << "probes of one repository ran at once";
        if (!road.paneStays) {
            // Nothing looks at the blocked folders any more: their probe is stopped, not left to its limit.
            EXPECT_TRUE(waitUntil([&] { return aliveInBlocked() == 0; }, 60s)) << "a probe outlived its scans";
            windows.clear();
            QFile::remove(head);
            continue;
        }
        EXPECT_TRUE(blockedStillWaited) << "the healthy repository waited for the blocked one's limit";

        // The folders left are named as not answered once git's limit has passed.
        const QString said = QStringLiteral("Git did not answer in ") + blocked + QStringLiteral("/p");
        const auto waiting = [&](const std::unique_ptr<KestrovaWorkspacePanelModel>& window) {
            return window.get() != moving && !statusOf(*window).startsWith(said);
        };
        ASSERT_TRUE(waitUntil(
            [&] {
                aliveInBlocked();
                return std::none_of(windows.begin(), windows.end(), waiting);
            },
            180s));
        for (const auto& window : windows) {
            if (window.get() != moving) {
                EXPECT_TRUE(shownRepositories(*window).isEmpty());
                EXPECT_TRUE(statusOf(*window).contains(QStringLiteral(": git rev-parse --absolute-git-dir --show-toplevel (stopped after 20 s)")))
                    << statusOf(*window).toStdString();
            }
        }
        EXPECT_LE(mostAlive, 1) << "probes of one repository ran at once";
        EXPECT_TRUE(waitUntil([&] { return aliveInBlocked() == 0; }, 60s));

        // git answers there again: a Refresh finds the repository the folders are in.
        QFile::remove(head);
        writeFile(head, "ref: refs/heads/main\n");
        for (const auto& window : windows) {
            if (window.get() != moving) {
                runTask(window->handle(WorkspacePanelCommand::git(GitCommand::refresh())));
                EXPECT_TRUE(waitUntil([&] { return shownRepositories(*window) == QStringList{blocked}; }, 60s))
                    << statusOf(*window).toStdString();
            }
        }
        windows.clear();
    }
}

// Every git run in `repository` waits for good from now on: its configuration includes a FIFO that
// nobody writes (made last: git run on it afterwards would wait too).
void hangEveryRunIn(const QString& repository, const QString& fifo)
{
    git(repository, {QStringLiteral("config"), QStringLiteral("include.path"), fifo});
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
}

void writeGitFile(const QString& folder, const QString& gitFolder)
{
    ASSERT_TRUE(QDir().mkpath(folder));
    writeFile(folder + QStringLiteral("/.git"), "gitdir: " + QFile::encodeName(gitFolder) + '\n');
}

// A repository git does not answer in, and the folders the panel probes that lead to it.
struct HungRepository {
    QString name;
    QStringList folders;
};

// A window's panes: folders whose every road leads to repositories git does not answer in, and one in
// a healthy repository with two changes. However many folders lead to one such repository (".git"
// files naming it, its linked work trees, a submodule's ".git" file into .git/modules), at most one
// probe of it is alive at any time; with more such repositories than there are answering turns for
// git runs, one each, none holding up the healthy repository's. Meanwhile the healthy
// repository is shown with its changes, the folders still waited for are named, and the header never
// says those folders hold no repository. git in a shell waits there too (the control).
TEST_F(PanelRootsIntegrationTest, FoldersOfRepositoriesGitDoesNotAnswerInWaitOnOneProbeEachWhileAHealthyOneIsShown)
{
    const QString healthy = work + QStringLiteral("/healthy");
    makeCommittedRepository(healthy);
    writeFile(healthy + QStringLiteral("/a.txt"), "changed\n");
    writeFile(healthy + QStringLiteral("/new.txt"), "new\n");

    struct Road {
        const char* name;
        // Makes the road under `base`: the repositories that hang, and the panes' folders.
        std::function<std::vector<HungRepository>(const QString& base, QStringList& panes)> make;
    };
    const std::vector<Road> roads{
        {"twelve folders whose .git files name one repository",
         [](const QString& base, QStringList& panes) {
             const QString repository = base + QStringLiteral("/R");
             makeCommittedRepository(repository);
             HungRepository hung{QStringLiteral("R"), {repository}};
             for (int i = 1; i <= 12; ++i) {
                 hung.folders.append(base + QStringLiteral("/c%1").arg(i));
                 writeGitFile(hung.folders.last(), repository + QStringLiteral("/.git"));
             }
             hangEveryRunIn(repository, base + QStringLiteral("/hang.cfg"));
             panes = {base};
             return std::vector<HungRepository>{hung};
         }},
        {"linked work trees of one repository",
         [](const QString& base, QStringList& panes) {
             const QString repository = base + QStringLiteral("/R");
             makeCommittedRepository(repository);
             HungRepository hung{QStringLiteral("R"), {repository}};
             for (int i = 1; i <= 4; ++i) {
                 hung.folders.append(base + QStringLiteral("/w%1").arg(i));
                 git(repository, {QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"),
                                  QStringLiteral("-b"), QStringLiteral("w%1").arg(i), hung.folders.last()});
             }
             hangEveryRunIn(repository, base + QStringLiteral("/hang.cfg"));
             panes = {base};
             return std::vector<HungRepository>{hung};
         }},
        {"a submodule and .git files naming its folder in .git/modules",
         [](const QString& base, QStringList& panes) {
             const QString library = base + QStringLiteral("/library");
             makeCommittedRepository(library);
             const QString super = base + QStringLiteral("/super");
             makeCommittedRepository(super);
             git(super, {QStringLiteral("-c"), QStringLiteral("protocol.file.allow=always"), QStringLiteral("submodule"),
                         QStringLiteral("add"), QStringLiteral("-q"), library, QStringLiteral("sub")});
             const QString sub = super + QStringLiteral("/sub");
             HungRepository hung{QStringLiteral("sub"), {sub}};
             const QString others = base + QStringLiteral("/others");
             for (int i = 1; i <= 3; ++i) {
                 hung.folders.append(others + QStringLiteral("/x%1").arg(i));
                 writeGitFile(hung.folders.last(), super + QStringLiteral("/.git/modules/sub"));
             }
             // Written into the submodule's own configuration, in .git/modules/sub.
             hangEveryRunIn(sub, base + QStringLiteral("/hang.cfg"));
             panes = {sub, others};
             return std::vector<HungRepository>{hung};
         }},
        {"more repositories than there are answering turns",
         [](const QString& base, QStringList& panes) {
             std::vector<HungRepository> hung;
             for (int i = 1; i <= GitProcessRunner::mostAnsweringRunsAtOnce() + 1; ++i) {
                 const QString repository = base + QStringLiteral("/h%1").arg(i);
                 makeCommittedRepository(repository);
                 hangEveryRunIn(repository, base + QStringLiteral("/hang%1.cfg").arg(i));
                 hung.push_back({QStringLiteral("h%1").arg(i), {repository}});
             }
             panes = {base};
             return hung;
         }},
    };
    model->setAutomaticGitTimeout(600000ms); // far beyond any wait here: a probe gone was stopped
    int made = 0;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const QString base = work + QStringLiteral("/road%1").arg(++made);
        ASSERT_TRUE(QDir().mkpath(base));
        QStringList panes;
        const std::vector<HungRepository> hung = road.make(base, panes);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());

        // The control: git in a shell waits there as well (in a folder the panel does not probe).
        const QString control = hung.front().folders.front() + QStringLiteral("/control");
        ASSERT_TRUE(QDir().mkpath(control));
        QProcess shell;
        shell.setWorkingDirectory(control);
        shell.setStandardInputFile(QProcess::nullDevice());
        shell.start(QStringLiteral("/usr/bin/git"), {QStringLiteral("rev-parse"), QStringLiteral("--show-toplevel")});
        ASSERT_TRUE(shell.waitForStarted());

        std::map<QString, int> mostAlive;
        int alive = 0;
        const auto countAlive = [&] {
            alive = 0;
            for (const HungRepository& repository : hung) {
                int inIt = 0;
                for (const QString& folder : repository.folders) {
                    inIt += processesIn(folder);
                }
                // git in a shell moved to its work tree's top: not one of the panel's.
                if (const qint64 own = shell.processId(); own > 0 && shell.state() == QProcess::Running) {
                    const QString cwd = QFileInfo(QStringLiteral("/proc/%1/cwd").arg(own)).symLinkTarget();
                    inIt -= std::any_of(repository.folders.begin(), repository.folders.end(),
                                        [&](const QString& folder) { return QDir(folder).canonicalPath() == cwd; })
                        ? 1
                        : 0;
                }
                mostAlive[repository.name] = std::max(mostAlive[repository.name], inIt);
                alive += inIt;
            }
        };
        bool saidNoRepository = false;
        model->updateRoots(areaWithPanes(panes + QStringList{healthy}));
        ASSERT_TRUE(waitUntil(
            [&] {
                countAlive();
                const GitPanelState& state = model->gitStore()->state();
                saidNoRepository = saidNoRepository || GitPanelRows::summaryTitle(state) == QStringLiteral("No repository");
                return shownRepositories(*model) == QStringList{healthy};
            },
            120s))
            << statusOf(*model).toStdString();
        EXPECT_GT(alive, 0) << "nothing waits in the repositories git does not answer in";
        const GitPanelState& state = model->gitStore()->state();
        EXPECT_EQ(GitPanelRows::summaryTitle(state), QStringLiteral("main"));
        EXPECT_EQ(GitPanelRows::summaryCount(state), QStringLiteral("2 changed files"));
        EXPECT_TRUE(statusOf(*model).startsWith(QStringLiteral("Git has not answered yet in ") + base))
            << statusOf(*model).toStdString();
        EXPECT_FALSE(saidNoRepository) << "the header said a folder not answered yet holds no repository";
        // Every repository waited on gets its probe: none is queued behind the others.
        ASSERT_TRUE(waitUntil(
            [&] {
                countAlive();
                return std::all_of(hung.begin(), hung.end(),
                                   [&](const HungRepository& repository) { return mostAlive[repository.name] > 0; });
            },
            120s));
        EXPECT_EQ(shell.state(), QProcess::Running) << "git in a shell answered: the road does not hang";
        shell.kill();
        shell.waitForFinished();
        for (const HungRepository& repository : hung) {
            EXPECT_EQ(mostAlive[repository.name], 1) << repository.name.toStdString() << ": probes ran at once";
        }

        // Nothing looks at them any more: the probes are stopped, not left to their limit.
        model->updateRoots(areaWithPanes({healthy}));
        EXPECT_TRUE(waitUntil(
            [&] {
                countAlive();
                return alive == 0;
            },
            60s))
            << "a probe outlived its scans";
    }
}

// When the limit passes, the folders leading to one repository are named once, with that repository:
// they all waited on the same thing, which is in it.
TEST_F(PanelRootsIntegrationTest, FoldersOfOneRepositoryGitDidNotAnswerInAreNamedWithTheRepository)
{
    const QString base = work + QStringLiteral("/D");
    const QString repository = base + QStringLiteral("/R");
    makeCommittedRepository(repository);
    QStringList folders{repository};
    for (int i = 1; i <= 12; ++i) {
        folders.append(base + QStringLiteral("/c%1").arg(i));
        writeGitFile(folders.last(), repository + QStringLiteral("/.git"));
    }
    hangEveryRunIn(repository, base + QStringLiteral("/hang.cfg"));
    model->setAutomaticGitTimeout(2000ms);
    int mostAlive = 0;
    model->updateRoots(areaWithPanes({base}));
    ASSERT_TRUE(waitUntil(
        [&] {
            int alive = 0;
            for (const QString& folder : std::as_const(folders)) {
                alive += processesIn(folder);
            }
            mostAlive = std::max(mostAlive, alive);
            return !model->isGitScanRunning(model->rootsSignature())
                && statusOf(*model).startsWith(QStringLiteral("Git did not answer in ") + base);
        },
        120s))
        << statusOf(*model).toStdString();
    EXPECT_TRUE(statusOf(*model).contains(QStringLiteral(" (repository ") + repository
                                          + QStringLiteral("/.git, also for 12 more folders): git rev-parse "
                                                           "--absolute-git-dir --show-toplevel (stopped after 2 s)")))
        << statusOf(*model).toStdString();
    EXPECT_FALSE(statusOf(*model).contains(QStringLiteral(", and "))) << statusOf(*model).toStdString();
    EXPECT_EQ(mostAlive, 1);
    EXPECT_TRUE(shownRepositories(*model).isEmpty());
    EXPECT_EQ(GitPanelRows::summaryTitle(model->gitStore()->state()), QStringLiteral("Repository not read"));
}

// The repository the panel shows for a folder is the one git finds from that folder: a repository
// whose configured work tree is another repository's folder (or inside one, or in none) is named and
// not read, while linked work trees, submodules and plain repositories show their own rows; each
// checked against git in a shell.
TEST_F(PanelRootsIntegrationTest, ARepositoryIsShownOnlyWhereGitFindsItFromItsWorkTree)
{
    // Y: a separate repository with its own .git and an untracked file of its own.
    const QString other = work + QStringLiteral("/Y");
    makeCommittedRepository(other, QStringLiteral("yfile"));
    writeFile(other + QStringLiteral("/y-untracked"), "y\n");
    // P: a repository holding a plain folder.
    const QString parent = work + QStringLiteral("/P");
    makeCommittedRepository(parent, QStringLiteral("pfile"));
    ASSERT_TRUE(QDir().mkpath(parent + QStringLiteral("/inner")));
    writeFile(parent + QStringLiteral("/inner/p-untracked"), "p\n");
    // W: a plain folder in no repository (the temporary folder lies in none).
    const QString plain = work + QStringLiteral("/W");
    ASSERT_TRUE(QDir().mkpath(plain));
    ASSERT_FALSE(gitFolderFrom(plain).has_value()) << "the temporary folder lies in a repository";

    // A repository Z with a committed file and an untracked one whose work tree is configured to `to`.
    const auto configuredElsewhere = [&](const QString& name, const QString& to) {
        const QString z = work + QLatin1Char('/') + name;
        makeCommittedRepository(z, QStringLiteral("zfile"));
        writeFile(z + QStringLiteral("/z-untracked"), "z\n");
        git(z, {QStringLiteral("config"), QStringLiteral("core.worktree"), to});
        return z;
    };
    const QString intoOther = configuredElsewhere(QStringLiteral("Z1"), other);
    const QString intoParent = configuredElsewhere(QStringLiteral("Z2"), parent + QStringLiteral("/inner"));
    const QString intoPlain = configuredElsewhere(QStringLiteral("Z3"), plain);

    // The user's own: a plain repository (and a folder in it), a linked work tree, a submodule.
    const QString own = work + QStringLiteral("/R");
    makeCommittedRepository(own, QStringLiteral("rfile"));
    ASSERT_TRUE(QDir().mkpath(own + QStringLiteral("/dir")));
    writeFile(own + QStringLiteral("/dir/r-untracked"), "r\n");
    const QString linked = work + QStringLiteral("/R-side");
    git(own, {QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"), QStringLiteral("-b"),
              QStringLiteral("side"), linked});
    writeFile(linked + QStringLiteral("/side-untracked"), "s\n");
    const QString super = work + QStringLiteral("/S");
    makeCommittedRepository(super, QStringLiteral("sfile"));
    git(super, {QStringLiteral("-c"), QStringLiteral("protocol.file.allow=always"), QStringLiteral("submodule"),
                QStringLiteral("add"), QStringLiteral("-q"), other, QStringLiteral("sub")});
    const QString submodule = super + QStringLiteral("/sub");
    writeFile(submodule + QStringLiteral("/sub-untracked"), "u\n");

    struct Road {
        const char* name;
        QString folder; // the pane's
        QString shown; // the repository the panel shows, or none
        QString notRead; // else: why it is not read
    };
    const std::vector<Road> roads{
        {"a work tree configured into another repository", intoOther, QString(),
         QStringLiteral("its work tree ") + other + QStringLiteral(" is another repository's")},
        {"a work tree configured into a folder of another repository", intoParent, QString(),
         QStringLiteral("its work tree ") + parent + QStringLiteral("/inner is another repository's")},
        {"a work tree configured into a folder in no repository", intoPlain, QString(),
         QStringLiteral("git finds no repository in its work tree ") + plain},
        {"a plain repository", own, own, QString()},
        {"a folder in a plain repository", own + QStringLiteral("/dir"), own, QString()},
        {"a linked work tree", linked, linked, QString()},
        {"a submodule", submodule, submodule, QString()},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        showRoots({road.folder});
        ASSERT_TRUE(waitUntil([&] { return !model->isGitScanRunning(model->rootsSignature()); }, 60s));
        const std::optional<QString> fromFolder = gitFolderFrom(road.folder);
        ASSERT_TRUE(fromFolder.has_value()) << "git in a shell finds no repository in the folder";
        const std::optional<QString> top =
            shellGit(road.folder, {QStringLiteral("rev-parse"), QStringLiteral("--show-toplevel")});
        ASSERT_TRUE(top.has_value());
        if (road.shown.isEmpty()) {
            // git in a shell, run from the top folder, finds another repository or none.
            EXPECT_NE(gitFolderFrom(*top), fromFolder);
            EXPECT_TRUE(shownRepositories(*model).isEmpty()) << shownRepositories(*model).join(u' ').toStdString();
            EXPECT_TRUE(model->gitServices().isEmpty()) << "a stage or commit would go to another repository";
            EXPECT_EQ(statusOf(*model), QStringLiteral("Git not run in ") + road.folder + QStringLiteral(": ") + road.notRead);
            continue;
        }
        EXPECT_EQ(gitFolderFrom(*top), fromFolder);
        EXPECT_EQ(shownRepositories(*model), QStringList{road.shown});
        EXPECT_EQ(statusOf(*model), QStringLiteral("Ready"));
        EXPECT_EQ(shownPaths(*model).join(u' ').toStdString(), shellStatusPaths(road.folder).join(u' ').toStdString());
        EXPECT_FALSE(shownPaths(*model).isEmpty());
    }
}
