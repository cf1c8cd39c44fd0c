#include "KestrovaWorkspacePanelModelFixture.h"

#include "FileSystemDomain/FileNameEncoding.h"

#include <QMimeData>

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
    EXPECT_EQ(KestrovaWorkspacePanelModel::searchMatch(fileNameEncoding::decode(fileBytes), 1,
                                                       WorkspacePanelSearchQuery{QStringLiteral("needle"), false}),
              (KestrovaWorkspacePanelModel::SearchMatch{4, 6}));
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
    watcher.setMaxWatches(0);
    watcher.setSlowPollInterval(std::nullopt);
    watcher.setFolders({{a, false}, {b, true}, {c, false}});
    EXPECT_TRUE(watcher.watchedFolders().isEmpty());
    EXPECT_EQ(watcher.polledFolders(), QStringList{b});
    EXPECT_TRUE(watcher.slowPolledFolders().isEmpty());
}
