/*
 * Drives a workspace panel model against real folders on disk and checks both what is on disk and
 * what the tree then shows. A test typically opens folders with expand, sends a command through
 * handle, then compares childNames, the expanded and selected ids, file contents or checksums.
 * Changes that reach the model through its folder watching or a background listing are not there
 * when the call returns, so those tests spin the event loop with waitUntil until the expected
 * state appears. The tests share the fixture's model, its work folder and the list of commands
 * sent to the application, and many steps build on the files left by the step before. One test
 * stands apart and checks only how paths are recognised as lying in the trash.
 */
#include "Kestrova/KestrovaPanelNotices.h"
#include "KestrovaWorkspacePanelModelFixture.h"
#include "WorkspacePanelDomain/WorkspacePanelTreeService.h"

#include <QTimer>

#include <functional>
#include <optional>

// MARK: files

TEST_F(PanelFilesIntegrationTest, ACreatedFileSortsIntoItsLoadedFolderAndIsSelected)
{
    expand({rootID()});
    // Pins the starting layout, so that the later lists differ only by what the commands made.
    // Folders come before files, and each group is sorted by name.
    ASSERT_EQ(childNames(rootID()), (QStringList{QStringLiteral("src"), QStringLiteral("a.txt"), QStringLiteral("b.txt")}));

    handle(WorkspacePanelCommand::createFile(rootID(), QStringLiteral("ab.txt")));
    EXPECT_TRUE(QFileInfo(work + QStringLiteral("/ab.txt")).isFile());
    // The new file lands between its neighbours instead of at the end: a.txt, ab.txt, b.txt. A
    // plain append to the loaded folder would fail here.
    EXPECT_EQ(childNames(rootID()),
              (QStringList{QStringLiteral("src"), QStringLiteral("a.txt"), QStringLiteral("ab.txt"), QStringLiteral("b.txt")}));
    EXPECT_EQ(tree().selection.selectedIDs, WorkspacePanelItemIDSet{item(QStringLiteral("ab.txt"))});
    EXPECT_TRUE(model->isGitRefreshPending());

    handle(WorkspacePanelCommand::createFolder(rootID(), QStringLiteral("docs")));
    EXPECT_TRUE(QFileInfo(work + QStringLiteral("/docs")).isDir());
    // Only the first two names matter: docs sorts before src within the folders, and both stay
    // ahead of the files.
    EXPECT_EQ(childNames(rootID()).mid(0, 2), (QStringList{QStringLiteral("docs"), QStringLiteral("src")}));
}

// Other folders (another area's) and back: the tree opens the folders that were open, down to the
// deepest, instead of showing the roots collapsed.
TEST_F(PanelFilesIntegrationTest, FoldersOpenInATreeAreOpenAgainWhenItsRootsComeBack)
{
    expand({rootID(), item(QStringLiteral("src")), item(QStringLiteral("src/lib"))});
    const WorkspacePanelItemIDSet open = tree().expandedIDs;
    // The three ids are the root, src and src/lib. Were one missing here, the comparison at the
    // end could pass without proving that the deepest folder reopens.
    ASSERT_EQ(open.size(), 3u);
    ASSERT_EQ(childNames(item(QStringLiteral("src/lib"))), QStringList{QStringLiteral("deep.txt")});

    const QString other = root + QStringLiteral("/other");
    writeFile(other + QStringLiteral("/x.txt"), "x\n");
    showRoots({other});
    // While the other root is shown, the expanded set may be empty or hold that root, but it must
    // not still be the old set. Otherwise the final comparison would hold without anything having
    // been restored.
    EXPECT_TRUE(tree().expandedIDs.empty() || tree().expandedIDs != open);

    showRoots({work});
    // The deepest folder's child is the thing to wait for: it can show only once the root, src and
    // lib have all been read again. The expanded ids are compared after that.
    ASSERT_TRUE(waitUntil([&] { return childNames(item(QStringLiteral("src/lib"))) == QStringList{QStringLiteral("deep.txt")}; }));
    EXPECT_EQ(tree().expandedIDs, open);
}

// An ignore file written in place changes no folder entry, and one renamed into place changes only
// the root: either way every loaded folder is read again with the new rules, what is open stays open.
TEST_F(PanelFilesIntegrationTest, AnEditedIgnoreFileRefreshesTheTreeAtOnce)
{
    const WorkspacePanelItemID src = item(QStringLiteral("src"));
    expand({rootID(), src});
    // Both src and the root must be loaded before the rules change, because each later step looks
    // at one of them to see that the new rules reached it.
    ASSERT_EQ(childNames(src), (QStringList{QStringLiteral("lib"), QStringLiteral("main.c")}));
    writeFile(work + QStringLiteral("/.gitignore"), "*.txt\n");
    // The rule *.txt takes a.txt and b.txt out of the root and leaves src. This first write
    // creates the ignore file, so it also adds an entry to the folder.
    ASSERT_TRUE(waitUntil([&] { return childNames(rootID()) == QStringList{QStringLiteral("src")}; }, 5s));

    // Written in place, the file keeps its inode: only its own watch sees it.
    QFile ignore(work + QStringLiteral("/.gitignore"));
    ASSERT_TRUE(ignore.open(QIODevice::Append));
    // Appending keeps the first rule and adds a second: main.c disappears from src and only lib is
    // left.
    ignore.write("*.c\n");
    ignore.close();
    ASSERT_TRUE(waitUntil([&] { return childNames(src) == QStringList{QStringLiteral("lib")}; }, 5s));
    EXPECT_TRUE(tree().expandedIDs.contains(src));

    writeFile(work + QStringLiteral("/.next"), "lib/\n");
    // The C function is used because it replaces an existing target in one step, whereas
    // QFile::rename refuses when the target exists. The path now leads to another inode, so a
    // watch on the old file alone would not be enough.
    ASSERT_EQ(::rename(QFile::encodeName(work + QStringLiteral("/.next")).constData(),
                       QFile::encodeName(work + QStringLiteral("/.gitignore")).constData()),
              0);
    // The new file holds only lib/, so the two earlier rules are gone: main.c is back in src, lib
    // is hidden, and the text files are back in the root.
    ASSERT_TRUE(waitUntil([&] { return childNames(src) == QStringList{QStringLiteral("main.c")}; }, 5s));
    EXPECT_EQ(childNames(rootID()),
              (QStringList{QStringLiteral("src"), QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
}

// An ignore file too large to read hides nothing, and the panel says why, once; made small again, its
// rules count at once.
TEST_F(PanelFilesIntegrationTest, AnIgnoreFileTooLargeToReadHidesNothingAndIsSaid)
{
    QStringList notices;
    QObject::connect(KestrovaPanelNotices::of(model.get()), &KestrovaPanelNotices::posted, model.get(),
                     [&](const QString& text) { notices.append(text); });
    expand({rootID()});
    QByteArray rules = "*.txt\n";
    // Adds distinct patterns until the text passes 2 MiB, well over the 1 MiB named in the notice.
    // The first rule, *.txt, is the telling one: if any part of the file were applied, a.txt and
    // b.txt would vanish from the root.
    while (rules.size() <= 2 * 1024 * 1024) {
        rules += "pattern" + QByteArray::number(rules.size()) + ".tmp\n";
    }
    const QString ignore = work + QStringLiteral("/.gitignore");
    writeFile(ignore, rules);
    // The expected notice carries the full path and the exact byte count, so it has to be built
    // from the generated text after the loop has ended.
    const QString said = QStringLiteral("Ignore rules not applied: ") + ignore + QStringLiteral(" is larger than 1 MiB (")
        + QString::number(rules.size()) + QStringLiteral(" bytes)");
    ASSERT_TRUE(waitUntil([&] { return notices.contains(said); }, 30s)) << notices.join(u'\n').toStdString();
    EXPECT_EQ(childNames(rootID()), (QStringList{QStringLiteral("src"), QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
    // Half a second more of event handling gives a repeated notice time to arrive; counting
    // straight after the first one would prove little.
    processEvents(500ms);
    EXPECT_EQ(notices.count(said), 1);

    // The same path now holds a small file with the same first rule, and this time the text files
    // do vanish. That shows the earlier refusal is not remembered against the file.
    writeFile(ignore, "*.txt\n");
    EXPECT_TRUE(waitUntil([&] { return childNames(rootID()) == QStringList{QStringLiteral("src")}; }, 30s));
}

// Tries each bad name as a folder and as a file in the root, and as a folder in src. After each
// round it compares the disk and the whole tree state with what they were before the loop.
TEST_F(PanelFilesIntegrationTest, NamesTheFileSystemRefusesChangeNothing)
{
    expand({rootID()});
    // A successful creation first leaves x.txt selected, so a refused command that cleared or
    // moved the selection would show up in the state comparison below.
    handle(WorkspacePanelCommand::createFile(rootID(), QStringLiteral("x.txt")));
    // The checksums are taken over root rather than only the work folder, so that something made
    // one level up by a name such as \"..\" would be noticed too.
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

// Deletes a file and a whole folder together, follows them into the trash under the fixture's data
// folder, then sends ids that must have no effect. The confirmation callback is installed only for
// that second part, where being called at all counts as a failure.
TEST_F(PanelFilesIntegrationTest, DeletedItemsGoToTheTrashAndRootsAreNeverDeleted)
{
    // The process's own folder must stay clean whatever the trash does.
    const QString cwd = root + QStringLiteral("/cwd");
    ASSERT_TRUE(QDir().mkpath(cwd));
    ASSERT_TRUE(QDir::setCurrent(cwd));
    expand({rootID()});
    QStringList notices;
    QObject::connect(KestrovaPanelNotices::of(model.get()), &KestrovaPanelNotices::posted, model.get(),
                     [&notices](const QString& text) { notices.append(text); });
    const QString workName = QFileInfo(work).fileName();

    handle(WorkspacePanelCommand::deleteItems({item(QStringLiteral("a.txt")), item(QStringLiteral("src"))}));
    // The user is told what went, by name.
    EXPECT_EQ(notices, QStringList{QStringLiteral("Moved 2 items to the Trash: %1/a.txt, %1/src").arg(workName)});
    // Emptied so that the check after the ineffective command sees only what that command posted.
    notices.clear();
    const QString trash = root + QStringLiteral("/data/Trash");
    EXPECT_FALSE(QFileInfo::exists(work + QStringLiteral("/a.txt")));
    EXPECT_FALSE(QFileInfo::exists(work + QStringLiteral("/src")));
    EXPECT_EQ(readFile(trash + QStringLiteral("/files/a.txt")), "alpha one\n");
    // The folder goes to the trash with its nested content, not as an empty shell.
    EXPECT_EQ(readFile(trash + QStringLiteral("/files/src/lib/deep.txt")), "deep alpha\n");
    EXPECT_TRUE(QFileInfo(trash + QStringLiteral("/info/a.txt.trashinfo")).isFile());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(trash).constData(), &info), 0);
    // The mask drops the file type bits and keeps the permissions: 0700 means that only the owner
    // can list or enter the trash.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // Hidden entries are included in the check, since a trash folder made by mistake under a
    // relative path could have a name starting with a dot.
    EXPECT_TRUE(QDir(cwd).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    EXPECT_EQ(childNames(rootID()), QStringList{QStringLiteral("b.txt")});
    EXPECT_TRUE(model->isGitRefreshPending());

    // A root, an id of no root, a draft row and an item that is already gone: nothing at all.
    const QMap<QString, QByteArray> before = checksums(root);
    bool asked = false;
    // The inner lambda is the coroutine and takes its answer as a parameter, which is copied into
    // the coroutine's frame. A capture would live in the temporary lambda object instead, and that
    // is gone once the full expression ends. The outer lambda is a plain function, so its body
    // runs as soon as it is called.
    model->setPermanentDeleteConfirmation([&](QStringList) -> QCoro::Task<bool> {
        asked = true;
        return [](bool yes) -> QCoro::Task<bool> { co_return yes; }(true);
    });
    handle(WorkspacePanelCommand::deleteItems({rootID(), WorkspacePanelItemID{QStringLiteral("root-0/b.txt")},
                                               item(QStringLiteral(".__draft-file")), item(QStringLiteral("a.txt"))}));
    EXPECT_EQ(checksums(root), before);
    EXPECT_FALSE(asked);
    EXPECT_TRUE(notices.isEmpty()) << "nothing went, nothing is told";
    handle(WorkspacePanelCommand::deleteItems({item(QStringLiteral("b.txt"))}));
    // A single item is told in another wording than several: its name stands in quotation marks
    // and there is no count.
    EXPECT_EQ(notices, QStringList{QStringLiteral("Moved \u201C%1/b.txt\u201D to the Trash").arg(workName)});
}

// Puts the trash inside the folder to be deleted, so that moving it there must fail, then goes
// through the answers one by one: nobody to ask, no, yes after the roots have changed, and yes
// under the same roots. Only the last may remove the folder.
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
        // Changing the roots inside the callback places the change exactly between the question
        // and its answer, the moment at which the ids of the pending deletion can go stale.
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
        // A second model on the same bus never gets a confirmation callback, so the refused item
        // has to stay. It is a separate object because the fixture's model already has one.
        KestrovaWorkspacePanelModel silent(bus);
        silent.updateRoots(areaWithPanes({work}));
        runTask(silent.handle(WorkspacePanelCommand::deleteItems({shareID})));
        EXPECT_TRUE(QFileInfo(share + QStringLiteral("/keep.txt")).isFile());
    }

    // One question for the refused item only; no keeps it.
    handle(WorkspacePanelCommand::deleteItems({item(QStringLiteral("a.txt")), shareID}));
    // Two items were sent but a single name is asked about: a.txt went to the trash without a
    // question, and share is named with its root's folder in front.
    EXPECT_EQ(questions, QList<QStringList>{{workName + QStringLiteral("/share")}});
    // The data home is share itself, so the trash that received a.txt lies within the folder that
    // is still there.
    EXPECT_EQ(readFile(share + QStringLiteral("/Trash/files/a.txt")), "alpha one\n");
    EXPECT_TRUE(QFileInfo(share + QStringLiteral("/keep.txt")).isFile());

    // Other roots by the time of the answer: yes deletes nothing.
    reply = true;
    switchTo = areaWithPanes({work + QStringLiteral("/src")});
    handle(WorkspacePanelCommand::deleteItems({shareID}));
    // The question was asked again and answered yes, yet the file remains: the answer counts only
    // for the roots under which it was asked.
    EXPECT_EQ(questions.size(), 2);
    EXPECT_TRUE(QFileInfo(share + QStringLiteral("/keep.txt")).isFile());

    // Yes under the same roots deletes for good.
    switchTo.reset();
    // The callback left the model on another root. The work folder must be shown again, and its
    // root opened, before share can be deleted and its absence from the tree checked.
    model->updateRoots(areaWithPanes({work}));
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

// Deletes two awkward names at once: one with quotes, a line break and double spaces, which the
// trash accepts, and one with bytes that are not valid UTF-8, which it does not. The same set of
// ids is sent twice, answered first with no and then with yes.
TEST_F(PanelFilesIntegrationTest, OddNamesGoToTheTrashOrAreAskedAboutNeverLost)
{
    const QString quoted = QStringLiteral("it's a \"file\"\nwith  spaces.txt");
    writeFile(work + QLatin1Char('/') + quoted, "odd\n");
    // A name that is not UTF-8: the trash cannot take it, but a permanent delete can.
    const QByteArray raw = QFile::encodeName(work) + "/caf\xe9.txt";
    // Opened with the raw bytes, since the name must reach the file system exactly as written: the
    // byte 0xE9 followed by a dot is not a valid UTF-8 sequence.
    const int fd = ::open(raw.constData(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    expand({rootID()});
    WorkspacePanelItemIDSet both;
    // The ids are taken from the tree instead of being built from a name, because how the invalid
    // byte is shown and stored is the model's affair. Only the readable start, caf, is matched.
    for (const WorkspacePanelItem& child : tree().rootItems.first().children) {
        if (child.name.startsWith(QStringLiteral("caf")) || child.name == quoted) {
            both.insert(child.id);
        }
    }
    ASSERT_EQ(both.size(), 2u);
    QList<QStringList> questions;
    model->setPermanentDeleteConfirmation([&](QStringList names) -> QCoro::Task<bool> {
        questions.append(names);
        // The question is appended before the answer is worked out, so the first one sees a size
        // of 1 and gets no, and the second sees 2 and gets yes.
        return [](bool yes) -> QCoro::Task<bool> { co_return yes; }(questions.size() > 1);
    });

    handle(WorkspacePanelCommand::deleteItems(both));
    EXPECT_EQ(readFile(root + QStringLiteral("/data/Trash/files/") + quoted), "odd\n");
    ASSERT_EQ(questions.size(), 1);
    ASSERT_EQ(questions[0].size(), 1);
    EXPECT_TRUE(questions[0][0].contains(QStringLiteral("caf"))) << questions[0][0].toStdString();
    struct stat info {};
    // lstat gets the raw bytes again, so the result does not depend on turning the name into a
    // QString and back.
    EXPECT_EQ(::lstat(raw.constData(), &info), 0) << "no keeps it";

    // The quoted file is already in the trash, so its id now leads to nothing. Sending it along
    // again must not stop the other item from being deleted.
    handle(WorkspacePanelCommand::deleteItems(both));
    EXPECT_NE(::lstat(raw.constData(), &info), 0) << "yes deletes it";
    EXPECT_EQ(childNames(rootID()), (QStringList{QStringLiteral("src"), QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
}

// Runs a table of paths through the trash check with the data home pointed at a temporary folder.
// The test creates none of the listed trash paths, so the expected answers have to follow from the
// paths themselves.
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
    // The refused paths are near misses. With user id 1000, the folder .Trash-10000 begins like
    // the user's own .Trash-1000 but belongs to another id. Trash/info holds records, not deleted
    // files. Trash/files/../../a.txt starts inside the trash but resolves to a.txt beside it, so a
    // bare prefix comparison would be fooled.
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

// Runs one chain of renames and moves on a tree opened down to src/lib: a rename that works, four
// commands that must be refused, a move of two files, a rename of an open folder, and a move into
// a closed one. Each part relies on the names left by the part before.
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
    // The selection follows the file to its new id; the old id would point at a row that no longer
    // exists.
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
    // Makes the last refused case a real collision: without this file, moving a.txt into src/lib
    // would succeed. It has to be written before the loop starts.
    writeFile(work + QStringLiteral("/src/lib/a.txt"), "another a\n");
    for (const Case& c : refused) {
        expand({item(QStringLiteral("src"))});
        // Taken anew for each case, so a difference is blamed on the command that caused it and
        // not on an earlier one.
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
    // The moved files are sorted in among what src already held, between the folder lib and
    // main.c.
    EXPECT_EQ(childNames(item(QStringLiteral("src"))),
              (QStringList{QStringLiteral("lib"), QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("main.c")}));

    // A folder renamed while open stays open under its new name, and what was open inside it too.
    handle(WorkspacePanelCommand::renameItem(item(QStringLiteral("src")), QStringLiteral("code")));
    // An open folder is remembered by an id that contains its path, so renaming src has to carry
    // over its own entry and that of src/lib below it. Otherwise both would appear closed under
    // the new name.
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

// Collects each pair of old and new places passed to the model's handler. A refused rename must
// report nothing, a renamed folder is reported once as itself, and a move of two files gives two
// reports in the order of the files.
TEST_F(PanelFilesIntegrationTest, EveryRenameAndMoveThatHappenedIsToldWithItsOldAndNewPlace)
{
    QList<std::pair<QString, QString>> told;
    model->itemMovedHandler = [&](const QUrl& from, const QUrl& to) {
        // cleanPath removes a trailing slash, which a URL for a folder may carry, so folders and
        // files can be compared as plain paths.
        told.append({QDir::cleanPath(from.toLocalFile()), QDir::cleanPath(to.toLocalFile())});
    };
    const auto path = [&](const QString& relative) { return QDir::cleanPath(work + QLatin1Char('/') + relative); };

    handle(WorkspacePanelCommand::renameItem(item(QStringLiteral("a.txt")), QStringLiteral("b.txt")));
    EXPECT_TRUE(told.isEmpty()) << "a refused rename moved nothing";

    handle(WorkspacePanelCommand::renameItem(item(QStringLiteral("src/lib")), QStringLiteral("library")));
    // The target exists only because of the rename just before, which is why the expected new
    // places are under library and not lib.
    handle(WorkspacePanelCommand::moveItems({item(QStringLiteral("a.txt")), item(QStringLiteral("b.txt"))},
                                            item(QStringLiteral("src/library"))));
    using Move = std::pair<QString, QString>;
    EXPECT_EQ(told, (QList<Move>{
                        {path(QStringLiteral("src/lib")), path(QStringLiteral("src/library"))},
                        {path(QStringLiteral("a.txt")), path(QStringLiteral("src/library/a.txt"))},
                        {path(QStringLiteral("b.txt")), path(QStringLiteral("src/library/b.txt"))},
                    }));
}

// Puts a file into lib behind the model's back, then has the panel create another in its parent.
// Reading src again must not lose the open state of lib, and the outside file must turn up in lib
// as well.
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
    // Both expected URLs are built once and reused; src serves two terminal cases, since a
    // terminal asked for at a file opens in the folder that holds it.
    const QUrl a = folderURL(work + QStringLiteral("/a.txt"));
    const QUrl src = folderURL(work + QStringLiteral("/src"));
    struct Case {
        const char* name;
        WorkspacePanelCommand command;
        std::optional<KestrovaCommand> expected;
    };
    // No expected value means that the command must send nothing. A search result is named by the
    // root id, two colons, the path under the root and a line number, so the entry without a root
    // part is malformed. With no query known, a valid one opens at column 1 of its line with
    // nothing selected. For a file that is gone, the terminal opens in the folder it would be in.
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
        // The whole list is compared, so an extra command fails the case just as a missing one
        // does.
        EXPECT_EQ(sent, c.expected ? QList<KestrovaCommand>{*c.expected} : QList<KestrovaCommand>{}) << c.name;
    }

    // With the query known, a search result opens with its match selected: line, column and length.
    writeFile(work + QStringLiteral("/b.txt"), "beta two\n  the Beta line\n");
    SearchPanelState searching = model->searchStore()->state();
    // The state is copied, changed in this one field and put back, so the rest of the search panel
    // keeps its values.
    searching.query = WorkspacePanelSearchQuery{QStringLiteral("beta"), false};
    model->searchStore()->replaceState(searching);
    sent.clear();
    handle(WorkspacePanelCommand::openSearchResult(rootID().rawValue + QStringLiteral("::b.txt:2")));
    // The match is counted from column 1 in the second line: two spaces, \"the\" and a space fill
    // columns 1 to 6, Beta takes 7 to 10, and the end, 11, is the column just after it. The query
    // is in lower case, so the match does not depend on case.
    EXPECT_EQ(sent, QList<KestrovaCommand>{KestrovaCommand::openWorkspaceLocation(
                        QUrl::fromLocalFile(work + QStringLiteral("/b.txt")), EditorRange(2, 7, 2, 11))});

    QClipboard* clipboard = QGuiApplication::clipboard();
    handle(WorkspacePanelCommand::copyPath(rootID()));
    EXPECT_EQ(clipboard->text(), work);
    handle(WorkspacePanelCommand::copyPath(item(QStringLiteral("src/lib/deep.txt"))));
    EXPECT_EQ(clipboard->text(), work + QStringLiteral("/src/lib/deep.txt"));
    handle(WorkspacePanelCommand::copyPath({QStringLiteral("root-0/x")}));
    // The id belongs to no root, so the clipboard must keep the path copied just before instead of
    // being emptied.
    EXPECT_EQ(clipboard->text(), work + QStringLiteral("/src/lib/deep.txt"));
}

namespace {

// A folder of `entries` empty files named f000000 upwards: past the size the panel lists on its own
// thread.
void makeFolderOfEmptyFiles(const QString& folder, int entries)
{
    // A failed assertion only leaves this helper, not the test that called it, so callers wrap the
    // call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(QDir().mkpath(folder));
    for (int number = 0; number < entries; ++number) {
        // Padding to six digits makes the order by name equal to the order by number; without it
        // f10 would sort before f2.
        const QByteArray name = QFile::encodeName(folder) + QByteArray("/f") + QByteArray::number(number).rightJustified(6, '0');
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
}

} // namespace

// A folder of a hundred thousand entries takes the interface's thread seconds to read and sort: it is
// listed on a pool while the thread answers (a timer here fires while the listing runs, however the
// folder is opened or read again), and comes in whole, in one step.
TEST_F(PanelFilesIntegrationTest, AHugeFolderIsListedOffTheInterfacesThreadWhichAnswersMeanwhile)
{
    const QString huge = work + QStringLiteral("/huge");
    constexpr int entries = 100'000;
    ASSERT_NO_FATAL_FAILURE(makeFolderOfEmptyFiles(huge, entries));
    expand({rootID()});
    const WorkspacePanelItemID folder = item(QStringLiteral("huge"));
    struct Road {
        const char* name;
        std::function<void()> start;
        qint64 held; // the folder's items once listed
    };
    // The roads run in this order and their counts build on one another: 100000 files at first,
    // 100002 after two more, 100001 once a rule hides f100001, and 100002 again when g is made.
    // Each count differs from the one before, so reaching it shows that the new listing has
    // arrived and not that the old one is still there.
    const std::vector<Road> roads{
        {"the folder opened", [&] { expand({folder}); }, entries},
        {"the folder read again after a change in it",
         [&] {
             for (const char* name : {"/f100000", "/f100001"}) {
                 writeFile(huge + QLatin1String(name), "one more\n");
             }
         },
         entries + 2},
        {"the loaded folders read again under new ignore rules",
         [&] { writeFile(work + QStringLiteral("/.gitignore"), "f100001\n"); }, entries + 1},
        {"a file made in it from the panel", [&] { handle(WorkspacePanelCommand::createFile(folder, QStringLiteral("g"))); },
         entries + 2},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        int ticksWhileListing = 0;
        bool listed = false;
        std::optional<qsizetype> childrenWhenListed;
        const qint64 expected = road.held;
        QTimer timer;
        // An interval of zero makes the timer fire whenever the event loop comes round. If the
        // listing held up this thread, no tick could fall while it was under way.
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (model->isListingFolder(folder)) {
                ++ticksWhileListing;
            }
            const std::optional<WorkspacePanelItem> shown = WorkspacePanelTreeService::findItem(folder, tree().rootItems);
            // The number of children is noted in the same tick in which the full count first
            // appears. Were the folder filled in portions, the count could be there before its
            // rows.
            if (!listed && shown && shown->heldCount == expected) {
                listed = true;
                childrenWhenListed = shown->children.size();
            }
        });
        timer.start();
        road.start();
        ASSERT_TRUE(waitUntil([&] { return listed; }, 60s));
        EXPECT_GE(ticksWhileListing, 3) << "the timer did not fire while the folder was listed";
        // The item counts everything in the folder, but the tree holds rows only up to the limit,
        // here fewer than the expected count on every road but perhaps the first.
        EXPECT_EQ(childrenWhenListed, KestrovaWorkspacePanelModel::kMaxDirectoryItems);
        const QStringList names = childNames(folder);
        EXPECT_EQ(names.value(0), QStringLiteral("f000000"));
    }
}

// A listing still under way when the tree's roots change belongs to roots no longer shown: it is
// dropped, and when the same folders come back, the folder is listed afresh, its first listing shown
// being the new one (with what was made in it meanwhile), never the old.
TEST_F(PanelFilesIntegrationTest, AListingUnderWayWhenTheRootsChangeIsDroppedForAFreshOne)
{
    const QString huge = work + QStringLiteral("/huge");
    constexpr int entries = 100'000;
    ASSERT_NO_FATAL_FAILURE(makeFolderOfEmptyFiles(huge, entries));
    expand({rootID()});
    const WorkspacePanelItemID folder = item(QStringLiteral("huge"));
    expand({folder});
    // The listing must still be running at this point: had it finished already, changing the roots
    // would have nothing to drop.
    ASSERT_TRUE(model->isListingFolder(folder));

    const QString other = root + QStringLiteral("/other");
    writeFile(other + QStringLiteral("/x.txt"), "x\n");
    showRoots({other});
    EXPECT_FALSE(model->isListingFolder(folder));
    // This file tells the two listings apart: the old one can hold at most 100000 entries, while
    // one begun after this line finds 100001.
    writeFile(huge + QStringLiteral("/made-meanwhile"), "");

    std::optional<qint64> firstListingShown;
    QTimer timer;
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const std::optional<WorkspacePanelItem> shown = WorkspacePanelTreeService::findItem(folder, tree().rootItems);
        // Only the first count above zero is kept. An old listing shown for a moment and then
        // replaced would therefore still fail the test, which a look at the final state would
        // miss.
        if (!firstListingShown && shown && shown->heldCount > 0) {
            firstListingShown = shown->heldCount;
        }
    });
    timer.start();
    showRoots({work});
    ASSERT_TRUE(waitUntil([&] { return firstListingShown.has_value(); }, 60s));
    EXPECT_EQ(*firstListingShown, entries + 1) << "the listing of the roots no longer shown was applied";
    // Leaves time for a late result of the dropped listing to come in; the count must still be the
    // fresh one afterwards.
    processEvents(200ms);
    EXPECT_FALSE(model->isListingFolder(folder));
    EXPECT_EQ(WorkspacePanelTreeService::findItem(folder, tree().rootItems)->heldCount, entries + 1);
}

// Has the panel make, rename or move an item in a folder so large that it is listed in the
// background. The new item must not be selected before its row exists, must be selected once the
// listing is in, and must give way if the user picks another row in between.
TEST_F(PanelFilesIntegrationTest, AnItemChosenInAFolderListedOffTheInterfacesThreadIsChosenOnceTheListingIsIn)
{
    const QString huge = work + QStringLiteral("/huge");
    ASSERT_NO_FATAL_FAILURE(makeFolderOfEmptyFiles(huge, 100'000));
    writeFile(work + QStringLiteral("/small/a-moved"), "moved\n");
    expand({rootID()});
    const WorkspacePanelItemID folder = item(QStringLiteral("huge"));
    expand({folder, item(QStringLiteral("small"))});
    // The first listing has to be finished, or the check further down that a listing is running
    // could be met by this one instead of by the command.
    ASSERT_TRUE(waitUntil([&] { return !model->isListingFolder(folder) && !childNames(folder).isEmpty(); }, 60s));
    struct Road {
        const char* name;
        std::function<void()> start;
        QString chosen; // the item chosen, under the root
        bool userChoosesMeanwhile;
    };
    // The new names begin with a- so that they sort ahead of f000000. The tree keeps only a
    // limited number of rows for a folder, and an item sorted past that limit would have no row to
    // select.
    const std::vector<Road> roads{
        {"a file made in it", [&] { handle(WorkspacePanelCommand::createFile(folder, QStringLiteral("a-made"))); },
         QStringLiteral("huge/a-made"), false},
        {"a folder made in it", [&] { handle(WorkspacePanelCommand::createFolder(folder, QStringLiteral("a-folder"))); },
         QStringLiteral("huge/a-folder"), false},
        {"an item in it renamed",
         [&] { handle(WorkspacePanelCommand::renameItem(item(QStringLiteral("huge/f000001")), QStringLiteral("a-renamed"))); },
         QStringLiteral("huge/a-renamed"), false},
        {"an item moved into it",
         [&] { handle(WorkspacePanelCommand::moveItems({item(QStringLiteral("small/a-moved"))}, folder)); },
         QStringLiteral("huge/a-moved"), false},
        {"a file made in it, the user choosing another row meanwhile",
         [&] { handle(WorkspacePanelCommand::createFile(folder, QStringLiteral("a-second"))); }, QStringLiteral("a.txt"), true},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        // Every road starts from b.txt, a row that none of them expects in the end, so a choice
        // left over from the previous road cannot pass for the new one.
        model->fileTreeStore()->select(item(QStringLiteral("b.txt")));
        const WorkspacePanelItemIDSet before = tree().selection.selectedIDs;
        // At every turn of the event loop, the selection names rows in the tree.
        QStringList absentChosen;
        QTimer timer;
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            // Looks up each selected id in the current tree at every tick, which catches a
            // selection that runs ahead of its row even if the listing puts it right a moment
            // later.
            for (const WorkspacePanelItemID& id : tree().selection.selectedIDs) {
                if (!WorkspacePanelTreeService::findItem(id, tree().rootItems)) {
                    absentChosen.append(id.rawValue);
                }
            }
        });
        timer.start();
        road.start();
        // The command has returned but its folder is still being read, which is the gap this test
        // is about. If the listing were already done, the check after it would mean nothing.
        ASSERT_TRUE(model->isListingFolder(folder)) << "the folder was listed here";
        EXPECT_EQ(tree().selection.selectedIDs, before) << "chosen before the listing put it in the tree";
        if (road.userChoosesMeanwhile) {
            // A choice made by the user in this gap replaces the one waiting for the listing:
            // a.txt must still be selected at the end, not a-second.
            model->fileTreeStore()->select(item(QStringLiteral("a.txt")));
        }
        const WorkspacePanelItemID chosen = item(road.chosen);
        ASSERT_TRUE(waitUntil(
            [&] { return !model->isListingFolder(folder) && tree().selection.selectedIDs == WorkspacePanelItemIDSet{chosen}; },
            60s))
            << "the choice was lost: " << (tree().selection.selectedIDs.empty() ? std::string("none")
                                                                                : tree().selection.selectedIDs.begin()->rawValue.toStdString());
        EXPECT_TRUE(WorkspacePanelTreeService::findItem(chosen, tree().rootItems).has_value());
        EXPECT_TRUE(absentChosen.isEmpty()) << absentChosen.join(QLatin1Char(' ')).toStdString();
    }
}
