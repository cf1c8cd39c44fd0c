// A search that stops at a limit says so below its results, per root, rather than looking complete.

#include "KestrovaWorkspacePanelModelFixture.h"

namespace {

class PanelSearchLimitIntegrationTest : public PanelModelFixture {
protected:
    void search(const QString& text)
    {
        searches.clear();
        model->search({text, false});
        ASSERT_TRUE(waitUntil([&] { return searches.size() == 1; }, 20s));
    }
};

TEST_F(PanelSearchLimitIntegrationTest, EachCutRootIsNamedBelowTheResultsAndAWholeSearchShowsNone)
{
    using Cut = WorkspacePanelSearchCut;
    // work: 361 files, the word only in the last; other: 125 lines holding it.
    for (int i = 0; i < 361; ++i) {
        writeFile(work + QStringLiteral("/f%1.txt").arg(i, 4, 10, QLatin1Char('0')), i == 360 ? "kestrel\n" : "hay\n");
    }
    const QString other = root + QStringLiteral("/other");
    QByteArray many;
    for (int i = 0; i < 125; ++i) {
        many += "kestrel " + QByteArray::number(i) + '\n';
    }
    writeFile(other + QStringLiteral("/many.md"), many);
    showRoots({work, other});

    search(QStringLiteral("kestrel"));
    const SearchPanelState& state = model->searchStore()->state();
    EXPECT_EQ(state.cuts, (QList<Cut>{{QStringLiteral("work"), Cut::Kind::fileLimit, KestrovaWorkspacePanelModel::kMaxSearchFiles},
                                      {QStringLiteral("other"), Cut::Kind::resultLimit, 120}}));
    ASSERT_EQ(state.results.size(), 120);
    EXPECT_EQ(state.results.first().path, QStringLiteral("other/many.md"));
    EXPECT_EQ(state.selectedResultID, state.results.first().id) << "a notice is never the first selection";

    // Fewer files and lines: the same roots searched through, and the notices go.
    ASSERT_TRUE(QFile::remove(work + QStringLiteral("/f0000.txt")));
    writeFile(other + QStringLiteral("/many.md"), "kestrel\n");
    search(QStringLiteral("kestrel"));
    EXPECT_TRUE(model->searchStore()->state().cuts.isEmpty());
    ASSERT_EQ(model->searchStore()->state().results.size(), 2);
    EXPECT_EQ(model->searchStore()->state().results.first().path, QStringLiteral("work/f0360.txt"));
}

} // namespace
