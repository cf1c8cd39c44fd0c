#include "KestrovaWorkspacePanelModelFixture.h"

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
