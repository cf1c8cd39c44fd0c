#include "KestrovaWorkspacePanelModelFixture.h"

#include "GitInfrastructure/LocalGitWorkspaceService.h"

#include <QElapsedTimer>

// A root holding a repository and more plain folders than the layout watches take: the repository
// is watched completely (its monitor reads nothing while it stays the same), so the root's layout is
// read by a timer of the model's own, only while the window is active, and a repository made in one
// of the plain folders is still found without a refresh.
TEST_F(PanelModelFixture, ARootWithTooManyFoldersToWatchIsReadPeriodicallyOnlyWhileActive)
{
    const QString holder = work + QStringLiteral("/holder");
    const QString alpha = holder + QStringLiteral("/alpha");
    ASSERT_TRUE(QDir().mkpath(alpha));
    git(alpha, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
    git(alpha, {QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Panel Test")});
    git(alpha, {QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("panel@test.invalid")});
    git(alpha, {QStringLiteral("config"), QStringLiteral("commit.gpgsign"), QStringLiteral("false")});
    writeFile(alpha + QStringLiteral("/a.txt"), "a\n");
    git(alpha, {QStringLiteral("add"), QStringLiteral("-A")});
    git(alpha, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("start")});
    // More than the layout watches hold.
    for (int folder = 0; folder < 2100; ++folder) {
        ASSERT_TRUE(QDir().mkpath(holder + QStringLiteral("/plain%1").arg(folder)));
    }
    showRoots({holder});
    ASSERT_EQ(model->monitoredRepositories(), QStringList{alpha});
    EXPECT_TRUE(model->layoutWatchedFolders().isEmpty());

    // Active: the layout is read again and again, though the repository's monitor stays quiet.
    const quint64 listed = LocalGitWorkspaceService::folderListings();
    EXPECT_TRUE(waitUntil([&] { return LocalGitWorkspaceService::folderListings() >= listed + 2; }, 20s));

    // In the background: what had started ends, then no more reads (active, one came every second).
    model->setWindowActive(false);
    quint64 seen = LocalGitWorkspaceService::folderListings();
    QElapsedTimer quiet;
    quiet.start();
    EXPECT_TRUE(waitUntil(
        [&] {
            if (LocalGitWorkspaceService::folderListings() != seen) {
                seen = LocalGitWorkspaceService::folderListings();
                quiet.restart();
            }
            return quiet.elapsed() >= 3000;
        },
        30s))
        << "the layout is still read in the background";

    model->setWindowActive(true);
    git(holder + QStringLiteral("/plain1500"), {QStringLiteral("init"), QStringLiteral("-q")});
    EXPECT_TRUE(waitUntil([&] { return model->gitServices().size() == 2; }, 20s));
    EXPECT_TRUE(model->monitoredRepositories().contains(holder + QStringLiteral("/plain1500")));
}
