/*
 * Drives the workspace panel model, and in a few cases its folder watcher and trash helper
 * directly, over temporary folders and git repositories, then compares the disk, the tree state
 * and the commands recorded on the bus. The plain cases build their own objects, while the fixture
 * cases share one model whose finished scans and searches are appended to lists. Commands sent
 * through `handle` have ended when it returns, so their effects are checked at once. Root changes,
 * searches, detached tasks and changes made from outside finish later in the event loop and have
 * to be waited for before anything is compared.
 */
#include "Kestrova/KestrovaPanelNotices.h"
#include "KestrovaWorkspacePanelModelFixture.h"

#include "FileSystemDomain/FileNameEncoding.h"

#include <QMimeData>

// MARK: roots

TEST(KestrovaWorkspacePanelModelTest, RootsAreThePanesFoldersInLayoutOrderWithoutRepeats)
{
    // Each case feeds `panes` and `rootFolder` to `areaWithPanes`; `signature` is the cleaned root
    // paths joined by a bar, `summary` the folder names joined by a comma. `name` appears only in
    // failure output.
    struct Case {
        const char* name;
        QStringList panes;
        QString rootFolder;
        QString signature;
        QString summary;
    };
    // In the third case `/p/x` and `/p/x/y` lie inside `/p` and drop out, although `/p/x` is the
    // first pane. `/pq` begins with the same letters but is a different path component, so it
    // stays, giving `/p|/pq`. The area's own folder `/q` plays no part as soon as there is a pane;
    // it stands in only when the list of panes is empty.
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
        // Counted per model, so a signal sent once per pane or once per dropped duplicate would
        // show up as a number other than 1.
        int summaryChanges = 0;
        QObject::connect(&model, &KestrovaWorkspacePanelModel::rootSummaryChanged, [&] { ++summaryChanges; });
        model.updateRoots(areaWithPanes(c.panes, c.rootFolder));
        EXPECT_EQ(model.rootsSignature(), c.signature) << c.name;
        EXPECT_EQ(model.rootSummary(), c.summary) << c.name;
        EXPECT_EQ(summaryChanges, 1) << c.name;
        // The number of roots is derived from the signature: `/p|/pq` has one bar and so two root
        // items. This holds because no case has a bar in a path and each case ends with at least
        // one root.
        EXPECT_EQ(model.fileTreeStore()->state().rootItems.size(), c.signature.count(QLatin1Char('|')) + 1) << c.name;
    }
}

TEST(KestrovaWorkspacePanelModelTest, ANewModelShowsNothingAndAnAbsentAreaLeavesItSo)
{
    auto bus = KestrovaCommandBus::create();
    KestrovaWorkspacePanelModel model(bus);
    // No area on a fresh model is not a change: the states must still equal default-constructed
    // ones and no scan may be scheduled.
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
    // Going from roots to none leaves an empty summary, which differs from the "No workspace
    // folders" text of a model that has not yet had any roots. Code showing the summary has to
    // cope with both.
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
    // An existing folder stands for itself and a file for its parent. For a path that is gone the
    // disk cannot tell which it was, so the spelling decides: `/gone.txt` is taken as a file and
    // gives the parent, while `/gone/` with its trailing slash is taken as a folder and comes back
    // unchanged.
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
    // The first scan has to be over before the same roots are set again, otherwise its own pending
    // refresh could not be told from one that the repeated call had started.
    ASSERT_TRUE(waitUntil([&] { return !scans.isEmpty(); }, 10s));
    model->fileTreeStore()->toggleExpansion(rootID());
    handle(WorkspacePanelCommand::loadChildren(rootID()));
    // The whole state is kept for comparison, expansion and loaded children included, because
    // rebuilding the tree for the same folders would collapse the root even though the root items
    // looked alike.
    const WorkspacePanelState loaded = tree();
    ASSERT_EQ(childNames(rootID()), QStringList{QStringLiteral("a.txt")});

    // The same folders, also in another area value (another id, a trailing "/").
    model->updateRoots(area);
    model->updateRoots(areaWithPanes({work + QStringLiteral("/")}, QStringLiteral("/elsewhere")));
    EXPECT_FALSE(model->isGitRefreshPending());
    EXPECT_EQ(tree(), loaded);
    // Twice the refresh delay gives a scan scheduled by mistake time to come due, so a count that
    // is still 1 means that nothing was scheduled.
    processEvents(2 * KestrovaWorkspacePanelModel::kGitRefreshDelay);
    EXPECT_EQ(scans.size(), 1);
}

TEST_F(PanelRootsIntegrationTest, ChangesWithinTheDelayGiveOneScanForTheLastRoots)
{
    for (const QString& name : {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}) {
        ASSERT_TRUE(QDir().mkpath(work + QLatin1Char('/') + name));
    }
    // The 50 ms pauses have to stay shorter than `kGitRefreshDelay`. Each change then restarts the
    // wait, and one scan runs with the signature of `/three`; with longer pauses the first folders
    // would get scans of their own and the count would be above 1.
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
    // `handle` runs the refresh to its end, so the status can be read straight away without
    // waiting for an entry in `scans`. With no repository there yet, this first refresh must leave
    // things as they were.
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
    // The scan carries the signature it was started for. When it ends, the model's signature is
    // that of `plain`, so the result is reported with false and leaves the store alone. The
    // expected growth of two entries is therefore this scan with false and the new roots' scan
    // with true, in either order.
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
    showRoots({repo});
    // The scan of `slow` ends well after the other one.
    GitRunsHeldBack held(slow, root, 500ms);

    const QString signature = model->rootsSignature();
    const qsizetype before = scans.size();
    // Both scans carry the current signature, so comparing signatures cannot reject either of
    // them; the order in which they were started has to. The last argument becomes the status
    // message, which tells them apart: "newer" ends first and is applied, and "older" then has to
    // end with false.
    startDetached(model->loadGitSnapshot(LocalGitWorkspaceService({folderURL(slow)}), signature,
                                         QStringLiteral("older")));
    startDetached(model->loadGitSnapshot(LocalGitWorkspaceService({folderURL(repo)}), signature,
                                         QStringLiteral("newer")));
    // The repository monitors' own scans may come in between: wait for the older scan's end.
    ASSERT_TRUE(waitUntil([&] { return scans.mid(before).contains(std::make_pair(signature, false)); }, 20s));
    EXPECT_EQ(model->gitStore()->state().statusMessage, QStringLiteral("newer"));
    ASSERT_EQ(model->gitStore()->state().workspaceSnapshot.value().sections.size(), 1);
    // The message alone would not show whose data was stored, so the section's folder is compared
    // as well: it must be `repo`, not `slow`.
    EXPECT_EQ(model->gitStore()->state().workspaceSnapshot->sections.first().snapshot.repository.workspaceURL,
              folderURL(repo));
}

TEST_F(PanelRootsIntegrationTest, DeletingTheModelWhileItWaitsOrWorksIsSafe)
{
    const QString repo = work + QStringLiteral("/repo");
    ASSERT_TRUE(QDir().mkpath(repo));
    git(repo, {QStringLiteral("init"), QStringLiteral("-q")});
    writeFile(repo + QStringLiteral("/a.txt"), "alpha\n");
    // Replaces the fixture's model, and with it the signal connections made in `SetUp`, so `scans`
    // and `searches` record nothing in this test. What can be checked is the disk, `asked` and the
    // calls of the fake git service. The updated roots also leave each new model with a refresh
    // pending.
    const auto fresh = [&] {
        model = std::make_unique<KestrovaWorkspacePanelModel>(bus);
        model->updateRoots(areaWithPanes({repo}));
    };

    // In the refresh delay.
    fresh();
    ASSERT_TRUE(model->isGitRefreshPending());
    model.reset();
    // Runs the event loop past the moment the refresh would have come due, so a timer that
    // outlived the model would fire here.
    processEvents(2 * KestrovaWorkspacePanelModel::kGitRefreshDelay);

    // While a scan runs.
    fresh();
    startDetached(model->loadGitSnapshot(LocalGitWorkspaceService({folderURL(repo)}), model->rootsSignature()));
    model.reset();

    // While a git command runs.
    fresh();
    auto slow = std::make_shared<RecordingGitService>(QStringLiteral("slow"), 50ms);
    // The fake service notes a call before it waits its 50 ms, so "fetch" is recorded although the
    // model is deleted while the command is still waiting. The test keeps its own shared pointer
    // and can read the calls after the model is gone.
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
        // The delay is a parameter and not a capture: parameters are copied into the coroutine's
        // frame, while captures live in the lambda object, which is a temporary here and is gone
        // before the timer fires.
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
    // No events are processed between starting the delete and this check, so the question has to
    // be reached within the call itself. That makes sure the model was deleted while an answer was
    // outstanding and not before the question.
    EXPECT_TRUE(asked);

    // Long enough for the 50 ms timers to fire. The answer is yes, but it arrives after the model
    // has gone, so `keep` must still be on disk.
    processEvents(500ms);
    EXPECT_TRUE(QFileInfo(repo + QStringLiteral("/keep")).isDir());
    EXPECT_TRUE(slow->calls.contains(QStringLiteral("fetch")));
}

// MARK: files

TEST_F(PanelFilesIntegrationTest, ACreatedFileSortsIntoItsLoadedFolderAndIsSelected)
{
    expand({rootID()});
    // Folders come before files and each group is sorted by name, which is why `src` stands ahead
    // of `a.txt`. Later expectations in these tests rely on this order.
    ASSERT_EQ(childNames(rootID()), (QStringList{QStringLiteral("src"), QStringLiteral("a.txt"), QStringLiteral("b.txt")}));

    handle(WorkspacePanelCommand::createFile(rootID(), QStringLiteral("ab.txt")));
    EXPECT_TRUE(QFileInfo(work + QStringLiteral("/ab.txt")).isFile());
    EXPECT_EQ(childNames(rootID()),
              (QStringList{QStringLiteral("src"), QStringLiteral("a.txt"), QStringLiteral("ab.txt"), QStringLiteral("b.txt")}));
    EXPECT_EQ(tree().selection.selectedIDs, WorkspacePanelItemIDSet{item(QStringLiteral("ab.txt"))});
    // A new file changes what git would report, so creating one also has to schedule a scan; a
    // tree update on its own would leave the git panel stale.
    EXPECT_TRUE(model->isGitRefreshPending());

    handle(WorkspacePanelCommand::createFolder(rootID(), QStringLiteral("docs")));
    EXPECT_TRUE(QFileInfo(work + QStringLiteral("/docs")).isDir());
    EXPECT_EQ(childNames(rootID()).mid(0, 2), (QStringList{QStringLiteral("docs"), QStringLiteral("src")}));
}

// Other folders (another area's) and back: the tree opens the folders that were open, down to the
// deepest, instead of showing the roots collapsed.
TEST_F(PanelFilesIntegrationTest, FoldersOpenInATreeAreOpenAgainWhenItsRootsComeBack)
{
    expand({rootID(), item(QStringLiteral("src")), item(QStringLiteral("src/lib"))});
    const WorkspacePanelItemIDSet open = tree().expandedIDs;
    ASSERT_EQ(open.size(), 3u);
    ASSERT_EQ(childNames(item(QStringLiteral("src/lib"))), QStringList{QStringLiteral("deep.txt")});

    const QString other = root + QStringLiteral("/other");
    writeFile(other + QStringLiteral("/x.txt"), "x\n");
    showRoots({other});
    EXPECT_TRUE(tree().expandedIDs.empty() || tree().expandedIDs != open);

    showRoots({work});
    // The roots are shown first and the folders inside them are read again afterwards. Waiting for
    // the deepest folder's child means that the levels above it have been read too, so the
    // expanded set can then be compared as a whole.
    ASSERT_TRUE(waitUntil([&] { return childNames(item(QStringLiteral("src/lib"))) == QStringList{QStringLiteral("deep.txt")}; }));
    EXPECT_EQ(tree().expandedIDs, open);
}

// An ignore file written in place changes no folder entry, and one renamed into place changes only
// the root: either way every loaded folder is read again with the new rules, what is open stays open.
TEST_F(PanelFilesIntegrationTest, AnEditedIgnoreFileRefreshesTheTreeAtOnce)
{
    // An id is a plain value built from the root's id and the relative path, so this one stays
    // usable while the tree is read again under it.
    const WorkspacePanelItemID src = item(QStringLiteral("src"));
    expand({rootID(), src});
    ASSERT_EQ(childNames(src), (QStringList{QStringLiteral("lib"), QStringLiteral("main.c")}));
    // `work` is no git repository, so the rules have to apply to a plain folder as well. `*.txt`
    // takes away `a.txt` and `b.txt` and leaves `src` as the root's one child; the ignore file
    // itself is hidden and not listed.
    writeFile(work + QStringLiteral("/.gitignore"), "*.txt\n");
    ASSERT_TRUE(waitUntil([&] { return childNames(rootID()) == QStringList{QStringLiteral("src")}; }, 5s));

    // Written in place, the file keeps its inode: only its own watch sees it.
    QFile ignore(work + QStringLiteral("/.gitignore"));
    ASSERT_TRUE(ignore.open(QIODevice::Append));
    ignore.write("*.c\n");
    // `QFile` buffers what is written, so the file has to be closed for the new rule to reach the
    // disk and set off the watch. With `*.c` added `main.c` disappears, while the folder `lib`
    // matches neither pattern and stays.
    ignore.close();
    ASSERT_TRUE(waitUntil([&] { return childNames(src) == QStringList{QStringLiteral("lib")}; }, 5s));
    EXPECT_TRUE(tree().expandedIDs.contains(src));

    // The replacement file holds `lib/` alone, so both earlier patterns must be forgotten: `lib`
    // goes, and `main.c`, `a.txt` and `b.txt` come back. Merging the new rules with the old ones
    // would keep those three hidden.
    writeFile(work + QStringLiteral("/.next"), "lib/\n");
    ASSERT_EQ(::rename(QFile::encodeName(work + QStringLiteral("/.next")).constData(),
                       QFile::encodeName(work + QStringLiteral("/.gitignore")).constData()),
              0);
    ASSERT_TRUE(waitUntil([&] { return childNames(src) == QStringList{QStringLiteral("main.c")}; }, 5s));
    EXPECT_EQ(childNames(rootID()),
              (QStringList{QStringLiteral("src"), QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
}

TEST_F(PanelFilesIntegrationTest, NamesTheFileSystemRefusesChangeNothing)
{
    expand({rootID()});
    // Gives the tree a selection and a freshly created item first, so that a refused name which
    // merely cleared the selection would also be noticed.
    handle(WorkspacePanelCommand::createFile(rootID(), QStringLiteral("x.txt")));
    // The checksums cover `root`, the parent of `work`, so anything that `..` created or touched
    // outside the workspace would show up too.
    const QMap<QString, QByteArray> before = checksums(root);
    const WorkspacePanelState shown = tree();
    for (const QString& name : {QStringLiteral(".."), QStringLiteral("."), QStringLiteral("  "), QStringLiteral("a/b")}) {
        handle(WorkspacePanelCommand::createFolder(rootID(), name));
        handle(WorkspacePanelCommand::createFile(rootID(), name));
        // `src` is closed and has not been read. A refused create inside it must not open or load
        // it either, which the comparison of the whole tree state catches.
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
    // The notices object belongs to the model, so the connection has to be made before the delete;
    // a notice posted earlier would not be recorded.
    QStringList notices;
    QObject::connect(KestrovaPanelNotices::of(model.get()), &KestrovaPanelNotices::posted, model.get(),
                     [&notices](const QString& text) { notices.append(text); });
    const QString workName = QFileInfo(work).fileName();

    handle(WorkspacePanelCommand::deleteItems({item(QStringLiteral("a.txt")), item(QStringLiteral("src"))}));
    // The user is told what went, by name.
    EXPECT_EQ(notices, QStringList{QStringLiteral("Moved 2 items to the Trash: %1/a.txt, %1/src").arg(workName)});
    notices.clear();
    const QString trash = root + QStringLiteral("/data/Trash");
    EXPECT_FALSE(QFileInfo::exists(work + QStringLiteral("/a.txt")));
    EXPECT_FALSE(QFileInfo::exists(work + QStringLiteral("/src")));
    EXPECT_EQ(readFile(trash + QStringLiteral("/files/a.txt")), "alpha one\n");
    EXPECT_EQ(readFile(trash + QStringLiteral("/files/src/lib/deep.txt")), "deep alpha\n");
    EXPECT_TRUE(QFileInfo(trash + QStringLiteral("/info/a.txt.trashinfo")).isFile());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(trash).constData(), &info), 0);
    // The mask removes the file type bits and keeps the permissions. The data folder did not exist
    // before this delete, so the mode checked is the one the trash gave its own folder: access for
    // the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(QDir(cwd).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    EXPECT_EQ(childNames(rootID()), QStringList{QStringLiteral("b.txt")});
    EXPECT_TRUE(model->isGitRefreshPending());

    // A root, an id of no root, a draft row and an item that is already gone: nothing at all.
    const QMap<QString, QByteArray> before = checksums(root);
    bool asked = false;
    // Answers yes on purpose: if one of the ids below were wrongly passed on to the question, the
    // item would really be deleted and the checksums would differ, besides `asked` being set.
    model->setPermanentDeleteConfirmation([&](QStringList) -> QCoro::Task<bool> {
        asked = true;
        return [](bool yes) -> QCoro::Task<bool> { co_return yes; }(true);
    });
    // `b.txt` still exists at this point, so an id with a foreign root prefix that was resolved by
    // its relative path would remove a real file. `a.txt` went to the trash above and must not
    // count as a failed move, which would raise the question.
    handle(WorkspacePanelCommand::deleteItems({rootID(), WorkspacePanelItemID{QStringLiteral("root-0/b.txt")},
                                               item(QStringLiteral(".__draft-file")), item(QStringLiteral("a.txt"))}));
    EXPECT_EQ(checksums(root), before);
    EXPECT_FALSE(asked);
    EXPECT_TRUE(notices.isEmpty()) << "nothing went, nothing is told";
    handle(WorkspacePanelCommand::deleteItems({item(QStringLiteral("b.txt"))}));
    EXPECT_EQ(notices, QStringList{QStringLiteral("Moved \u201C%1/b.txt\u201D to the Trash").arg(workName)});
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
    // With `switchTo` set, the roots change after the question has been put and before it is
    // answered, which is the moment the model has to guard against. `reply` is read at each
    // question, so the test can change the answer between deletes.
    model->setPermanentDeleteConfirmation([&](QStringList names) -> QCoro::Task<bool> {
        questions.append(names);
        if (switchTo) {
            model->updateRoots(switchTo);
        }
        return [](bool yes) -> QCoro::Task<bool> { co_return yes; }(reply);
    });
    // Used again after the roots have changed and come back: the same folder gets the same root
    // id, so the id still names `share` then.
    const WorkspacePanelItemID shareID = item(QStringLiteral("share"));
    const QString work = this->work;
    const QString workName = QFileInfo(work).fileName();

    // Without a way to ask, the answer is no.
    {
        // A second model, because the fixture's one already has a confirmation set. The missing
        // callback has to count as no, since a permanent delete cannot be undone.
        KestrovaWorkspacePanelModel silent(bus);
        silent.updateRoots(areaWithPanes({work}));
        runTask(silent.handle(WorkspacePanelCommand::deleteItems({shareID})));
        EXPECT_TRUE(QFileInfo(share + QStringLiteral("/keep.txt")).isFile());
    }

    // One question for the refused item only; no keeps it.
    handle(WorkspacePanelCommand::deleteItems({item(QStringLiteral("a.txt")), shareID}));
    // The trash takes `a.txt` without a question, so one list with one name is expected. Names are
    // shown with the root's folder in front, as in `work/share`.
    EXPECT_EQ(questions, QList<QStringList>{{workName + QStringLiteral("/share")}});
    EXPECT_EQ(readFile(share + QStringLiteral("/Trash/files/a.txt")), "alpha one\n");
    EXPECT_TRUE(QFileInfo(share + QStringLiteral("/keep.txt")).isFile());

    // Other roots by the time of the answer: yes deletes nothing.
    reply = true;
    // The new root is a folder inside the old one, so `share` is still on disk but no longer
    // belongs to what the panel shows. The question is asked and answered with yes, and the file
    // must survive.
    switchTo = areaWithPanes({work + QStringLiteral("/src")});
    handle(WorkspacePanelCommand::deleteItems({shareID}));
    EXPECT_EQ(questions.size(), 2);
    EXPECT_TRUE(QFileInfo(share + QStringLiteral("/keep.txt")).isFile());

    // Yes under the same roots deletes for good.
    switchTo.reset();
    model->updateRoots(areaWithPanes({work}));
    // Setting the roots back does not by itself prove that the children are loaded, so they are
    // read here; the last check needs a list from which `share` can disappear.
    expand({rootID()});
    QStringList notices;
    QObject::connect(KestrovaPanelNotices::of(model.get()), &KestrovaPanelNotices::posted, model.get(),
                     [&notices](const QString& text) { notices.append(text); });
    handle(WorkspacePanelCommand::deleteItems({shareID}));
    EXPECT_EQ(questions.size(), 3);
    EXPECT_EQ(notices, QStringList{QStringLiteral("Deleted \u201C%1/share\u201D permanently").arg(workName)});
    EXPECT_FALSE(QFileInfo::exists(share));
    EXPECT_FALSE(childNames(rootID()).contains(QStringLiteral("share")));
}

TEST_F(PanelFilesIntegrationTest, OddNamesGoToTheTrashOrAreAskedAboutNeverLost)
{
    const QString quoted = QStringLiteral("it's a \"file\"\nwith  spaces.txt");
    writeFile(work + QLatin1Char('/') + quoted, "odd\n");
    // A name that is not UTF-8: the trash cannot take it, but a permanent delete can.
    const QByteArray raw = QFile::encodeName(work) + "/caf\xe9.txt";
    // Created with the raw bytes and the system call, so no conversion to a `QString` and back can
    // alter the byte that is not valid UTF-8.
    const int fd = ::open(raw.constData(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    expand({rootID()});
    WorkspacePanelItemIDSet both;
    // The ids are taken from the rows the tree really shows, so the test does not depend on how an
    // undecodable byte is written inside an id.
    for (const WorkspacePanelItem& child : tree().rootItems.first().children) {
        if (child.name.startsWith(QStringLiteral("caf")) || child.name == quoted) {
            both.insert(child.id);
        }
    }
    ASSERT_EQ(both.size(), 2u);
    QList<QStringList> questions;
    model->setPermanentDeleteConfirmation([&](QStringList names) -> QCoro::Task<bool> {
        questions.append(names);
        // The question is appended before this is evaluated: at the first one the size is 1 and
        // the answer no, at the second it is 2 and the answer yes.
        return [](bool yes) -> QCoro::Task<bool> { co_return yes; }(questions.size() > 1);
    });

    handle(WorkspacePanelCommand::deleteItems(both));
    EXPECT_EQ(readFile(root + QStringLiteral("/data/Trash/files/") + quoted), "odd\n");
    ASSERT_EQ(questions.size(), 1);
    ASSERT_EQ(questions[0].size(), 1);
    EXPECT_TRUE(questions[0][0].contains(QStringLiteral("caf"))) << questions[0][0].toStdString();
    struct stat info {};
    EXPECT_EQ(::lstat(raw.constData(), &info), 0) << "no keeps it";

    // The set still holds the id of the quoted file, which is in the trash by now. It has to be
    // passed over, leaving the undecodable name as the one item to ask about.
    handle(WorkspacePanelCommand::deleteItems(both));
    EXPECT_NE(::lstat(raw.constData(), &info), 0) << "yes deletes it";
    EXPECT_EQ(childNames(rootID()), (QStringList{QStringLiteral("src"), QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
}

TEST_F(PanelFilesIntegrationTest, RenameAndMoveNeverReplaceAndLeaveTheExpandedRootShowingItsItems)
{
    expand({rootID(), item(QStringLiteral("src")), item(QStringLiteral("src/lib"))});
    const QStringList rootNames{QStringLiteral("src"), QStringLiteral("a.txt"), QStringLiteral("b.txt")};

    // Kept as the reference for the refused commands further down too: neither a rename that works
    // nor a command that fails may close a folder.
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
    // Written after the commands were built, which is fine because they hold ids and look at the
    // disk when they are handled. Without this file the last case would be a valid move and
    // `a.txt` would leave the root.
    writeFile(work + QStringLiteral("/src/lib/a.txt"), "another a\n");
    for (const Case& c : refused) {
        expand({item(QStringLiteral("src"))});
        const QMap<QString, QByteArray> before = checksums(root);
        handle(c.command);
        // The files have different contents, so the checksums would reveal one file overwritten by
        // another even where the list of names stayed the same.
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
    // Ids contain the path, so a rename gives the folder and everything below it new ids. The
    // expanded set has to be rewritten for `code` and for `code/lib`; rewriting the folder's own
    // id alone would close `lib`.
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
        // Cleaning both paths drops a trailing slash, so folders and files compare the same way
        // whichever form of URL the model passes.
        told.append({QDir::cleanPath(from.toLocalFile()), QDir::cleanPath(to.toLocalFile())});
    };
    const auto path = [&](const QString& relative) { return QDir::cleanPath(work + QLatin1Char('/') + relative); };

    // `b.txt` exists, so this is refused. No folder has been expanded in this test, so the
    // commands have to work for items whose rows the tree has not loaded.
    handle(WorkspacePanelCommand::renameItem(item(QStringLiteral("a.txt")), QStringLiteral("b.txt")));
    EXPECT_TRUE(told.isEmpty()) << "a refused rename moved nothing";

    handle(WorkspacePanelCommand::renameItem(item(QStringLiteral("src/lib")), QStringLiteral("library")));
    handle(WorkspacePanelCommand::moveItems({item(QStringLiteral("a.txt")), item(QStringLiteral("b.txt"))},
                                            item(QStringLiteral("src/library"))));
    using Move = std::pair<QString, QString>;
    // A renamed folder is told once, as the folder itself, without an entry for `deep.txt` inside
    // it; a listener has to apply the change to paths below it. Moving two items gives two
    // entries, in the order they were passed.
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
        // An empty value means that nothing may be sent at all, which covers ids and paths that
        // cannot be resolved as well as plain selection.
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
        {"a search result: at its line", WorkspacePanelCommand::openSearchResult(rootID().rawValue + QStringLiteral("::src/lib/deep.txt:1")), KestrovaCommand::openWorkspaceLocation(QUrl::fromLocalFile(work + QStringLiteral("/src/lib/deep.txt")), EditorRange(1, 1, 1, 1))},
        {"a malformed search result", WorkspacePanelCommand::openSearchResult(QStringLiteral("src/main.c:1")), std::nullopt},
    };
    for (const Case& c : cases) {
        sent.clear();
        handle(c.command);
        EXPECT_EQ(sent, c.expected ? QList<KestrovaCommand>{*c.expected} : QList<KestrovaCommand>{}) << c.name;
    }

    // With the query known, a search result opens with its match selected: line, column and length.
    writeFile(work + QStringLiteral("/b.txt"), "beta two\n  the Beta line\n");
    SearchPanelState searching = model->searchStore()->state();
    searching.query = WorkspacePanelSearchQuery{QStringLiteral("beta"), false};
    model->searchStore()->replaceState(searching);
    sent.clear();
    handle(WorkspacePanelCommand::openSearchResult(rootID().rawValue + QStringLiteral("::b.txt:2")));
    EXPECT_EQ(sent, QList<KestrovaCommand>{KestrovaCommand::openWorkspaceLocation(
                        QUrl::fromLocalFile(work + QStringLiteral("/b.txt")), EditorRange(2, 7, 2, 11))});

    QClipboard* clipboard = QGuiApplication::clipboard();
    handle(WorkspacePanelCommand::copyPath(rootID()));
    EXPECT_EQ(clipboard->text(), work);
    handle(WorkspacePanelCommand::copyPath(item(QStringLiteral("src/lib/deep.txt"))));
    EXPECT_EQ(clipboard->text(), work + QStringLiteral("/src/lib/deep.txt"));
    // An id of no root must leave the clipboard alone, so the text of the previous copy is still
    // expected afterwards.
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
            // An empty list means that the search has not reported yet. If it has, it is over, so
            // a repeated attempt starts with no earlier search left that could add an entry to the
            // list.
            if (searches.isEmpty()) {
                next();
                return true;
            }
        }
        return false;
    };
    // Tells three outcomes apart: no value if the search has not reported, false if its results
    // were dropped, true if they were written.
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
    // The previous search left a selected result, so this also checks that the old selection is
    // cleared and does not point at a result that is gone.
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
    // The delay of an hour keeps the store from starting a search of its own during the test, so
    // the one search that reports is the one started by hand below.
    store->updateQuery(QStringLiteral("alph"), 1h);
    model->search({QStringLiteral("alph"), false});
    store->updateQuery(QStringLiteral("alpha"), 1h); // typed on before the results came
    ASSERT_TRUE(waitUntil([&] { return searches.size() == 1; }, 10s));
    EXPECT_EQ(store->state().query.text, QStringLiteral("alpha"));
    // The result belongs to `alph`, which also matches the line `alpha`. It is shown although the
    // query text has moved on, and the search for the newer text must stay pending, otherwise the
    // list would keep answering the old query.
    ASSERT_EQ(store->state().results.size(), 1);
    EXPECT_TRUE(store->isSearchPending());
}

// MARK: following changes made elsewhere

TEST_F(PanelFilesIntegrationTest, FoldersChangedByAnotherProcessAreReadAgainKeepingTheTree)
{
    expand({rootID(), item(QStringLiteral("src")), item(QStringLiteral("src/lib"))});
    model->fileTreeStore()->select(item(QStringLiteral("src/main.c")));
    // An unfinished inline edit with a typed name is the state most easily lost when a folder is
    // read again, so it is set up inside `src`, one of the folders about to change.
    model->fileTreeStore()->beginCreateFile(item(QStringLiteral("src")));
    model->fileTreeStore()->updateDraftName(QStringLiteral("half-typed"));
    const WorkspacePanelItemIDSet expanded = tree().expandedIDs;
    const auto draft = tree().inlineEdit;
    ASSERT_TRUE(draft);
    // The three are `work`, `src` and `src/lib`. Changing the disk before they are watched could
    // let the change slip by unseen, and the wait below would run out.
    ASSERT_TRUE(waitUntil([&] { return model->folderWatcher().watchedFolders().size() == 3; }, 5s));

    QProcess shell;
    shell.setWorkingDirectory(work);
    // One command changes all three open folders: `src` gains a file, the root gains a folder and
    // `src/lib` loses its only file. The reports may arrive separately, so the wait below asks for
    // the three results together.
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
    // Reading the folder and setting its watch are separate steps, so the file is written only
    // once the watch is there.
    ASSERT_TRUE(waitUntil([&] { return model->folderWatcher().watchedFolders().contains(work + QStringLiteral("/tools")); }, 5s));
    writeFile(work + QStringLiteral("/tools/live.py"), "print()\n");
    EXPECT_TRUE(waitUntil([&] { return childNames(item(QStringLiteral("tools"))) == QStringList{QStringLiteral("live.py")}; }, 10s));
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
    // The second argument is the bound on watches; with 1 the second folder in the list is already
    // past it.
    KestrovaFolderWatcher watcher(nullptr, 1, 50ms, 100ms);
    QStringList reported;
    QObject::connect(&watcher, &KestrovaFolderWatcher::foldersChanged,
                     [&](const QStringList& paths) { reported += paths; });
    // The flag says whether the folder is shown. `a` takes the single watch, `b` is past the bound
    // but shown and gets polled, and `c` is neither watched nor polled because nobody sees it.
    watcher.setFolders({{a, true}, {b, true}, {c, false}});
    EXPECT_EQ(watcher.watchedFolders(), QStringList{a});
    EXPECT_EQ(watcher.polledFolders(), QStringList{b});

    // Modification dates are compared: give the clock a tick so the change is visible.
    QThread::msleep(20);
    writeFile(a + QStringLiteral("/x"), "");
    writeFile(b + QStringLiteral("/x"), "");
    writeFile(c + QStringLiteral("/x"), "");
    ASSERT_TRUE(waitUntil([&] { return reported.contains(a) && reported.contains(b); }, 5s));
    // By now `a` and `b` have been reported; the extra time lets several more polling rounds pass
    // in which a wrongly polled `c` would appear.
    processEvents(300ms);
    EXPECT_FALSE(reported.contains(c));

    // A watched folder that goes away and comes back is watched again.
    reported.clear();
    watcher.setFolders({});
    EXPECT_TRUE(watcher.watchedFolders().isEmpty());
    EXPECT_TRUE(watcher.polledFolders().isEmpty());
    // The folder made next has the same path but is a new one on disk, so a watch kept for the old
    // folder would not see `y` being written.
    ASSERT_TRUE(QDir(a).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(a));
    watcher.setFolders({{a, true}});
    writeFile(a + QStringLiteral("/y"), "");
    EXPECT_TRUE(waitUntil([&] { return reported.contains(a); }, 5s));
}

TEST(KestrovaFolderWatcherTest, WithASlowRoundFoldersPastTheBoundThatAreNotShownArePolledToo)
{
    QTemporaryDir dir;
    const QString a = dir.path() + QStringLiteral("/a");
    const QString b = dir.path() + QStringLiteral("/b");
    const QString c = dir.path() + QStringLiteral("/c");
    for (const QString& folder : {a, b, c}) {
        ASSERT_TRUE(QDir().mkpath(folder));
    }
    KestrovaFolderWatcher watcher(nullptr, 1, 50ms, 100ms);
    watcher.setSlowPollInterval(200ms);
    QStringList reported;
    QObject::connect(&watcher, &KestrovaFolderWatcher::foldersChanged,
                     [&](const QStringList& paths) { reported += paths; });
    // Here `a` is not shown and still gets the watch: watches are handed out in list order, and
    // the flag matters only past the bound. There it decides the round, the normal one for `b` and
    // the slow one for `c`.
    watcher.setFolders({{a, false}, {b, true}, {c, false}});
    EXPECT_EQ(watcher.watchedFolders(), QStringList{a});
    EXPECT_EQ(watcher.polledFolders(), QStringList{b});
    EXPECT_EQ(watcher.slowPolledFolders(), QStringList{c});

    QThread::msleep(20);
    writeFile(c + QStringLiteral("/x"), "");
    EXPECT_TRUE(waitUntil([&] { return reported.contains(c); }, 5s));

    // A change made while a folder moves from one round to the other is still seen: it keeps the
    // date it was last seen with.
    reported.clear();
    QThread::msleep(20);
    writeFile(c + QStringLiteral("/y"), "");
    // `a` stays first and keeps the watch, so `c` is past the bound again but now shown, which
    // moves it from the slow round to the normal one. `y` was written just before; recording the
    // folder's present date as the starting point here would hide that change.
    watcher.setFolders({{a, false}, {c, true}});
    EXPECT_EQ(watcher.polledFolders(), QStringList{c});
    EXPECT_TRUE(watcher.slowPolledFolders().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return reported.contains(c); }, 5s));

    // A larger bound watches them; without the slow round the folders not shown are left alone.
    watcher.setMaxWatches(3);
    watcher.setFolders({{a, false}, {b, false}, {c, false}});
    EXPECT_EQ(watcher.watchedFolders(), (QStringList{a, b, c}));
    EXPECT_TRUE(watcher.polledFolders().isEmpty());
    EXPECT_TRUE(watcher.slowPolledFolders().isEmpty());
    // A bound of 0 means no watches at all, not an unlimited number. With the slow round switched
    // off as well, only the shown `b` is still followed, by polling.
    watcher.setMaxWatches(0);
    watcher.setSlowPollInterval(std::nullopt);
    watcher.setFolders({{a, false}, {b, true}, {c, false}});
    EXPECT_TRUE(watcher.watchedFolders().isEmpty());
    EXPECT_EQ(watcher.polledFolders(), QStringList{b});
    EXPECT_TRUE(watcher.slowPolledFolders().isEmpty());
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
    // A disk's trash is named by user id, either `.Trash-` with the id or a folder of that id
    // inside `.Trash`. The fifth path adds a digit, so for user 1000 it is `.Trash-10000`, someone
    // else's trash, which a prefix comparison would accept. `..` has to be resolved first:
    // `Trash/files/../../a.txt` is a file beside the trash. A folder merely called `files` does
    // not count.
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

TEST_F(PanelFilesIntegrationTest, AFolderWhoseNameIsNotUtf8IsFollowedAndItsPathsKeepTheirBytes)
{
    // "odd\xff" beside "odd\uFFFD", the name a lossy conversion would make of it.
    const QByteArray workBytes = QFile::encodeName(work);
    const QByteArray oddBytes = workBytes + "/odd\xff";
    ASSERT_EQ(::mkdir(oddBytes.constData(), 0755), 0);
    ASSERT_TRUE(QDir().mkpath(work + QStringLiteral("/odd\uFFFD")));
    // The decoded name has to keep the odd byte distinguishable from U+FFFD; otherwise both
    // folders would get the same id and one would stand in for the other.
    const QString oddName = fileNameEncoding::decode(QByteArrayView("odd\xff"));
    handle(WorkspacePanelCommand::loadChildren(rootID()));
    const WorkspacePanelItemID odd = item(oddName);
    expand({rootID(), odd});
    ASSERT_TRUE(waitUntil([&] { return model->folderWatcher().watchedFolders().contains(fileNameEncoding::decode(oddBytes)); }, 5s));

    // Another process makes a file in it, with a newline and a leading dash in the name.
    QProcess shell;
    // The script gets `sh` as `$0` and `work` as `$1`, so the path needs no quoting inside it.
    // `\377` is octal for the byte 0xFF. The doubled backslash reaches `printf` as an escape,
    // while the single one puts a real newline into the file name. In `xx needle` the match starts
    // at column 4 and is 6 long, as the last check expects.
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
    // The URL can carry arbitrary bytes by percent-encoding them, so the receiver can open the
    // exact file. The text form is for reading: it shows the byte and the newline as escapes and
    // is not a usable path for this name.
    EXPECT_EQ(LocalFilePath::fromFileURL(clipboard->mimeData()->urls()[0])->bytes(), fileBytes);
    EXPECT_EQ(clipboard->text(), work + QStringLiteral("/odd\\xFF/-new\\nline.txt"));

    // A search result in it opens at its match, read from that file (not from "odd\uFFFD").
    EXPECT_EQ(KestrovaWorkspacePanelModel::searchMatch(fileNameEncoding::decode(fileBytes), 1,
                                                       WorkspacePanelSearchQuery{QStringLiteral("needle"), false}),
              (KestrovaWorkspacePanelModel::SearchMatch{4, 6}));
}
