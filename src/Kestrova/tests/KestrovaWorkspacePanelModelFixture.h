#pragma once

// The workspace panel model over real folders and repositories, with what it sends recorded.

#include "AppMessaging/TaskSupport.h"
#include "GitInfrastructure/GitProcessRunner.h"
#include "GitInfrastructure/LocalGitWorkspaceService.h"
#include "GitEditorIntegration/GitDiffComparisonAdapter.h"
#include "Kestrova/KestrovaDesktopTrash.h"
#include "Kestrova/KestrovaWorkspacePanelModel.h"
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
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova;
using namespace std::chrono_literals;
using kestrova::testing::processEvents;
using kestrova::testing::runTask;
using kestrova::testing::ScopedEnvironmentVariable;
using kestrova::testing::waitUntil;

namespace kestrova::paneltests {

// The processes whose working folder is `folder` (the git runs still going there), from /proc.
inline int processesIn(const QString& folder)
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

inline QUrl folderURL(const QString& path)
{
    return QUrl::fromLocalFile(path);
}

// An area whose panes sit in `folders`, side by side in this order, rooted at `rootFolder`.
inline KestrovaWorkspaceArea areaWithPanes(const QStringList& folders, const QString& rootFolder = QStringLiteral("/"))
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

inline QCoro::Task<AppCommandHandlingResult> answer(AppCommandHandlingResult result)
{
    co_return result;
}

// What a folder holds, name by name: folders as such, files by their contents' hash.
inline QMap<QString, QByteArray> checksums(const QString& folder)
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

inline void writeFile(const QString& path, const QByteArray& contents)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A git run in the fixture; returns standard output, fails the test on a non-zero exit.
inline QString git(const QString& folder, const QStringList& arguments)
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

// Holds back every git run in `repository` until `delay` has passed: its configuration includes a
// named pipe that nobody opens for writing until then, and git reads its configuration before anything
// else. Then the pipe is opened and closed once, releasing the runs waiting on it, and an empty file
// takes its place for later runs.
class GitRunsHeldBack {
public:
    GitRunsHeldBack(const QString& repository, const QString& scratch, std::chrono::milliseconds delay)
        : m_pipe((scratch + QStringLiteral("/held-back.config")).toLocal8Bit())
    {
        EXPECT_EQ(::mkfifo(m_pipe.constData(), 0600), 0);
        git(repository, {QStringLiteral("config"), QStringLiteral("include.path"), QString::fromLocal8Bit(m_pipe)});
        m_release = std::thread([this, delay] {
            std::unique_lock lock(m_mutex);
            m_stop.wait_for(lock, delay, [this] { return m_stopping; });
            const QByteArray empty = m_pipe + ".empty";
            ::close(::open(empty.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
            const int reader = ::open(m_pipe.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            const int writer = ::open(m_pipe.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            ::rename(empty.constData(), m_pipe.constData());
            ::close(writer);
            ::close(reader);
        });
    }
    ~GitRunsHeldBack()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_stop.notify_all();
        m_release.join();
    }

private:
    QByteArray m_pipe;
    std::mutex m_mutex;
    std::condition_variable m_stop;
    bool m_stopping = false;
    std::thread m_release;
};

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

    // Waits out the scans a change set going (the one once a repository's folders are watched comes
    // late on a loaded machine): settled once no scan runs or waits for its time, and 3 s then pass
    // without a scan, a folder listing or a git run.
    void settleGitScans()
    {
        const auto settleBy = std::chrono::steady_clock::now() + 120s;
        quint64 runs = 0;
        quint64 scansStarted = 0;
        quint64 listings = 0;
        do {
            waitUntil([&] { return !model->isGitScanDue(); }, 60s);
            runs = GitProcessRunner::startedCount();
            scansStarted = model->gitScansStarted();
            listings = LocalGitWorkspaceService::folderListings();
            processEvents(3s);
        } while ((GitProcessRunner::startedCount() != runs || model->gitScansStarted() != scansStarted
                  || LocalGitWorkspaceService::folderListings() != listings || model->isGitScanDue())
                 && std::chrono::steady_clock::now() < settleBy);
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

} // namespace kestrova::paneltests

using namespace kestrova::paneltests;
