// A folder holding more than the tree lists: the cut is shown, not hidden.

#include "KestrovaWorkspacePanelModelFixture.h"

#include "WorkspacePanelDomain/WorkspacePanelTreeService.h"

namespace {

class PanelListingLimitIntegrationTest : public PanelModelFixture {
protected:
    // `big` holds 300 folders and 10 files, plus what the tree never lists (hidden and ignored names);
    // `small` holds 3 files.
    void SetUp() override
    {
        PanelModelFixture::SetUp();
        for (int i = 0; i < 300; ++i) {
            ASSERT_TRUE(QDir().mkpath(work + QStringLiteral("/big/dir%1").arg(i, 3, 10, QLatin1Char('0'))));
        }
        for (int i = 0; i < 10; ++i) {
            writeFile(work + QStringLiteral("/big/file%1.txt").arg(i), "x\n");
        }
        writeFile(work + QStringLiteral("/big/.hidden"), "");
        ASSERT_TRUE(QDir().mkpath(work + QStringLiteral("/big/node_modules")));
        for (int i = 0; i < 3; ++i) {
            writeFile(work + QStringLiteral("/small/f%1.txt").arg(i), "");
        }
        showRoots({work});
        for (const WorkspacePanelItemID& folder : {rootID(), item(QStringLiteral("big")), item(QStringLiteral("small"))}) {
            model->fileTreeStore()->toggleExpansion(folder);
            handle(WorkspacePanelCommand::loadChildren(folder));
        }
    }

    QList<WorkspacePanelVisibleItem> rows() const { return model->fileTreeStore()->visibleItems(); }
    QList<WorkspacePanelVisibleItem> notices() const
    {
        QList<WorkspacePanelVisibleItem> found;
        for (const WorkspacePanelVisibleItem& row : rows()) {
            if (row.isNotice) {
                found.append(row);
            }
        }
        return found;
    }
};

TEST_F(PanelListingLimitIntegrationTest, ACutFolderEndsWithOneNoticeOfWhatItHoldsAndAFullOneWithNone)
{
    ASSERT_EQ(childNames(item(QStringLiteral("big"))).size(), KestrovaWorkspacePanelModel::kMaxDirectoryItems);
    const QList<WorkspacePanelVisibleItem> found = notices();
    ASSERT_EQ(found.size(), 1);
    // Hidden and ignored names are not counted: 310 items, of which 260 are listed.
    EXPECT_EQ(found[0].item.name, QStringLiteral("260 of 310 shown"));
    EXPECT_EQ(found[0].depth, 2);

    // The notice is the row right after big's last listed child, before small's row.
    const QList<WorkspacePanelVisibleItem> all = rows();
    const auto at = std::find_if(all.cbegin(), all.cend(), [](const auto& row) { return row.isNotice; });
    ASSERT_NE(at, all.cbegin());
    EXPECT_EQ((at - 1)->id(), item(QStringLiteral("big/dir259")));
    ASSERT_NE(at + 1, all.cend());
    EXPECT_EQ((at + 1)->id(), item(QStringLiteral("small")));

    // Collapsed, the folder shows no notice; read again, it shows the same one.
    model->fileTreeStore()->toggleExpansion(item(QStringLiteral("big")));
    EXPECT_TRUE(notices().isEmpty());
    model->fileTreeStore()->toggleExpansion(item(QStringLiteral("big")));
    handle(WorkspacePanelCommand::loadChildren(item(QStringLiteral("big"))));
    ASSERT_EQ(notices().size(), 1);
    EXPECT_EQ(notices()[0].item.name, QStringLiteral("260 of 310 shown"));
}

TEST_F(PanelListingLimitIntegrationTest, AFolderThatShrinksUnderTheLimitLosesItsNotice)
{
    for (int i = 0; i < 60; ++i) {
        ASSERT_TRUE(QDir().rmdir(work + QStringLiteral("/big/dir%1").arg(i, 3, 10, QLatin1Char('0'))));
    }
    handle(WorkspacePanelCommand::loadChildren(item(QStringLiteral("big"))));
    EXPECT_EQ(childNames(item(QStringLiteral("big"))).size(), 250);
    EXPECT_TRUE(childNames(item(QStringLiteral("big"))).contains(QStringLiteral("file9.txt")));
    EXPECT_TRUE(notices().isEmpty());
}

TEST_F(PanelListingLimitIntegrationTest, TheNoticeRowIsNeverSelectedOpenedOrMoved)
{
    const WorkspacePanelVisibleItem notice = notices().value(0);
    ASSERT_TRUE(notice.isNotice);
    model->fileTreeStore()->select(item(QStringLiteral("small")));
    const WorkspacePanelState before = tree();
    const qsizetype sentBefore = sent.size();

    model->fileTreeStore()->activate(notice);
    EXPECT_EQ(tree(), before);
    EXPECT_EQ(sent.size(), sentBefore);

    // The arrow keys step over it: from small up one row lands on big's last listed child.
    model->fileTreeStore()->moveSelection(-1);
    EXPECT_EQ(tree().selection.selectedIDs, WorkspacePanelItemIDSet{item(QStringLiteral("big/dir259"))});
    model->fileTreeStore()->moveSelection(1);
    EXPECT_EQ(tree().selection.selectedIDs, WorkspacePanelItemIDSet{item(QStringLiteral("small"))});

    // Its id names nothing on disk: a drop there is refused.
    EXPECT_FALSE(WorkspacePanelTreeService::dropPreview({item(QStringLiteral("small/f0.txt"))}, notice.id(), tree())
                     .isValid);
}

} // namespace
