#include "KestrovaWorkspacePanelModelFixture.h"

#include "GitInfrastructure/GitProcessRunner.h"

#include <algorithm>
#include <functional>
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
