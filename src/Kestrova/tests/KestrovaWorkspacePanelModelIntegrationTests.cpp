#include "AppMessaging/TaskSupport.h"
#include "GitInfrastructure/LocalGitWorkspaceService.h"
#include "GitEditorIntegration/GitDiffComparisonAdapter.h"
#include "Kestrova/KestrovaDesktopTrash.h"
#include "Kestrova/KestrovaWorkspacePanelModel.h"
#include "FileSystemDomain/FileNameEncoding.h"
#include "FileSystemDomain/LocalFilePath.h"

#include "KestrovaTestPrinters.h"
#include "TestSupport/ScopedEnvironmentVariable.h"
#include "TestSupport/TestSupport.h"

#include <QClipboard>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova;
using namespace std::chrono_literals;
using kestrova::testing::processEvents;
using kestrova::testing::runTask;
using kestrova::testing::ScopedEnvironmentVariable;
using kestrova::testing::waitUntil;

namespace {

QUrl folderURL(const QString& path)
{
    return QUrl::fromLocalFile(path);
}

// An area whose panes sit in `folders`, side by side in this order, rooted at `rootFolder`.
KestrovaWorkspaceArea areaWithPanes(const QStringList& folders, const QString& rootFolder = QStringLiteral("/"))
{
    KestrovaWorkspaceArea area;
    area.id = QUuid::createUuid();
    area.title = QStringLiteral("Area");
    area.rootURL = folderURL(rootFolder);
    std::optional<TerminalLayoutNode> tree;
    for (qsizetype i = 0; i < folders.size(); ++i) {
        const TerminalPaneID id(QStringLiteral("pane-%1").arg(i));
        TerminalPane pane(id, QStringLiteral("zsh"), QUrl());
        pane.cwdURL = folderURL(folders[i]); // as reported, a trailing "/" included
        area.terminalLayout.panes.insert(id, pane);
        const TerminalLayoutNode leaf = TerminalLayoutNode::pane(id);
        tree = tree ? TerminalLayoutNode::split(TerminalSplitAxis::vertical, *tree, leaf) : leaf;
    }
    area.terminalLayout.root = tree;
    return area;
}

QCoro::Task<AppCommandHandlingResult> answer(AppCommandHandlingResult result)
{
    co_return result;
}

// What a folder holds, name by name: folders as such, files by their contents' hash.
QMap<QString, QByteArray> checksums(const QString& folder)
{
    QMap<QString, QByteArray> sums;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        QByteArray sum = "folder";
        if (!info.isDir()) {
            QFile file(path);
            sum = file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1)
                                                 : QByteArray("unreadable");
        }
        sums.insert(QDir(folder).relativeFilePath(path), sum);
    }
    return sums;
}

void writeFile(const QString& path, const QByteArray& contents)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A git run in the fixture; returns standard output, fails the test on a non-zero exit.
QString git(const QString& folder, const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral("/usr/bin/git"), arguments);
    process.waitForFinished(30000);
    EXPECT_EQ(process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, 0)
        << arguments.join(QLatin1Char(' ')).toStdString() << ": " << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// A git service that records its calls; each call waits `delay` first and then fails or succeeds.
class RecordingGitService final : public GitService {
public:
    explicit RecordingGitService(QString name, std::chrono::milliseconds delay = 0ms)
        : name(std::move(name))
        , delay(delay)
    {
    }

    QString name;
    std::chrono::milliseconds delay;
    QStringList calls;

    QCoro::Task<GitStatusSnapshot> status() override
    {
        co_await step(QStringLiteral("status"));
        co_return GitStatusSnapshot{};
    }
    QCoro::Task<GitDiffSnapshot> diff(GitDiffScope) override
    {
        co_await step(QStringLiteral("diff"));
        co_return GitDiffSnapshot{};
    }
    QCoro::Task<QList<GitCommit>> log(qint64) override
    {
        co_await step(QStringLiteral("log"));
        co_return QList<GitCommit>{};
    }
    QCoro::Task<QList<GitBranchNode>> branches() override
    {
        co_await step(QStringLiteral("branches"));
        co_return QList<GitBranchNode>{};
    }
    QCoro::Task<void> stage(QStringList) override { co_await step(QStringLiteral("stage")); }
    QCoro::Task<void> unstage(QStringList) override { co_await step(QStringLiteral("unstage")); }
    QCoro::Task<void> discard(QStringList) override { co_await step(QStringLiteral("discard")); }
    QCoro::Task<QString> commit(QString, bool) override
    {
        co_await step(QStringLiteral("commit"));
        co_return QStringLiteral("abc1234");
    }
    QCoro::Task<void> fetch() override { co_await step(QStringLiteral("fetch")); }
    QCoro::Task<void> pull() override { co_await step(QStringLiteral("pull")); }
    QCoro::Task<void> push() override { co_await step(QStringLiteral("push")); }
    QCoro::Task<void> checkout(QString) override { co_await step(QStringLiteral("checkout")); }
    QCoro::Task<void> createBranch(QString, bool) override { co_await step(QStringLiteral("createBranch")); }
    QCoro::Task<QList<GitStashEntry>> stashes() override
    {
        co_await step(QStringLiteral("stashes"));
        co_return QList<GitStashEntry>{};
    }
    QCoro::Task<void> stashPush(std::optional<QString>, bool) override { co_await step(QStringLiteral("stashPush")); }
    QCoro::Task<void> stashApply(std::optional<QString>) override { co_await step(QStringLiteral("stashApply")); }
    QCoro::Task<void> stashPop(std::optional<QString>) override { co_await step(QStringLiteral("stashPop")); }
    QCoro::Task<void> stashDrop(QString) override { co_await step(QStringLiteral("stashDrop")); }

private:
    QCoro::Task<void> step(QString call)
    {
        calls.append(call);
        if (delay > 0ms) {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(delay);
            co_await timer;
        }
    }
};

// A model on a real bus whose only handler records what the model sends to the application. The
// fixture's HOME and data folder are its own; the data folder does not exist yet, as on a fresh
// account.
class PanelModelFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = dir.path();
        work = root + QStringLiteral("/work");
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/home")));
        ASSERT_TRUE(QDir().mkpath(work));
        home = std::make_unique<ScopedEnvironmentVariable>("HOME", QFile::encodeName(root + QStringLiteral("/home")));
        setDataHome(root + QStringLiteral("/data"));
        bus = KestrovaCommandBus::create();
        bus->registerHandler([this](KestrovaCommand command) {
            sent.append(command);
            return answer(AppCommandHandlingResult::handled);
        });
        model = std::make_unique<KestrovaWorkspacePanelModel>(bus);
        QObject::connect(model.get(), &KestrovaWorkspacePanelModel::gitSnapshotLoaded, model.get(),
                         [this](const QString& signature, bool applied) { scans.append({signature, applied}); });
        QObject::connect(model.get(), &KestrovaWorkspacePanelModel::searchFinished, model.get(),
                         [this](const WorkspacePanelSearchQuery& query, bool written) {
                             searches.append({query.text, written});
                         });
    }

    void TearDown() override
    {
        model.reset();
        // Forwards the stores posted may still arrive: not to this fixture any more.
        bus->setHandlers({});
        QDir::setCurrent(QCoreApplication::applicationDirPath());
    }

    void setDataHome(const QString& path)
    {
        dataHome.reset();
        dataHome = std::make_unique<ScopedEnvironmentVariable>("XDG_DATA_HOME", QFile::encodeName(path));
    }

    void handle(const WorkspacePanelCommand& command) { runTask(model->handle(command)); }

    // Shows `folders` as the roots and waits for their first scan.
    void showRoots(const QStringList& folders)
    {
        const qsizetype before = scans.size();
        model->updateRoots(areaWithPanes(folders));
        ASSERT_TRUE(waitUntil([&] { return scans.size() > before; }, 10s)) << "no scan came back";
    }

    WorkspacePanelItemID rootID(qsizetype index = 0) const { return model->fileSystemAdapter().rootIDs().value(index); }
    WorkspacePanelItemID item(const QString& relativePath, qsizetype rootIndex = 0) const
    {
        return {rootID(rootIndex).rawValue + QLatin1Char('/') + relativePath};
    }
    const WorkspacePanelState& tree() const { return model->fileTreeStore()->state(); }
    QStringList childNames(const WorkspacePanelItemID& folder) const
    {
        QStringList names;
        for (const WorkspacePanelItem& root : tree().rootItems) {
            std::function<void(const WorkspacePanelItem&)> visit = [&](const WorkspacePanelItem& node) {
                if (node.id == folder) {
                    for (const WorkspacePanelItem& child : node.children) {
                        names.append(child.name);
                    }
                }
                for (const WorkspacePanelItem& child : node.children) {
                    visit(child);
                }
            };
            visit(root);
        }
        return names;
    }
    QList<KestrovaCommand> sentOfKind(std::size_t index) const
    {
        QList<KestrovaCommand> kind;
        for (const KestrovaCommand& command : sent) {
            if (command.value.index() == index) {
                kind.append(command);
            }
        }
        return kind;
    }

    QTemporaryDir dir;
    QString root;
    QString work;
    std::unique_ptr<ScopedEnvironmentVariable> home;
    std::unique_ptr<ScopedEnvironmentVariable> dataHome;
    std::shared_ptr<KestrovaCommandBus> bus;
    std::unique_ptr<KestrovaWorkspacePanelModel> model;
    QList<KestrovaCommand> sent;
    QList<std::pair<QString, bool>> scans;
    QList<std::pair<QString, bool>> searches;
};

class PanelRootsIntegrationTest : public PanelModelFixture { };
class PanelSearchIntegrationTest : public PanelModelFixture { };

// A workspace with a few files at two depths.
class PanelFilesIntegrationTest : public PanelModelFixture {
protected:
    void SetUp() override
    {
        PanelModelFixture::SetUp();
        writeFile(work + QStringLiteral("/a.txt"), "alpha one\n");
        writeFile(work + QStringLiteral("/b.txt"), "beta two\n");
        writeFile(work + QStringLiteral("/src/main.c"), "int alpha;\n");
        writeFile(work + QStringLiteral("/src/lib/deep.txt"), "deep alpha\n");
        showRoots({work});
    }

    // Expands and reads folders the way the tree view would, top down.
    void expand(const QList<WorkspacePanelItemID>& folders)
    {
        for (const WorkspacePanelItemID& folder : folders) {
            if (!tree().expandedIDs.contains(folder)) {
                model->fileTreeStore()->toggleExpansion(folder);
            }
            handle(WorkspacePanelCommand::loadChildren(folder));
        }
    }
};

// A repository with one commit, a changed tracked file and an untracked one.
class PanelGitIntegrationTest : public PanelModelFixture {
protected:
    void SetUp() override
    {
        PanelModelFixture::SetUp();
        repo = work + QStringLiteral("/repo");
        ASSERT_TRUE(QDir().mkpath(repo));
        git(repo, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
        git(repo, {QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Panel Test")});
        git(repo, {QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("panel@test.invalid")});
        git(repo, {QStringLiteral("config"), QStringLiteral("commit.gpgsign"), QStringLiteral("false")});
        writeFile(repo + QStringLiteral("/tracked.txt"), "first\n");
        git(repo, {QStringLiteral("add"), QStringLiteral("tracked.txt")});
        git(repo, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("start")});
        writeFile(repo + QStringLiteral("/tracked.txt"), "first\nsecond\n");
        writeFile(repo + QStringLiteral("/new.txt"), "new\n");
        showRoots({repo});
        ASSERT_EQ(model->gitServices().size(), 1);
        repository = model->gitServices().keys().first();
    }

    const GitPanelState& gitState() const { return model->gitStore()->state(); }
    QStringList paths(GitResourceGroup group) const
    {
        QStringList result;
        if (gitState().snapshot) {
            for (const GitChangedResource& resource : gitState().snapshot->resources) {
                if (resource.group == group) {
                    result.append(resource.path);
                }
            }
        }
        return result;
    }
    // The store as it is when it sends a command: busy, with its own status text.
    void markBusy(const QString& status)
    {
        GitPanelState state = gitState();
        state.isBusy = true;
        state.statusMessage = status;
        model->gitStore()->replaceState(state);
    }

    QString repo;
    GitRepositoryID repository;
};

} // namespace

// MARK: roots

TEST(KestrovaWorkspacePanelModelTest, RootsAreThePanesFoldersInLayoutOrderWithoutRepeats)
{
    struct Case {
        const char* name;
        QStringList panes;
        QString rootFolder;
        QString signature;
        QString summary;
    };
    const QList<Case> cases{
        {"a repeated folder, once with a trailing slash", {"/p/a", "/p/a/", "/p/b"}, "/p", "/p/a|/p/b", "a, b"},
        {"a pane below the area's folder", {"/p/x"}, "/p", "/p/x", "x"},
        {"a folder inside another root is no root", {"/p/x", "/p", "/pq", "/p/x/y"}, "/q", "/p|/pq", "p, pq"},
        {"no panes: the area's folder", {}, "/p/", "/p", "p"},
        {"two folders of one name", {"/one/src", "/two/src"}, "/", "/one/src|/two/src", "src, src"},
        {"dots resolved", {"/p/./a/../b"}, "/", "/p/b", "b"},
    };
    auto bus = KestrovaCommandBus::create();
    for (const Case& c : cases) {
        KestrovaWorkspacePanelModel model(bus);
        int summaryChanges = 0;
        QObject::connect(&model, &KestrovaWorkspacePanelModel::rootSummaryChanged, [&] { ++summaryChanges; });
        model.updateRoots(areaWithPanes(c.panes, c.rootFolder));
        EXPECT_EQ(model.rootsSignature(), c.signature) << c.name;
        EXPECT_EQ(model.rootSummary(), c.summary) << c.name;
        EXPECT_EQ(summaryChanges, 1) << c.name;
        EXPECT_EQ(model.fileTreeStore()->state().rootItems.size(), c.signature.count(QLatin1Char('|')) + 1) << c.name;
    }
}

TEST(KestrovaWorkspacePanelModelTest, ANewModelShowsNothingAndAnAbsentAreaLeavesItSo)
{
    auto bus = KestrovaCommandBus::create();
    KestrovaWorkspacePanelModel model(bus);
    model.updateRoots(std::nullopt);
    EXPECT_EQ(model.rootSummary(), QStringLiteral("No workspace folders"));
    EXPECT_EQ(model.rootsSignature(), QString());
    EXPECT_EQ(model.fileTreeStore()->state(), WorkspacePanelState{});
    EXPECT_EQ(model.searchStore()->state(), SearchPanelState{});
    EXPECT_EQ(model.gitStore()->state(), GitPanelState{});
    EXPECT_FALSE(model.isGitRefreshPending());

    // Roots shown, then none: an empty tree and summary, and a scan that finds nothing.
    model.updateRoots(areaWithPanes({QStringLiteral("/p/a")}));
    model.updateRoots(std::nullopt);
    EXPECT_EQ(model.rootSummary(), QString());
    EXPECT_TRUE(model.fileTreeStore()->state().rootItems.isEmpty());
    EXPECT_TRUE(model.isGitRefreshPending());
}

TEST(KestrovaWorkspacePanelModelTest, TheTerminalFolderOfAnItem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    writeFile(dir.filePath(QStringLiteral("file.txt")), "x");
    const QString folder = dir.path();
    struct Case {
        QUrl url;
        QUrl expected;
    };
    const QList<Case> cases{
        {folderURL(folder), folderURL(folder)},
        {folderURL(folder + QStringLiteral("/file.txt")), folderURL(folder)},
        {folderURL(folder + QStringLiteral("/gone.txt")), folderURL(folder)},
        {QUrl(folderURL(folder).toString() + QStringLiteral("/gone/")), QUrl(folderURL(folder).toString() + QStringLiteral("/gone/"))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KestrovaWorkspacePanelModel::terminalDirectory(c.url), c.expected) << c.url.toString().toStdString();
    }
}

TEST_F(PanelRootsIntegrationTest, TheSameFoldersAgainKeepTheTreeAndStartNoScan)
{
    writeFile(work + QStringLiteral("/a.txt"), "a");
    const KestrovaWorkspaceArea area = areaWithPanes({work});
    model->updateRoots(area);
    ASSERT_TRUE(waitUntil([&] { return !scans.isEmpty(); }, 10s));
    model->fileTreeStore()->toggleExpansion(rootID());
    handle(WorkspacePanelCommand::loadChildren(rootID()));
    const WorkspacePanelState loaded = tree();
    ASSERT_EQ(childNames(rootID()), QStringList{QStringLiteral("a.txt")});

    // The same folders, also in another area value (another id, a trailing "/").
    model->updateRoots(area);
    model->updateRoots(areaWithPanes({work + QStringLiteral("/")}, QStringLiteral("/elsewhere")));
    EXPECT_FALSE(model->isGitRefreshPending());
    EXPECT_EQ(tree(), loaded);
    processEvents(2 * KestrovaWorkspacePanelModel::kGitRefreshDelay);
    EXPECT_EQ(scans.size(), 1);
}

TEST_F(PanelRootsIntegrationTest, ChangesWithinTheDelayGiveOneScanForTheLastRoots)
{
    for (const QString& name : {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}) {
        ASSERT_TRUE(QDir().mkpath(work + QLatin1Char('/') + name));
    }
    model->updateRoots(areaWithPanes({work + QStringLiteral("/one")}));
    processEvents(50ms);
    model->updateRoots(areaWithPanes({work + QStringLiteral("/two")}));
    processEvents(50ms);
    model->updateRoots(areaWithPanes({work + QStringLiteral("/three")}));
    ASSERT_TRUE(waitUntil([&] { return !scans.isEmpty(); }, 10s));
    processEvents(2 * KestrovaWorkspacePanelModel::kGitRefreshDelay);
    ASSERT_EQ(scans.size(), 1);
    EXPECT_EQ(scans.first(), std::make_pair(work + QStringLiteral("/three"), true));
    // No repository among the folders.
    EXPECT_EQ(model->gitStore()->state().statusMessage, QStringLiteral("Git unavailable"));
    EXPECT_TRUE(model->gitServices().isEmpty());
}

TEST_F(PanelRootsIntegrationTest, RefreshFindsARepositoryMadeSinceTheLastScan)
{
    showRoots({work});
    ASSERT_EQ(model->gitStore()->state().statusMessage, QStringLiteral("Git unavailable"));
    handle(WorkspacePanelCommand::git(GitCommand::refresh()));
    EXPECT_EQ(model->gitStore()->state().statusMessage, QStringLiteral("Git unavailable"));

    git(work, {QStringLiteral("init"), QStringLiteral("-q")});
    handle(WorkspacePanelCommand::git(GitCommand::refresh()));
    EXPECT_EQ(model->gitStore()->state().statusMessage, QStringLiteral("Ready"));
    EXPECT_EQ(model->gitServices().size(), 1);
}

TEST_F(PanelRootsIntegrationTest, AScanOfFormerRootsIsDropped)
{
    const QString repo = work + QStringLiteral("/repo");
    const QString plain = work + QStringLiteral("/plain");
    ASSERT_TRUE(QDir().mkpath(repo));
    ASSERT_TRUE(QDir().mkpath(plain));
    git(repo, {QStringLiteral("init"), QStringLiteral("-q")});
    showRoots({repo});
    ASSERT_EQ(model->gitStore()->state().statusMessage, QStringLiteral("Ready"));
    ASSERT_EQ(model->gitServices().size(), 1);

    // The scan of the repository lands after the roots moved on. The new roots' own scan may
    // come before or after it; it is the one that shows.
    const QString formerSignature = model->rootsSignature();
    const qsizetype before = scans.size();
    startDetached(model->loadGitSnapshot(LocalGitWorkspaceService({folderURL(repo)}), formerSignature));
    model->updateRoots(areaWithPanes({plain}));
    ASSERT_TRUE(waitUntil([&] { return scans.size() == before + 2; }, 20s));
    const QList<std::pair<QString, bool>> landed = scans.mid(before);
    EXPECT_TRUE(landed.contains(std::make_pair(formerSignature, false)));
    EXPECT_TRUE(landed.contains(std::make_pair(plain, true)));
    EXPECT_EQ(model->gitStore()->state().statusMessage, QStringLiteral("Git unavailable"));
    EXPECT_TRUE(model->gitServices().isEmpty());
}

TEST_F(PanelRootsIntegrationTest, AnOlderScanThatEndsLastIsDropped)
{
    const QString repo = work + QStringLiteral("/repo");
    const QString slow = work + QStringLiteral("/slow");
    ASSERT_TRUE(QDir().mkpath(repo));
    ASSERT_TRUE(QDir().mkpath(slow));
    git(repo, {QStringLiteral("init"), QStringLiteral("-q")});
    git(slow, {QStringLiteral("init"), QStringLiteral("-q")});
    // git asks this hook before every status in `slow`: its scan ends well after the other one.
    const QString hook = root + QStringLiteral("/slow-hook.sh");
    writeFile(hook, "#!/bin/sh\nsleep 0.5\nexit 1\n");
    ASSERT_TRUE(QFile::setPermissions(hook, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    git(slow, {QStringLiteral("config"), QStringLiteral("core.fsmonitor"), hook});
    showRoots({repo});

    const QString signature = model->rootsSignature();
    const qsizetype before = scans.size();
    startDetached(model->loadGitSnapshot(LocalGitWorkspaceService({folderURL(slow)}), signature,
                                         QStringLiteral("older")));
    startDetached(model->loadGitSnapshot(LocalGitWorkspaceService({folderURL(repo)}), signature,
                                         QStringLiteral("newer")));
    ASSERT_TRUE(waitUntil([&] { return scans.size() == before + 2; }, 20s));
    EXPECT_EQ(scans.last(), std::make_pair(signature, false));
    EXPECT_EQ(model->gitStore()->state().statusMessage, QStringLiteral("newer"));
    ASSERT_EQ(model->gitStore()->state().workspaceSnapshot.value().sections.size(), 1);
    EXPECT_EQ(model->gitStore()->state().workspaceSnapshot->sections.first().snapshot.repository.workspaceURL,
              folderURL(repo));
}

TEST_F(PanelRootsIntegrationTest, DeletingTheModelWhileItWaitsOrWorksIsSafe)
{
    const QString repo = work + QStringLiteral("/repo");
    ASSERT_TRUE(QDir().mkpath(repo));
    git(repo, {QStringLiteral("init"), QStringLiteral("-q")});
    writeFile(repo + QStringLiteral("/a.txt"), "alpha\n");
    const auto fresh = [&] {
        model = std::make_unique<KestrovaWorkspacePanelModel>(bus);
        model->updateRoots(areaWithPanes({repo}));
    };

    // In the refresh delay.
    fresh();
    ASSERT_TRUE(model->isGitRefreshPending());
    model.reset();
    processEvents(2 * KestrovaWorkspacePanelModel::kGitRefreshDelay);

    // While a scan runs.
    fresh();
    startDetached(model->loadGitSnapshot(LocalGitWorkspaceService({folderURL(repo)}), model->rootsSignature()));
    model.reset();

    // While a git command runs.
    fresh();
    auto slow = std::make_shared<RecordingGitService>(QStringLiteral("slow"), 50ms);
    model->setGitServices({{GitRepositoryID{QStringLiteral("1")}, slow}});
    startDetached(model->handle(WorkspacePanelCommand::git(GitCommand::fetch())));
    model.reset();

    // While a search runs.
    fresh();
    model->search({QStringLiteral("alpha"), false});
    model.reset();

    // While the user is asked about a permanent delete.
    fresh();
    bool asked = false;
    model->setPermanentDeleteConfirmation([&](QStringList) -> QCoro::Task<bool> {
        asked = true;
        return [](std::chrono::milliseconds wait) -> QCoro::Task<bool> {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(wait);
            co_await timer;
            co_return true;
        }(50ms);
    });
    ASSERT_TRUE(QDir().mkpath(repo + QStringLiteral("/keep")));
    setDataHome(repo + QStringLiteral("/keep")); // a folder cannot go into a trash inside itself
    const WorkspacePanelItemID keep{model->fileSystemAdapter().rootIDs().first().rawValue + QStringLiteral("/keep")};
    startDetached(model->handle(WorkspacePanelCommand::deleteItems({keep})));
    model.reset();
    EXPECT_TRUE(asked);

    processEvents(500ms);
    EXPECT_TRUE(QFileInfo(repo + QStringLiteral("/keep")).isDir());
    EXPECT_TRUE(slow->calls.contains(QStringLiteral("fetch")));
}

// MARK: files

TEST_F(PanelFilesIntegrationTest, ACreatedFileSortsIntoItsLoadedFolderAndIsSelected)
{
    expand({rootID()});
    ASSERT_EQ(childNames(rootID()), (QStringList{QStringLiteral("src"), QStringLiteral("a.txt"), QStringLiteral("b.txt")}));

    handle(WorkspacePanelCommand::createFile(rootID(), QStringLiteral("ab.txt")));
    EXPECT_TRUE(QFileInfo(work + QStringLiteral("/ab.txt")).isFile());
    EXPECT_EQ(childNames(rootID()),
              (QStringList{QStringLiteral("src"), QStringLiteral("a.txt"), QStringLiteral("ab.txt"), QStringLiteral("b.txt")}));
    EXPECT_EQ(tree().selection.selectedIDs, WorkspacePanelItemIDSet{item(QStringLiteral("ab.txt"))});
    EXPECT_TRUE(model->isGitRefreshPending());

    handle(WorkspacePanelCommand::createFolder(rootID(), QStringLiteral("docs")));
    EXPECT_TRUE(QFileInfo(work + QStringLiteral("/docs")).isDir());
    EXPECT_EQ(childNames(rootID()).mid(0, 2), (QStringList{QStringLiteral("docs"), QStringLiteral("src")}));
}

TEST_F(PanelFilesIntegrationTest, NamesTheFileSystemRefusesChangeNothing)
{
    expand({rootID()});
    handle(WorkspacePanelCommand::createFile(rootID(), QStringLiteral("x.txt")));
    const QMap<QString, QByteArray> before = checksums(root);
    const WorkspacePanelState shown = tree();
    for (const QString& name : {QStringLiteral(".."), QStringLiteral("."), QStringLiteral("  "), QStringLiteral("a/b")}) {
        handle(WorkspacePanelCommand::createFolder(rootID(), name));
        handle(WorkspacePanelCommand::createFile(rootID(), name));
        handle(WorkspacePanelCommand::createFolder(item(QStringLiteral("src")), name));
        EXPECT_EQ(checksums(root), before) << name.toStdString();
        EXPECT_EQ(tree(), shown) << name.toStdString();
    }
}

TEST_F(PanelFilesIntegrationTest, DeletedItemsGoToTheTrashAndRootsAreNeverDeleted)
{
    // The process's own folder must stay clean whatever the trash does.
    const QString cwd = root + QStringLiteral("/cwd");
    ASSERT_TRUE(QDir().mkpath(cwd));
    ASSERT_TRUE(QDir::setCurrent(cwd));
    expand({rootID()});

    handle(WorkspacePanelCommand::deleteItems({item(QStringLiteral("a.txt")), item(QStringLiteral("src"))}));
    const QString trash = root + QStringLiteral("/data/Trash");
    EXPECT_FALSE(QFileInfo::exists(work + QStringLiteral("/a.txt")));
    EXPECT_FALSE(QFileInfo::exists(work + QStringLiteral("/src")));
    EXPECT_EQ(readFile(trash + QStringLiteral("/files/a.txt")), "alpha one\n");
    EXPECT_EQ(readFile(trash + QStringLiteral("/files/src/lib/deep.txt")), "deep alpha\n");
    EXPECT_TRUE(QFileInfo(trash + QStringLiteral("/info/a.txt.trashinfo")).isFile());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(trash).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(QDir(cwd).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    EXPECT_EQ(childNames(rootID()), QStringList{QStringLiteral("b.txt")});
    EXPECT_TRUE(model->isGitRefreshPending());

    // A root, an id of no root, a draft row and an item that is already gone: nothing at all.
    const QMap<QString, QByteArray> before = checksums(root);
    bool asked = false;
    model->setPermanentDeleteConfirmation([&](QStringList) -> QCoro::Task<bool> {
        asked = true;
        return [](bool yes) -> QCoro::Task<bool> { co_return yes; }(true);
    });
    handle(WorkspacePanelCommand::deleteItems({rootID(), WorkspacePanelItemID{QStringLiteral("root-0/b.txt")},
                                               item(QStringLiteral(".__draft-file")), item(QStringLiteral("a.txt"))}));
    EXPECT_EQ(checksums(root), before);
    EXPECT_FALSE(asked);
}

TEST_F(PanelFilesIntegrationTest, WhatTheTrashRefusesIsDeletedOnlyOnAYesUnderTheSameRoots)
{
    // The trash lives inside "share", and a folder cannot be moved into itself.
    const QString share = work + QStringLiteral("/share");
    writeFile(share + QStringLiteral("/keep.txt"), "keep\n");
    setDataHome(share);
    QList<QStringList> questions;
    std::optional<KestrovaWorkspaceArea> switchTo;
    bool reply = false;
    model->setPermanentDeleteConfirmation([&](QStringList names) -> QCoro::Task<bool> {
        questions.append(names);
        if (switchTo) {
            model->updateRoots(switchTo);
        }
        return [](bool yes) -> QCoro::Task<bool> { co_return yes; }(reply);
    });
    const WorkspacePanelItemID shareID = item(QStringLiteral("share"));
    const QString work = this->work;
    const QString workName = QFileInfo(work).fileName();

    // Without a way to ask, the answer is no.
    {
        KestrovaWorkspacePanelModel silent(bus);
        silent.updateRoots(areaWithPanes({work}));
        runTask(silent.handle(WorkspacePanelCommand::deleteItems({shareID})));
        EXPECT_TRUE(QFileInfo(share + QStringLiteral("/keep.txt")).isFile());
    }

    // One question for the refused item only; no keeps it.
    handle(WorkspacePanelCommand::deleteItems({item(QStringLiteral("a.txt")), shareID}));
    EXPECT_EQ(questions, QList<QStringList>{{workName + QStringLiteral("/share")}});
    EXPECT_EQ(readFile(share + QStringLiteral("/Trash/files/a.txt")), "alpha one\n");
    EXPECT_TRUE(QFileInfo(share + QStringLiteral("/keep.txt")).isFile());

    // Other roots by the time of the answer: yes deletes nothing.
    reply = true;
    switchTo = areaWithPanes({work + QStringLiteral("/src")});
    handle(WorkspacePanelCommand::deleteItems({shareID}));
    EXPECT_EQ(questions.size(), 2);
    EXPECT_TRUE(QFileInfo(share + QStringLiteral("/keep.txt")).isFile());

    // Yes under the same roots deletes for good.
    switchTo.reset();
    model->updateRoots(areaWithPanes({work}));
    expand({rootID()});
    handle(WorkspacePanelCommand::deleteItems({shareID}));
    EXPECT_EQ(questions.size(), 3);
    EXPECT_FALSE(QFileInfo::exists(share));
    EXPECT_FALSE(childNames(rootID()).contains(QStringLiteral("share")));
}

TEST_F(PanelFilesIntegrationTest, OddNamesGoToTheTrashOrAreAskedAboutNeverLost)
{
    const QString quoted = QStringLiteral("it's a \"file\"\nwith  spaces.txt");
    writeFile(work + QLatin1Char('/') + quoted, "odd\n");
    // A name that is not UTF-8: the trash cannot take it, but a permanent delete can.
    const QByteArray raw = QFile::encodeName(work) + "/caf\xe9.txt";
    const int fd = ::open(raw.constData(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    expand({rootID()});
    WorkspacePanelItemIDSet both;
    for (const WorkspacePanelItem& child : tree().rootItems.first().children) {
        if (child.name.startsWith(QStringLiteral("caf")) || child.name == quoted) {
            both.insert(child.id);
        }
    }
    ASSERT_EQ(both.size(), 2u);
    QList<QStringList> questions;
    model->setPermanentDeleteConfirmation([&](QStringList names) -> QCoro::Task<bool> {
        questions.append(names);
        return [](bool yes) -> QCoro::Task<bool> { co_return yes; }(questions.size() > 1);
    });

    handle(WorkspacePanelCommand::deleteItems(both));
    EXPECT_EQ(readFile(root + QStringLiteral("/data/Trash/files/") + quoted), "odd\n");
    ASSERT_EQ(questions.size(), 1);
    ASSERT_EQ(questions[0].size(), 1);
    EXPECT_TRUE(questions[0][0].contains(QStringLiteral("caf"))) << questions[0][0].toStdString();
    struct stat info {};
    EXPECT_EQ(::lstat(raw.constData(), &info), 0) << "no keeps it";

    handle(WorkspacePanelCommand::deleteItems(both));
    EXPECT_NE(::lstat(raw.constData(), &info), 0) << "yes deletes it";
    EXPECT_EQ(childNames(rootID()), (QStringList{QStringLiteral("src"), QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
}

TEST_F(PanelFilesIntegrationTest, RenameAndMoveNeverReplaceAndLeaveTheExpandedRootShowingItsItems)
{
    expand({rootID(), item(QStringLiteral("src")), item(QStringLiteral("src/lib"))});
    const QStringList rootNames{QStringLiteral("src"), QStringLiteral("a.txt"), QStringLiteral("b.txt")};

    const WorkspacePanelItemIDSet expanded{rootID(), item(QStringLiteral("src")), item(QStringLiteral("src/lib"))};
    handle(WorkspacePanelCommand::renameItem(item(QStringLiteral("src/lib/deep.txt")), QStringLiteral("deeper.txt")));
    EXPECT_EQ(readFile(work + QStringLiteral("/src/lib/deeper.txt")), "deep alpha\n");
    EXPECT_EQ(childNames(rootID()), rootNames);
    // The renamed file stays in sight: nothing open is closed.
    EXPECT_EQ(tree().expandedIDs, expanded);
    EXPECT_EQ(childNames(item(QStringLiteral("src/lib"))), QStringList{QStringLiteral("deeper.txt")});
    EXPECT_EQ(tree().selection.selectedIDs, WorkspacePanelItemIDSet{item(QStringLiteral("src/lib/deeper.txt"))});
    EXPECT_TRUE(model->isGitRefreshPending());

    struct Case {
        const char* name;
        WorkspacePanelCommand command;
    };
    const QList<Case> refused{
        {"rename onto an existing file", WorkspacePanelCommand::renameItem(item(QStringLiteral("a.txt")), QStringLiteral("b.txt"))},
        {"rename to ..", WorkspacePanelCommand::renameItem(item(QStringLiteral("a.txt")), QStringLiteral(".."))},
        {"move into itself", WorkspacePanelCommand::moveItems({item(QStringLiteral("src"))}, item(QStringLiteral("src/lib")))},
        {"move onto an existing name", WorkspacePanelCommand::moveItems({item(QStringLiteral("a.txt"))}, item(QStringLiteral("src/lib")))},
    };
    writeFile(work + QStringLiteral("/src/lib/a.txt"), "another a\n");
    for (const Case& c : refused) {
        expand({item(QStringLiteral("src"))});
        const QMap<QString, QByteArray> before = checksums(root);
        handle(c.command);
        EXPECT_EQ(checksums(root), before) << c.name;
        EXPECT_EQ(childNames(rootID()), rootNames) << c.name;
        EXPECT_EQ(tree().expandedIDs, expanded) << c.name;
    }
    EXPECT_EQ(readFile(work + QStringLiteral("/a.txt")), "alpha one\n");
    EXPECT_EQ(readFile(work + QStringLiteral("/b.txt")), "beta two\n");
    EXPECT_EQ(readFile(work + QStringLiteral("/src/lib/a.txt")), "another a\n");

    // A move that works selects the moved items' new ids, the last one last.
    handle(WorkspacePanelCommand::moveItems({item(QStringLiteral("a.txt")), item(QStringLiteral("b.txt"))},
                                            item(QStringLiteral("src"))));
    EXPECT_TRUE(QFileInfo(work + QStringLiteral("/src/a.txt")).isFile());
    EXPECT_TRUE(QFileInfo(work + QStringLiteral("/src/b.txt")).isFile());
    EXPECT_EQ(childNames(rootID()), QStringList{QStringLiteral("src")});
    EXPECT_EQ(tree().selection.selectedIDs.size(), 1u);
    EXPECT_EQ(childNames(item(QStringLiteral("src"))),
              (QStringList{QStringLiteral("lib"), QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("main.c")}));

    // A folder renamed while open stays open under its new name, and what was open inside it too.
    handle(WorkspacePanelCommand::renameItem(item(QStringLiteral("src")), QStringLiteral("code")));
    EXPECT_TRUE(tree().expandedIDs.contains(item(QStringLiteral("code"))));
    EXPECT_TRUE(tree().expandedIDs.contains(item(QStringLiteral("code/lib"))));
    EXPECT_EQ(childNames(item(QStringLiteral("code/lib"))), (QStringList{QStringLiteral("a.txt"), QStringLiteral("deeper.txt")}));
    EXPECT_EQ(tree().selection.selectedIDs, WorkspacePanelItemIDSet{item(QStringLiteral("code"))});

    // A file moved into a closed folder is shown there: the folder opens.
    model->fileTreeStore()->toggleExpansion(item(QStringLiteral("code/lib")));
    ASSERT_FALSE(tree().expandedIDs.contains(item(QStringLiteral("code/lib"))));
    handle(WorkspacePanelCommand::moveItems({item(QStringLiteral("code/main.c"))}, item(QStringLiteral("code/lib"))));
    EXPECT_TRUE(tree().expandedIDs.contains(item(QStringLiteral("code/lib"))));
    EXPECT_TRUE(childNames(item(QStringLiteral("code/lib"))).contains(QStringLiteral("main.c")));
    EXPECT_EQ(tree().selection.selectedIDs, WorkspacePanelItemIDSet{item(QStringLiteral("code/lib/main.c"))});
}

TEST_F(PanelFilesIntegrationTest, EveryRenameAndMoveThatHappenedIsToldWithItsOldAndNewPlace)
{
    QList<std::pair<QString, QString>> told;
    model->itemMovedHandler = [&](const QUrl& from, const QUrl& to) {
        told.append({QDir::cleanPath(from.toLocalFile()), QDir::cleanPath(to.toLocalFile())});
    };
    const auto path = [&](const QString& relative) { return QDir::cleanPath(work + QLatin1Char('/') + relative); };

    handle(WorkspacePanelCommand::renameItem(item(QStringLiteral("a.txt")), QStringLiteral("b.txt")));
    EXPECT_TRUE(told.isEmpty()) << "a refused rename moved nothing";

    handle(WorkspacePanelCommand::renameItem(item(QStringLiteral("src/lib")), QStringLiteral("library")));
    handle(WorkspacePanelCommand::moveItems({item(QStringLiteral("a.txt")), item(QStringLiteral("b.txt"))},
                                            item(QStringLiteral("src/library"))));
    using Move = std::pair<QString, QString>;
    EXPECT_EQ(told, (QList<Move>{
                        {path(QStringLiteral("src/lib")), path(QStringLiteral("src/library"))},
                        {path(QStringLiteral("a.txt")), path(QStringLiteral("src/library/a.txt"))},
                        {path(QStringLiteral("b.txt")), path(QStringLiteral("src/library/b.txt"))},
                    }));
}

TEST_F(PanelFilesIntegrationTest, AFolderReloadedWithAnExpandedChildReadsThatChildToo)
{
    expand({rootID(), item(QStringLiteral("src")), item(QStringLiteral("src/lib"))});
    writeFile(work + QStringLiteral("/src/lib/more.txt"), "");
    // Creating in src reads src again; lib, still expanded, is read with it.
    handle(WorkspacePanelCommand::createFile(item(QStringLiteral("src")), QStringLiteral("new.c")));
    EXPECT_EQ(childNames(item(QStringLiteral("src"))),
              (QStringList{QStringLiteral("lib"), QStringLiteral("main.c"), QStringLiteral("new.c")}));
    EXPECT_TRUE(tree().expandedIDs.contains(item(QStringLiteral("src/lib"))));
    // lib, still open, shows the file made in it from outside as soon as its change is seen.
    EXPECT_TRUE(waitUntil(
        [&] {
            return childNames(item(QStringLiteral("src/lib")))
                == (QStringList{QStringLiteral("deep.txt"), QStringLiteral("more.txt")});
        },
        10s))
        << childNames(item(QStringLiteral("src/lib"))).join(QLatin1Char(',')).toStdString() << " watched "
        << model->folderWatcher().watchedFolders().join(QLatin1Char(',')).toStdString();
}

// MARK: commands to the application

TEST_F(PanelFilesIntegrationTest, OpenCopyAndTerminalCommandsReachTheApplication)
{
    const QUrl a = folderURL(work + QStringLiteral("/a.txt"));
    const QUrl src = folderURL(work + QStringLiteral("/src"));
    struct Case {
        const char* name;
        WorkspacePanelCommand command;
        std::optional<KestrovaCommand> expected;
    };
    const QList<Case> cases{
        {"open a file", WorkspacePanelCommand::openItem(item(QStringLiteral("a.txt"))), KestrovaCommand::openWorkspacePath(a)},
        {"open an absolute path", WorkspacePanelCommand::openPath(work + QStringLiteral("/a.txt")), KestrovaCommand::openWorkspacePath(a)},
        {"open a relative path", WorkspacePanelCommand::openPath(QStringLiteral("a.txt")), std::nullopt},
        {"open an item of no root", WorkspacePanelCommand::openItem({QStringLiteral("root-0/a.txt")}), std::nullopt},
        {"select", WorkspacePanelCommand::selectItem(item(QStringLiteral("a.txt"))), std::nullopt},
        {"terminal at a file", WorkspacePanelCommand::openItemInTerminal(item(QStringLiteral("src/main.c"))), KestrovaCommand::openTerminalAt(src)},
        {"terminal at a folder", WorkspacePanelCommand::openItemInTerminal(item(QStringLiteral("src"))), KestrovaCommand::openTerminalAt(src)},
        {"terminal at a gone file", WorkspacePanelCommand::openItemInTerminal(item(QStringLiteral("gone.txt"))), KestrovaCommand::openTerminalAt(folderURL(work))},
        {"a search result: at its line", WorkspacePanelCommand::openSearchResult(rootID().rawValue + QStringLiteral("::src/lib/deep.txt:1")), KestrovaCommand::commandPaletteAction(CommandPaletteAction::openLocation(work + QStringLiteral("/src/lib/deep.txt"), 1, 1))},
        {"a malformed search result", WorkspacePanelCommand::openSearchResult(QStringLiteral("src/main.c:1")), std::nullopt},
    };
    for (const Case& c : cases) {
        sent.clear();
        handle(c.command);
        EXPECT_EQ(sent, c.expected ? QList<KestrovaCommand>{*c.expected} : QList<KestrovaCommand>{}) << c.name;
    }

    // With the query known, a search result opens on its match: line and column.
    writeFile(work + QStringLiteral("/b.txt"), "beta two\n  the Beta line\n");
    SearchPanelState searching = model->searchStore()->state();
    searching.query = WorkspacePanelSearchQuery{QStringLiteral("beta"), false};
    model->searchStore()->replaceState(searching);
    sent.clear();
    handle(WorkspacePanelCommand::openSearchResult(rootID().rawValue + QStringLiteral("::b.txt:2")));
    EXPECT_EQ(sent, QList<KestrovaCommand>{KestrovaCommand::commandPaletteAction(
                        CommandPaletteAction::openLocation(work + QStringLiteral("/b.txt"), 2, 7))});

    QClipboard* clipboard = QGuiApplication::clipboard();
    handle(WorkspacePanelCommand::copyPath(rootID()));
    EXPECT_EQ(clipboard->text(), work);
    handle(WorkspacePanelCommand::copyPath(item(QStringLiteral("src/lib/deep.txt"))));
    EXPECT_EQ(clipboard->text(), work + QStringLiteral("/src/lib/deep.txt"));
    handle(WorkspacePanelCommand::copyPath({QStringLiteral("root-0/x")}));
    EXPECT_EQ(clipboard->text(), work + QStringLiteral("/src/lib/deep.txt"));
}

// MARK: search

TEST_F(PanelSearchIntegrationTest, OnlyTheNewestSearchOfTheCurrentRootsWrites)
{
    writeFile(work + QStringLiteral("/a.txt"), "alpha\nbeta\n");
    writeFile(work + QStringLiteral("/b.txt"), "beta\n");
    showRoots({work});

    // A tiny search may finish before `search` returns, and then it rightly writes. Only a search
    // still running when the next one starts (or the roots change) shows the dropping, so each
    // step is tried, from no results, until that is the case.
    const auto startWhileRunning = [&](const QString& text, const std::function<void()>& next) {
        for (int attempt = 0; attempt < 50; ++attempt) {
            searches.clear();
            model->searchStore()->replaceState(SearchPanelState{});
            model->search({text, false});
            if (searches.isEmpty()) {
                next();
                return true;
            }
        }
        return false;
    };
    const auto entry = [&](const QString& text) {
        for (const auto& search : std::as_const(searches)) {
            if (search.first == text) {
                return std::optional<bool>(search.second);
            }
        }
        return std::optional<bool>();
    };

    ASSERT_TRUE(startWhileRunning(QStringLiteral("alpha"), [&] { model->search({QStringLiteral("beta"), false}); }));
    ASSERT_TRUE(waitUntil([&] { return searches.size() == 2; }, 10s));
    EXPECT_EQ(entry(QStringLiteral("alpha")), std::optional<bool>(false));
    EXPECT_EQ(entry(QStringLiteral("beta")), std::optional<bool>(true));
    const SearchPanelState& state = model->searchStore()->state();
    ASSERT_EQ(state.results.size(), 2);
    EXPECT_EQ(state.results[0].preview, QStringLiteral("beta"));
    EXPECT_EQ(state.results[1].preview, QStringLiteral("beta"));
    EXPECT_EQ(state.selectedResultID, state.results[0].id);

    // A search with nothing found selects nothing.
    searches.clear();
    model->search({QStringLiteral("gamma"), false});
    ASSERT_TRUE(waitUntil([&] { return searches.size() == 1; }, 10s));
    EXPECT_TRUE(model->searchStore()->state().results.isEmpty());
    EXPECT_EQ(model->searchStore()->state().selectedResultID, std::nullopt);

    // Roots that change while a search runs: it writes nothing.
    ASSERT_TRUE(startWhileRunning(QStringLiteral("beta"), [&] { model->updateRoots(areaWithPanes({root})); }));
    ASSERT_TRUE(waitUntil([&] { return searches.size() == 1; }, 10s));
    EXPECT_EQ(entry(QStringLiteral("beta")), std::optional<bool>(false));
    EXPECT_TRUE(model->searchStore()->state().results.isEmpty());
}

TEST_F(PanelSearchIntegrationTest, ALateResultKeepsWhatTheUserTypedSince)
{
    writeFile(work + QStringLiteral("/a.txt"), "alpha\n");
    showRoots({work});
    SearchPanelStore* store = model->searchStore();
    store->updateQuery(QStringLiteral("alph"), 1h);
    model->search({QStringLiteral("alph"), false});
    store->updateQuery(QStringLiteral("alpha"), 1h); // typed on before the results came
    ASSERT_TRUE(waitUntil([&] { return searches.size() == 1; }, 10s));
    EXPECT_EQ(store->state().query.text, QStringLiteral("alpha"));
    ASSERT_EQ(store->state().results.size(), 1);
    EXPECT_TRUE(store->isSearchPending());
}

// MARK: git

TEST_F(PanelGitIntegrationTest, StagingMovesTheFileToStagedAndShowsReady)
{
    EXPECT_EQ(paths(GitResourceGroup::untracked), QStringList{QStringLiteral("new.txt")});
    markBusy(QStringLiteral("Staging new.txt..."));
    handle(WorkspacePanelCommand::gitRepository(repository, GitCommand::stage({QStringLiteral("new.txt")})));
    EXPECT_EQ(paths(GitResourceGroup::staged), QStringList{QStringLiteral("new.txt")});
    EXPECT_EQ(gitState().statusMessage, QStringLiteral("Ready"));
    EXPECT_FALSE(gitState().isBusy);

    markBusy(QStringLiteral("Unstaging new.txt..."));
    handle(WorkspacePanelCommand::git(GitCommand::unstage({QStringLiteral("new.txt")})));
    EXPECT_EQ(paths(GitResourceGroup::untracked), QStringList{QStringLiteral("new.txt")});
    EXPECT_EQ(gitState().statusMessage, QStringLiteral("Ready"));
}

TEST_F(PanelGitIntegrationTest, FailedGitWorkSaysWhatFailedAndStillReloads)
{
    const auto run = [&](const GitCommand& command, const QString& status) {
        writeFile(repo + QStringLiteral("/fresh.txt"), status.toUtf8());
        markBusy(QStringLiteral("Working..."));
        handle(WorkspacePanelCommand::git(command));
        // A failure names git's reason after the operation.
        const QString shown = gitState().statusMessage.value_or(QString());
        if (status == QStringLiteral("Ready")) {
            EXPECT_EQ(shown, status);
        } else {
            EXPECT_TRUE(shown.startsWith(status + QStringLiteral(": ")) && shown.size() > status.size() + 2)
                << shown.toStdString();
        }
        EXPECT_FALSE(gitState().isBusy) << status.toStdString();
        EXPECT_TRUE(paths(GitResourceGroup::untracked).contains(QStringLiteral("fresh.txt"))) << status.toStdString();
    };
    run(GitCommand::push(), QStringLiteral("Push failed")); // no remote at all
    run(GitCommand::fetch(), QStringLiteral("Ready"));

    git(repo, {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), root + QStringLiteral("/gone.git")});
    run(GitCommand::fetch(), QStringLiteral("Fetch failed"));
    run(GitCommand::pull(), QStringLiteral("Pull failed"));
    run(GitCommand::sync(), QStringLiteral("Sync failed"));
    run(GitCommand::stage({QStringLiteral("missing.txt")}), QStringLiteral("Stage failed"));
    run(GitCommand::checkout(QStringLiteral("no-such-branch")), QStringLiteral("Checkout failed"));
    run(GitCommand::refresh(), QStringLiteral("Ready"));

    // The commit of a commit-and-push stays when its push fails.
    handle(WorkspacePanelCommand::git(GitCommand::stage({QStringLiteral("new.txt")})));
    handle(WorkspacePanelCommand::git(GitCommand::commitAndPush(QStringLiteral("Add new"), false)));
    EXPECT_TRUE(gitState().statusMessage.value_or(QString()).startsWith(QStringLiteral("Push failed: ")));
    EXPECT_EQ(git(repo, {QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%s")}), QStringLiteral("Add new\n"));
}

TEST_F(PanelGitIntegrationTest, AFailedCommitKeepsTheMessageAndIsNoLongerBusy)
{
    for (const auto& [command, status] :
         {std::pair{GitCommand::commit(QStringLiteral("Explain"), false), QStringLiteral("Commit failed")},
          std::pair{GitCommand::commitAndPush(QStringLiteral("Explain"), false), QStringLiteral("Commit and push failed")}}) {
        model->gitStore()->updateCommitMessage(QStringLiteral("Explain"));
        markBusy(QStringLiteral("Committing..."));
        const qsizetype before = scans.size();
        handle(WorkspacePanelCommand::gitRepository(repository, command)); // nothing is staged
        EXPECT_TRUE(gitState().statusMessage.value_or(QString()).startsWith(status + QStringLiteral(": ")));
        EXPECT_FALSE(gitState().isBusy);
        EXPECT_EQ(gitState().commitMessage, QStringLiteral("Explain"));
        EXPECT_EQ(scans.size(), before) << "a failed commit does not reload";
    }
}

TEST_F(PanelGitIntegrationTest, RollbackRestoresTheFileAndAStashLeavesACleanTree)
{
    markBusy(QStringLiteral("Rolling back tracked.txt..."));
    handle(WorkspacePanelCommand::gitRepository(repository, GitCommand::discard({QStringLiteral("tracked.txt")})));
    EXPECT_EQ(readFile(repo + QStringLiteral("/tracked.txt")), "first\n");
    EXPECT_EQ(gitState().statusMessage, QStringLiteral("Ready"));
    EXPECT_FALSE(gitState().isBusy);

    writeFile(repo + QStringLiteral("/tracked.txt"), "changed again\n");
    markBusy(QStringLiteral("Stashing changes..."));
    handle(WorkspacePanelCommand::git(GitCommand::stashPush(std::nullopt, true)));
    EXPECT_EQ(git(repo, {QStringLiteral("status"), QStringLiteral("--porcelain")}), QString());
    EXPECT_EQ(gitState().statusMessage, QStringLiteral("Ready"));
    EXPECT_FALSE(gitState().isBusy);
    ASSERT_TRUE(gitState().snapshot);
    EXPECT_TRUE(gitState().snapshot->resources.isEmpty());

    // Nothing left to stash: git says so, and so does the panel.
    markBusy(QStringLiteral("Stashing changes..."));
    handle(WorkspacePanelCommand::git(GitCommand::stashDrop(QStringLiteral("stash@{5}"))));
    EXPECT_TRUE(gitState().statusMessage.value_or(QString()).startsWith(QStringLiteral("Stash drop failed: ")));
    EXPECT_FALSE(gitState().isBusy);
}

TEST_F(PanelGitIntegrationTest, RowsWhoseNamesDifferOnlyInABrokenByteActOnTheirOwnFile)
{
    // Two names that read alike: one holds the byte 0xFF, the other the character U+FFFD.
    const QByteArray folder = QFile::encodeName(repo);
    const QByteArray byteName = "notes\xff.txt";
    const QByteArray lookAlike = "notes\xef\xbf\xbd.txt";
    const auto writeBytes = [&](const QByteArray& name, const QByteArray& contents) {
        const int fd = ::open((folder + '/' + name).constData(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, contents.constData(), size_t(contents.size())), contents.size());
        ::close(fd);
    };
    const auto readBytes = [&](const QByteArray& name) {
        QFile file;
        const int fd = ::open((folder + '/' + name).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            return QByteArray("<missing>");
        }
        return file.readAll();
    };
    writeBytes(byteName, "byte\n");
    writeBytes(lookAlike, "look-alike\n");
    git(repo, {QStringLiteral("add"), QStringLiteral("-A")});
    git(repo, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("two names")});
    writeBytes(byteName, "byte changed\n");
    writeBytes(lookAlike, "look-alike changed\n");
    handle(WorkspacePanelCommand::git(GitCommand::refresh()));

    // The rows' paths keep the bytes apart.
    const auto row = [&](const QByteArray& name, GitResourceGroup group) -> std::optional<GitChangedResource> {
        for (const GitChangedResource& resource : model->gitStore()->resourcesInDisplayOrder()) {
            if (resource.group == group && LocalFilePath::fromText(resource.path).bytes() == name) {
                return resource;
            }
        }
        return std::nullopt;
    };
    // What a row's action sends comes back to the model as it would through the window's bus.
    const auto actOnRow = [&](const std::function<void()>& action) {
        sent.clear();
        action();
        ASSERT_TRUE(waitUntil([&] { return !sent.isEmpty(); }));
        ASSERT_EQ(sent.size(), 1);
        const auto* forwarded = std::get_if<KestrovaCommand::WorkspacePanel>(&sent[0].value);
        ASSERT_NE(forwarded, nullptr);
        const WorkspacePanelCommand command = forwarded->command;
        sent.clear();
        handle(command);
    };
    ASSERT_TRUE(row(byteName, GitResourceGroup::changes));
    ASSERT_TRUE(row(lookAlike, GitResourceGroup::changes));

    actOnRow([&] { model->gitStore()->stage(*row(byteName, GitResourceGroup::changes)); });
    EXPECT_EQ(gitState().statusMessage, QStringLiteral("Ready"));
    ASSERT_TRUE(row(byteName, GitResourceGroup::staged));
    EXPECT_FALSE(row(lookAlike, GitResourceGroup::staged));

    actOnRow([&] { model->gitStore()->discard(*row(lookAlike, GitResourceGroup::changes)); });
    EXPECT_EQ(gitState().statusMessage, QStringLiteral("Ready"));
    EXPECT_EQ(readBytes(lookAlike), "look-alike\n");
    EXPECT_EQ(readBytes(byteName), "byte changed\n");

    // Opening a row's file asks the editor for that very file.
    actOnRow([&] { model->gitStore()->jumpToSource(*row(byteName, GitResourceGroup::staged)); });
    ASSERT_TRUE(waitUntil([&] { return !sent.isEmpty(); }));
    ASSERT_EQ(sent.size(), 1);
    const auto* open = std::get_if<KestrovaCommand::OpenWorkspacePath>(&sent[0].value);
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(LocalFilePath::fromFileURL(open->url)->bytes(), folder + '/' + byteName);

    // Rolling back the other row now restores the byte-named file alone.
    writeBytes(lookAlike, "look-alike changed again\n");
    writeBytes(byteName, "byte changed twice\n");
    handle(WorkspacePanelCommand::git(GitCommand::refresh()));
    ASSERT_TRUE(row(byteName, GitResourceGroup::changes));
    actOnRow([&] { model->gitStore()->discard(*row(byteName, GitResourceGroup::changes)); });
    EXPECT_EQ(gitState().statusMessage, QStringLiteral("Ready"));
    EXPECT_EQ(readBytes(byteName), "byte changed\n"); // back to what was staged
    EXPECT_EQ(readBytes(lookAlike), "look-alike changed again\n");
}

TEST_F(PanelGitIntegrationTest, LoadingADiffShowsItOrSaysItFailed)
{
    markBusy(QStringLiteral("Loading diff..."));
    const GitDiffScope scope = GitDiffScope::unstaged(QStringLiteral("tracked.txt"));
    handle(WorkspacePanelCommand::git(GitCommand::loadDiff(scope)));
    EXPECT_EQ(gitState().statusMessage, QStringLiteral("Diff loaded"));
    EXPECT_FALSE(gitState().isBusy);
    ASSERT_TRUE(gitState().selectedDiff);
    ASSERT_EQ(gitState().selectedDiff->files.size(), 1);
    EXPECT_EQ(gitState().selectedDiff->files[0].path, QStringLiteral("tracked.txt"));
    // The editor is asked to show the changed file side by side.
    ASSERT_EQ(sent.size(), 1);
    const auto* comparison = std::get_if<KestrovaCommand::OpenComparison>(&sent[0].value);
    ASSERT_NE(comparison, nullptr);
    EXPECT_EQ(comparison->document,
              GitDiffComparisonAdapter::makeComparisons(*gitState().selectedDiff, scope).first());
    sent.clear();

    const GitDiffScope bogus = GitDiffScope::commit(QStringLiteral("0000000"), QStringLiteral("1111111"));
    markBusy(QStringLiteral("Loading diff..."));
    handle(WorkspacePanelCommand::git(GitCommand::loadDiff(bogus)));
    EXPECT_EQ(gitState().statusMessage, QStringLiteral("Diff failed"));
    EXPECT_EQ(gitState().selectedDiff, std::nullopt);
    EXPECT_EQ(gitState().selectedDiffScope, bogus);
    EXPECT_FALSE(gitState().isBusy);
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(PanelModelFixture, GitCommandsPickTheirRepositoryByIdSelectionOrTextOrder)
{
    // No repository at all.
    handle(WorkspacePanelCommand::git(GitCommand::refresh()));
    EXPECT_EQ(model->gitStore()->state().statusMessage, QStringLiteral("Git unavailable"));

    auto first = std::make_shared<RecordingGitService>(QStringLiteral("1a"));
    auto second = std::make_shared<RecordingGitService>(QStringLiteral("0ff"));
    const GitRepositoryID a{QStringLiteral("1a")};
    const GitRepositoryID b{QStringLiteral("0ff")};
    model->setGitServices({{a, first}, {b, second}});
    handle(WorkspacePanelCommand::git(GitCommand::fetch()));
    EXPECT_EQ(second->calls, QStringList{QStringLiteral("fetch")});
    EXPECT_TRUE(first->calls.isEmpty());

    handle(WorkspacePanelCommand::gitRepository(a, GitCommand::pull()));
    EXPECT_EQ(first->calls, QStringList{QStringLiteral("pull")});

    GitPanelState selected;
    selected.selectedRepositoryID = a;
    model->gitStore()->replaceState(selected);
    handle(WorkspacePanelCommand::git(GitCommand::sync()));
    EXPECT_EQ(first->calls, (QStringList{QStringLiteral("pull"), QStringLiteral("fetch"), QStringLiteral("pull"),
                                         QStringLiteral("push")}));

    // An id without a service: the state is cleared, and no other repository is asked.
    handle(WorkspacePanelCommand::gitRepository(GitRepositoryID{QStringLiteral("77")}, GitCommand::push()));
    EXPECT_EQ(model->gitStore()->state(), [] {
        GitPanelState empty;
        empty.statusMessage = QStringLiteral("Git unavailable");
        return empty;
    }());
    EXPECT_EQ(second->calls, QStringList{QStringLiteral("fetch")});
}

// MARK: following changes made elsewhere

TEST_F(PanelFilesIntegrationTest, FoldersChangedByAnotherProcessAreReadAgainKeepingTheTree)
{
    expand({rootID(), item(QStringLiteral("src")), item(QStringLiteral("src/lib"))});
    model->fileTreeStore()->select(item(QStringLiteral("src/main.c")));
    model->fileTreeStore()->beginCreateFile(item(QStringLiteral("src")));
    model->fileTreeStore()->updateDraftName(QStringLiteral("half-typed"));
    const WorkspacePanelItemIDSet expanded = tree().expandedIDs;
    const auto draft = tree().inlineEdit;
    ASSERT_TRUE(draft);
    ASSERT_TRUE(waitUntil([&] { return model->folderWatcher().watchedFolders().size() == 3; }, 5s));

    QProcess shell;
    shell.setWorkingDirectory(work);
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("touch src/live.py && mkdir tools && rm src/lib/deep.txt")});
    ASSERT_TRUE(shell.waitForFinished(10000));
    ASSERT_EQ(shell.exitCode(), 0);

    ASSERT_TRUE(waitUntil(
        [&] {
            return childNames(item(QStringLiteral("src"))).contains(QStringLiteral("live.py"))
                && childNames(rootID()).contains(QStringLiteral("tools"))
                && childNames(item(QStringLiteral("src/lib"))).isEmpty();
        },
        10s))
        << childNames(rootID()).join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(tree().expandedIDs, expanded);
    EXPECT_EQ(tree().inlineEdit, draft);
    EXPECT_TRUE(tree().selection.selectedIDs.contains(item(QStringLiteral("src/main.c"))) || tree().inlineEdit);

    // A new folder is watched as soon as it is read: a file made in it shows too.
    expand({item(QStringLiteral("tools"))});
    ASSERT_TRUE(waitUntil([&] { return model->folderWatcher().watchedFolders().contains(work + QStringLiteral("/tools")); }, 5s));
    writeFile(work + QStringLiteral("/tools/live.py"), "print()\n");
    EXPECT_TRUE(waitUntil([&] { return childNames(item(QStringLiteral("tools"))) == QStringList{QStringLiteral("live.py")}; }, 10s));
}

TEST_F(PanelFilesIntegrationTest, AFolderWhoseNameIsNotUtf8IsFollowedAndItsPathsKeepTheirBytes)
{
    // "odd\xff" beside "odd\uFFFD", the name a lossy conversion would make of it.
    const QByteArray workBytes = QFile::encodeName(work);
    const QByteArray oddBytes = workBytes + "/odd\xff";
    ASSERT_EQ(::mkdir(oddBytes.constData(), 0755), 0);
    ASSERT_TRUE(QDir().mkpath(work + QStringLiteral("/odd\uFFFD")));
    const QString oddName = fileNameEncoding::decode(QByteArrayView("odd\xff"));
    handle(WorkspacePanelCommand::loadChildren(rootID()));
    const WorkspacePanelItemID odd = item(oddName);
    expand({rootID(), odd});
    ASSERT_TRUE(waitUntil([&] { return model->folderWatcher().watchedFolders().contains(fileNameEncoding::decode(oddBytes)); }, 5s));

    // Another process makes a file in it, with a newline and a leading dash in the name.
    QProcess shell;
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"),
                                            QStringLiteral("printf 'xx needle\\n' > \"$1/odd$(printf '\\377')/-new\nline.txt\""),
                                            QStringLiteral("sh"), work});
    ASSERT_TRUE(shell.waitForFinished(10000));
    ASSERT_EQ(shell.exitCode(), 0);
    const QString child = QStringLiteral("-new\nline.txt");
    ASSERT_TRUE(waitUntil([&] { return childNames(odd) == QStringList{child}; }, 10s))
        << childNames(odd).join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(childNames(item(QStringLiteral("odd\uFFFD"))).isEmpty());

    // Copying its path hands over the exact bytes as a URL and visible escapes as text.
    const QByteArray fileBytes = oddBytes + "/-new\nline.txt";
    QClipboard* clipboard = QGuiApplication::clipboard();
    handle(WorkspacePanelCommand::copyPath(item(oddName + QLatin1Char('/') + child)));
    ASSERT_NE(clipboard->mimeData(), nullptr);
    ASSERT_EQ(clipboard->mimeData()->urls().size(), 1);
    EXPECT_EQ(LocalFilePath::fromFileURL(clipboard->mimeData()->urls()[0])->bytes(), fileBytes);
    EXPECT_EQ(clipboard->text(), work + QStringLiteral("/odd\\xFF/-new\\nline.txt"));

    // A search result in it opens at its match, read from that file (not from "odd\uFFFD").
    EXPECT_EQ(KestrovaWorkspacePanelModel::searchMatchColumn(fileNameEncoding::decode(fileBytes), 1,
                                                             WorkspacePanelSearchQuery{QStringLiteral("needle"), false}),
              4);
}

TEST(KestrovaFolderWatcherTest, PastTheBoundOnlyShownFoldersArePolled)
{
    QTemporaryDir dir;
    const QString a = dir.path() + QStringLiteral("/a");
    const QString b = dir.path() + QStringLiteral("/b");
    const QString c = dir.path() + QStringLiteral("/c");
    for (const QString& folder : {a, b, c}) {
        ASSERT_TRUE(QDir().mkpath(folder));
    }
    KestrovaFolderWatcher watcher(nullptr, 1, 50ms, 100ms);
    QStringList reported;
    QObject::connect(&watcher, &KestrovaFolderWatcher::foldersChanged,
                     [&](const QStringList& paths) { reported += paths; });
    watcher.setFolders({{a, true}, {b, true}, {c, false}});
    EXPECT_EQ(watcher.watchedFolders(), QStringList{a});
    EXPECT_EQ(watcher.polledFolders(), QStringList{b});

    // Modification dates are compared: give the clock a tick so the change is visible.
    QThread::msleep(20);
    writeFile(a + QStringLiteral("/x"), "");
    writeFile(b + QStringLiteral("/x"), "");
    writeFile(c + QStringLiteral("/x"), "");
    ASSERT_TRUE(waitUntil([&] { return reported.contains(a) && reported.contains(b); }, 5s));
    processEvents(300ms);
    EXPECT_FALSE(reported.contains(c));

    // A watched folder that goes away and comes back is watched again.
    reported.clear();
    watcher.setFolders({});
    EXPECT_TRUE(watcher.watchedFolders().isEmpty());
    EXPECT_TRUE(watcher.polledFolders().isEmpty());
    ASSERT_TRUE(QDir(a).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(a));
    watcher.setFolders({{a, true}});
    writeFile(a + QStringLiteral("/y"), "");
    EXPECT_TRUE(waitUntil([&] { return reported.contains(a); }, 5s));
}

TEST_F(PanelGitIntegrationTest, GitUsedInAnotherProcessShowsWithoutARefresh)
{
    EXPECT_EQ(model->monitoredRepositories(), QStringList{repo});
    git(repo, {QStringLiteral("add"), QStringLiteral("new.txt")});
    ASSERT_TRUE(waitUntil([&] { return paths(GitResourceGroup::staged) == QStringList{QStringLiteral("new.txt")}; }, 10s));
    git(repo, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("outside")});
    ASSERT_TRUE(waitUntil([&] { return paths(GitResourceGroup::staged).isEmpty(); }, 10s));
    EXPECT_EQ(paths(GitResourceGroup::changes), QStringList{QStringLiteral("tracked.txt")});

    // Work in progress keeps its busy flag and text through such refreshes, and an outcome shown
    // stays until the next command writes its own.
    markBusy(QStringLiteral("Pushing..."));
    writeFile(repo + QStringLiteral("/other.txt"), "x\n");
    git(repo, {QStringLiteral("add"), QStringLiteral("other.txt")});
    ASSERT_TRUE(waitUntil([&] { return paths(GitResourceGroup::staged) == QStringList{QStringLiteral("other.txt")}; }, 10s));
    EXPECT_TRUE(gitState().isBusy);
    EXPECT_EQ(gitState().statusMessage, QStringLiteral("Pushing..."));

    handle(WorkspacePanelCommand::gitRepository(repository, GitCommand::commit(QStringLiteral(""), false)));
    const std::optional<QString> failure = gitState().statusMessage;
    ASSERT_TRUE(failure && failure->startsWith(QStringLiteral("Commit failed: "))) << failure.value_or(QString()).toStdString();
    git(repo, {QStringLiteral("reset"), QStringLiteral("-q")});
    ASSERT_TRUE(waitUntil([&] { return paths(GitResourceGroup::staged).isEmpty(); }, 10s));
    EXPECT_EQ(gitState().statusMessage, failure);
}

TEST_F(PanelGitIntegrationTest, AFailureWrittenWhileAScanRunsIsNotCoveredByItsReady)
{
    model->setWindowActive(false);
    // A scan that git makes slow (it asks this hook first) is still running when a commit fails.
    const QString slow = work + QStringLiteral("/slow");
    ASSERT_TRUE(QDir().mkpath(slow));
    git(slow, {QStringLiteral("init"), QStringLiteral("-q")});
    const QString hook = root + QStringLiteral("/slow-hook.sh");
    writeFile(hook, "#!/bin/sh\nsleep 1\nexit 1\n");
    ASSERT_TRUE(QFile::setPermissions(hook, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    git(slow, {QStringLiteral("config"), QStringLiteral("core.fsmonitor"), hook});
    const qsizetype before = scans.size();
    startDetached(model->loadGitSnapshot(LocalGitWorkspaceService({folderURL(slow)}), model->rootsSignature(),
                                         QStringLiteral("Ready")));
    handle(WorkspacePanelCommand::gitRepository(repository, GitCommand::commit(QStringLiteral("nothing staged"), false)));
    ASSERT_EQ(scans.size(), before) << "the slow scan ended first: nothing is tested";
    const std::optional<QString> failure = gitState().statusMessage;
    ASSERT_TRUE(failure && failure->startsWith(QStringLiteral("Commit failed: ")));
    ASSERT_TRUE(waitUntil([&] { return scans.size() > before; }, 20s));
    EXPECT_EQ(gitState().statusMessage, failure);
}

TEST_F(PanelGitIntegrationTest, BurstsOfChangesCostOneScanEachWhileOneRuns)
{
    // Quiet the periodic polling so that only the changes below ask for scans.
    model->setWindowActive(false);
    processEvents(300ms);
    const quint64 before = model->gitScansStarted();
    for (int i = 0; i < 50; ++i) {
        model->followGitChange();
        model->noteFileSaved(folderURL(repo + QStringLiteral("/tracked.txt")));
    }
    // A save outside every root asks for nothing.
    model->noteFileSaved(folderURL(root + QStringLiteral("/home/elsewhere.txt")));
    ASSERT_TRUE(waitUntil([&] { return model->gitScansStarted() > before; }, 10s));
    processEvents(1s);
    EXPECT_EQ(model->gitScansStarted(), before + 1);

    // An edit saved while the window is in the background shows after the save.
    writeFile(repo + QStringLiteral("/tracked.txt"), "first\nsecond\nthird\n");
    model->noteFileSaved(folderURL(repo + QStringLiteral("/tracked.txt")));
    EXPECT_TRUE(waitUntil(
        [&] {
            for (const GitChangedResource& resource : gitState().snapshot->resources) {
                if (resource.path == QStringLiteral("tracked.txt") && resource.additions == 2) {
                    return true;
                }
            }
            return false;
        },
        10s));
}

TEST(KestrovaDesktopTrashTest, OnlyTrashFoldersCountAsTheTrash)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ScopedEnvironmentVariable data("XDG_DATA_HOME", QFile::encodeName(dir.path()));
    const QString uid = QString::number(::getuid());
    struct Case {
        QString path;
        bool inTrash;
    };
    const QList<Case> cases{
        {dir.path() + QStringLiteral("/Trash/files/a.txt"), true},
        {dir.path() + QStringLiteral("/Trash/files/a folder"), true},
        {QStringLiteral("/mnt/disk/.Trash-") + uid + QStringLiteral("/files/a.txt"), true},
        {QStringLiteral("/mnt/disk/.Trash/") + uid + QStringLiteral("/files/a.txt"), true},
        {QStringLiteral("/mnt/disk/.Trash-") + uid + QStringLiteral("0/files/a.txt"), false},
        {dir.path() + QStringLiteral("/Trash/info/a.txt"), false},
        {dir.path() + QStringLiteral("/Trash/files/../../a.txt"), false},
        {QDir::currentPath() + QStringLiteral("/files/a.txt"), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KestrovaDesktopTrash::isInTrash(c.path), c.inTrash) << c.path.toStdString();
    }
    EXPECT_EQ(KestrovaDesktopTrash::homeTrashPath(), dir.path() + QStringLiteral("/Trash"));
}
