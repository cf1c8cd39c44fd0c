/*
 * These tests check how a panel model turns an area's panes into root folders and keeps its tree,
 * summary and git state in step with them. `updateRoots` sets signature, summary and tree before
 * it returns but merely schedules the git scan, which starts after `kGitRefreshDelay`. Tests
 * therefore read the roots straight away, and wait on `scans` or pump events past the delay for
 * anything about git. An entry in `scans` pairs the signature a scan was made for with whether its
 * result was shown; a result whose signature is no longer current is dropped.
 */
#include "KestrovaWorkspacePanelModelFixture.h"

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
    // Paths are normalised before they are compared, so "/p/a/" equals "/p/a" and gives one root.
    // Nesting goes by whole path components and not by text: "/p" swallows "/p/x" and "/p/x/y",
    // even though "/p/x" comes first, while "/pq" stays. The area's own folder counts just when
    // there are no panes.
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
        // The one change is from a new model's placeholder text to the case's summary, which is
        // why every case needs its own model.
        EXPECT_EQ(summaryChanges, 1) << c.name;
        // The signature joins the roots with "|", so "/p/a|/p/b" has one bar and two roots. The
        // sum would be wrong for an empty signature, which no case has.
        EXPECT_EQ(model.fileTreeStore()->state().rootItems.size(), c.signature.count(QLatin1Char('|')) + 1) << c.name;
    }
}

TEST(KestrovaWorkspacePanelModelTest, ANewModelShowsNothingAndAnAbsentAreaLeavesItSo)
{
    auto bus = KestrovaCommandBus::create();
    KestrovaWorkspacePanelModel model(bus);
    // A new model's signature is empty already, so an absent area changes nothing: the placeholder
    // stays and no scan is scheduled.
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
    // Once roots have been shown, having none gives an empty summary, not the placeholder of a new
    // model.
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
    // A folder is its own terminal folder; a file, or a missing path without a trailing slash,
    // gives its parent. The slash alone marks "/gone/" as a folder, so that URL comes back
    // unchanged although nothing exists there.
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
    // The first scan has to be over before the folders are set again, or its own pending refresh
    // would be mistaken for a new one.
    ASSERT_TRUE(waitUntil([&] { return !scans.isEmpty(); }, 10s));
    // Expanding the root and loading its children gives the tree something to lose: a tree built
    // anew would not equal `loaded`.
    model->fileTreeStore()->toggleExpansion(rootID());
    handle(WorkspacePanelCommand::loadChildren(rootID()));
    const WorkspacePanelState loaded = tree();
    ASSERT_EQ(childNames(rootID()), QStringList{QStringLiteral("a.txt")});

    // The same folders, also in another area value (another id, a trailing "/").
    model->updateRoots(area);
    model->updateRoots(areaWithPanes({work + QStringLiteral("/")}, QStringLiteral("/elsewhere")));
    EXPECT_FALSE(model->isGitRefreshPending());
    EXPECT_EQ(tree(), loaded);
    // Twice the delay is long enough for a wrongly scheduled scan to start and be counted.
    processEvents(2 * KestrovaWorkspacePanelModel::kGitRefreshDelay);
    EXPECT_EQ(scans.size(), 1);
}

TEST_F(PanelRootsIntegrationTest, ChangesWithinTheDelayGiveOneScanForTheLastRoots)
{
    for (const QString& name : {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}) {
        ASSERT_TRUE(QDir().mkpath(work + QLatin1Char('/') + name));
    }
    model->updateRoots(areaWithPanes({work + QStringLiteral("/one")}));
    // The pauses must stay shorter than `kGitRefreshDelay`, or "one" or "two" would get a scan of
    // its own. Each new set of roots replaces the refresh still waiting.
    processEvents(50ms);
    model->updateRoots(areaWithPanes({work + QStringLiteral("/two")}));
    processEvents(50ms);
    model->updateRoots(areaWithPanes({work + QStringLiteral("/three")}));
    ASSERT_TRUE(waitUntil([&] { return !scans.isEmpty(); }, 10s));
    processEvents(2 * KestrovaWorkspacePanelModel::kGitRefreshDelay);
    ASSERT_EQ(scans.size(), 1);
    EXPECT_EQ(scans.first(), std::make_pair(work + QStringLiteral("/three"), true));
    // No repository among the folders.
    EXPECT_EQ(model->gitStore()->state().statusMessage, QStringLiteral("No repository"));
    EXPECT_TRUE(model->gitServices().isEmpty());
}

TEST_F(PanelRootsIntegrationTest, RefreshFindsARepositoryMadeSinceTheLastScan)
{
    showRoots({work});
    ASSERT_EQ(model->gitStore()->state().statusMessage, QStringLiteral("No repository"));
    handle(WorkspacePanelCommand::git(GitCommand::refresh()));
    EXPECT_EQ(model->gitStore()->state().statusMessage, QStringLiteral("No repository"));

    git(work, {QStringLiteral("init"), QStringLiteral("-q")});
    // A refresh has to look for repositories afresh; reusing the empty result of the last scan
    // would leave "No repository" standing.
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
    // `showRoots` has already logged a scan, so the two expected here are counted from this point.
    const qsizetype before = scans.size();
    // The scan carries the signature of the roots it was asked for. Detached, it is still under
    // way when the next line changes the roots, so that signature is out of date when it lands.
    startDetached(model->loadGitSnapshot(LocalGitWorkspaceService({folderURL(repo)}), formerSignature));
    model->updateRoots(areaWithPanes({plain}));
    ASSERT_TRUE(waitUntil([&] { return scans.size() == before + 2; }, 20s));
    const QList<std::pair<QString, bool>> landed = scans.mid(before);
    EXPECT_TRUE(landed.contains(std::make_pair(formerSignature, false)));
    EXPECT_TRUE(landed.contains(std::make_pair(plain, true)));
    EXPECT_EQ(model->gitStore()->state().statusMessage, QStringLiteral("No repository"));
    EXPECT_TRUE(model->gitServices().isEmpty());
}

// Scans of the same folders never overlap: one asked for while another runs waits for it, so the
// slower, older one cannot land over the newer one, and the newer one is what is shown.
TEST_F(PanelRootsIntegrationTest, AScanAskedForWhileAnotherRunsWaitsAndIsTheOneShown)
{
    const QString repo = work + QStringLiteral("/repo");
    const QString slow = work + QStringLiteral("/slow");
    ASSERT_TRUE(QDir().mkpath(repo));
    ASSERT_TRUE(QDir().mkpath(slow));
    git(repo, {QStringLiteral("init"), QStringLiteral("-q")});
    git(slow, {QStringLiteral("init"), QStringLiteral("-q")});
    showRoots({repo});
    // The scan of `slow` would end well after the other one.
    GitRunsHeldBack held(slow, root, 500ms);

    const QString signature = model->rootsSignature();
    QStringList shownMessages;
    QObject::connect(model->gitStore(), &GitPanelStore::changed, model.get(), [&] {
        const std::optional<QString>& message = model->gitStore()->state().statusMessage;
        // The store also signals changes that leave the message alone; skipping repeats keeps one
        // entry per message shown in a row.
        if (message && (shownMessages.isEmpty() || shownMessages.last() != *message)) {
            shownMessages.append(*message);
        }
    });
    startDetached(model->loadGitSnapshot(LocalGitWorkspaceService({folderURL(slow)}), signature,
                                         QStringLiteral("older")));
    // Without this the second scan might start after the first had ended, and the test would show
    // nothing about waiting.
    ASSERT_TRUE(model->isGitScanRunning(signature));
    startDetached(model->loadGitSnapshot(LocalGitWorkspaceService({folderURL(repo)}), signature,
                                         QStringLiteral("newer")));
    ASSERT_TRUE(waitUntil([&] { return !model->isGitScanRunning(signature); }, 20s));
    EXPECT_EQ(model->gitStore()->state().statusMessage, QStringLiteral("newer"));
    // `value` gives an empty string past the end of the list, so this says that nothing was shown
    // after "newer". With "older, newer" the index is 1 and entry 2 does not exist.
    EXPECT_EQ(shownMessages.value(shownMessages.indexOf(QStringLiteral("newer")) + 1), QString())
        << shownMessages.join(u',').toStdString();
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
    // Runs past the time at which a timer left behind by the deleted model would have fired.
    processEvents(2 * KestrovaWorkspacePanelModel::kGitRefreshDelay);

    // While a scan runs.
    fresh();
    startDetached(model->loadGitSnapshot(LocalGitWorkspaceService({folderURL(repo)}), model->rootsSignature()));
    model.reset();

    // While a git command runs.
    fresh();
    // The test shares ownership of the service, so its calls can still be read after the model is
    // gone. The 50 ms keep the fetch running while the model is deleted.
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
        // The wait is passed as a parameter because a coroutine keeps its parameters but not a
        // lambda's captures, and this lambda object is gone before the timer ends. The outer
        // lambda is no coroutine, so `asked` is set as soon as it is called.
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
    // The command runs up to the question before `startDetached` returns, so the model was deleted
    // with the answer outstanding.
    EXPECT_TRUE(asked);

    // Lets the 50 ms answer and the other unfinished work come in. The answer is yes, yet the
    // folder must remain, since the model that asked is gone.
    processEvents(500ms);
    EXPECT_TRUE(QFileInfo(repo + QStringLiteral("/keep")).isDir());
    EXPECT_TRUE(slow->calls.contains(QStringLiteral("fetch")));
}
