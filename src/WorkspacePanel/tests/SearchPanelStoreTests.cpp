/*
 * Checks how the search store turns typing, submitting, moving the highlight and opening a result
 * into state changes and bus commands. The fixture's bus handler appends each command to a vector
 * as it is sent, so a test can compare what went out and in what order. Waits run either on a
 * manual clock that the test steps or on the store's own pause with the real event loop. No widget
 * takes part.
 */
#include "WorkspacePanel/SearchPanelStore.h"

#include "TestSupport/QtPrinters.h"
#include "TestSupport/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <memory>
#include <optional>
#include <vector>

using namespace kestrova;
using namespace std::chrono_literals;
using kestrova::testing::processEvents;
using kestrova::testing::waitUntil;

namespace {

using Command = WorkspacePanelCommand;

// A typing pause on a clock that moves only when the test says so.
class ManualTypingPause final : public SearchPanelStore::TypingPause {
public:
    // Overwrites a deadline already set, which is how a new key restarts the wait: with a delay of
    // 250 ms, starts at 0 and at 100 ms end at 350 ms, not at 250.
    void start(std::chrono::milliseconds delay) override { m_deadline = m_now + delay; }
    bool isActive() const override { return m_deadline.has_value(); }

    void advance(std::chrono::milliseconds by)
    {
        m_now += by;
        // A step that lands exactly on the deadline ends the pause. The deadline is cleared before
        // ended() runs, so a listener sees isActive() as false and may call start() without its
        // new deadline being wiped.
        if (m_deadline && m_now >= *m_deadline) {
            m_deadline.reset();
            ended();
        }
    }

private:
    std::chrono::milliseconds m_now{0};
    std::optional<std::chrono::milliseconds> m_deadline;
};

struct SearchFixture {
    std::vector<Command> sent;
    // The handler captures the fixture's address, so a fixture must not be copied or moved once
    // built.
    std::shared_ptr<WorkspacePanelCommandBus> bus =
        std::make_shared<WorkspacePanelCommandBus>([this](const Command& command) { sent.push_back(command); });
    std::unique_ptr<SearchPanelStore> store = std::make_unique<SearchPanelStore>(SearchPanelState{}, bus);

    // Puts the store on a clock the test moves; the store owns it.
    ManualTypingPause& useManualClock()
    {
        auto pause = std::make_unique<ManualTypingPause>();
        // The reference is taken before the pointer is moved into the store and stays good until
        // the store is replaced or reset. Call this first in a test: the new store starts from an
        // empty state.
        ManualTypingPause& clock = *pause;
        store = std::make_unique<SearchPanelStore>(SearchPanelState{}, bus, nullptr, std::move(pause));
        return clock;
    }

    Command searchFor(const char* text, bool caseSensitive = false) const
    {
        return Command::search({QString::fromUtf8(text), caseSensitive});
    }
};

WorkspacePanelSearchResult result(const char* resultID)
{
    return {QString::fromUtf8(resultID), QStringLiteral("p/x"), 1, QString()};
}

TEST(SearchPanelStore, aTypingBurstSearchesOnceForTheLastText)
{
    SearchFixture f;
    ManualTypingPause& clock = f.useManualClock();
    SearchPanelState withResults;
    withResults.results = {result("old")};
    withResults.selectedResultID = QStringLiteral("old");
    f.store->replaceState(withResults);

    // Keys 100 ms apart: each one restarts the pause, so nothing is searched until the last key's
    // pause has run out in full.
    f.store->updateQuery(QStringLiteral("n"));
    // A key drops the highlight at once but leaves the old results in the state.
    EXPECT_FALSE(f.store->state().selectedResultID.has_value());
    EXPECT_EQ(f.store->state().results.size(), 1);
    clock.advance(100ms);
    f.store->updateQuery(QStringLiteral("ne"));
    clock.advance(100ms);
    f.store->updateQuery(QStringLiteral("nee"));
    // The last key came at 200 ms, so this step stops 1 ms short of its deadline. The 100 ms gaps
    // must be shorter than kTypingDelay, or the first gap would already search.
    clock.advance(SearchPanelStore::kTypingDelay - 1ms);
    EXPECT_TRUE(f.sent.empty());
    EXPECT_TRUE(f.store->isSearchPending());
    clock.advance(1ms);
    EXPECT_EQ(f.sent, std::vector<Command>{f.searchFor("nee")});
    EXPECT_FALSE(f.store->isSearchPending());
    clock.advance(10 * SearchPanelStore::kTypingDelay);
    EXPECT_EQ(f.sent.size(), 1u);

    // The search carries the query as it is when the wait ends, case flag included.
    f.sent.clear();
    // A delay passed in replaces the usual one, and an empty text is searched like any other.
    f.store->updateQuery(QString(), 20ms);
    SearchPanelState caseSensitive = f.store->state();
    caseSensitive.query.isCaseSensitive = true;
    f.store->replaceState(caseSensitive);
    clock.advance(19ms);
    EXPECT_TRUE(f.sent.empty());
    clock.advance(1ms);
    EXPECT_EQ(f.sent, std::vector<Command>{f.searchFor("", true)});
}

TEST(SearchPanelStore, submitDuringTheWaitSearchesTwiceAndDeletingTheStoreSearchesNever)
{
    SearchFixture f;
    f.store->updateQuery(QStringLiteral("a"), 50ms);
    // submit() sends at once without ending the wait begun by updateQuery(). When that wait ends
    // it sends the query of that moment, "ab", hence two equal commands.
    f.store->submit(QStringLiteral("ab"));
    EXPECT_EQ(f.sent, std::vector<Command>{f.searchFor("ab")});
    ASSERT_TRUE(waitUntil([&] { return f.sent.size() == 2; }));
    EXPECT_EQ(f.sent.back(), f.searchFor("ab"));

    f.sent.clear();
    f.store->updateQuery(QStringLiteral("gone"), 30ms);
    f.store.reset();
    // Four times the 30 ms delay, so a wait that outlived the store would have shown itself. The
    // bus and the vector are still there to record it.
    processEvents(120ms);
    EXPECT_TRUE(f.sent.empty());
}

TEST(SearchPanelStore, moveSelectionClampsAndStartsFromTheEnds)
{
    struct Case {
        std::optional<const char*> selected;
        qint64 offset;
        std::optional<const char*> expected;
    };
    // From "a" (index 0) an offset of 5 is clamped to index 2, "c". An id no longer among the
    // results counts as no highlight: forward starts at the first result, backward at the last.
    // Zero with no highlight also gives the last.
    const Case cases[] = {
        {std::nullopt, 1, "a"}, {std::nullopt, -1, "c"}, {std::nullopt, 0, "c"},
        {"c", 1, "c"},          {"a", -1, "a"},          {"a", 5, "c"},
        {"b", -1, "a"},         {"vanished", 1, "a"},    {"vanished", -1, "c"},
        {"a", std::numeric_limits<qint64>::max(), "c"},  {"c", std::numeric_limits<qint64>::min(), "a"},
    };
    for (const Case& c : cases) {
        SearchFixture f;
        SearchPanelState state;
        state.results = {result("a"), result("b"), result("c")};
        if (c.selected) {
            state.selectedResultID = QString::fromUtf8(*c.selected);
        }
        f.store->replaceState(state);
        f.store->moveSelection(c.offset);
        EXPECT_EQ(f.store->state().selectedResultID, QString::fromUtf8(*c.expected))
            << (c.selected ? *c.selected : "none") << " by " << c.offset;
        EXPECT_TRUE(f.sent.empty());
    }
    SearchFixture empty;
    empty.store->moveSelection(1);
    EXPECT_FALSE(empty.store->state().selectedResultID.has_value());
}

TEST(SearchPanelStore, openingSendsTheResultIdAsItStands)
{
    SearchFixture f;
    const auto odd = result("root-1::dir/a:b.md:7");
    // The result is not in the store's list, yet it is highlighted and opened, and its extra
    // colons must arrive untouched.
    f.store->openResult(odd);
    EXPECT_EQ(f.store->state().selectedResultID, odd.id);
    EXPECT_EQ(f.sent, std::vector<Command>{Command::openSearchResult(odd.id)});

    // Return on a highlight that is no longer among the results opens nothing.
    f.sent.clear();
    f.store->openSelectedResult();
    EXPECT_TRUE(f.sent.empty());
    SearchPanelState state = f.store->state();
    state.results = {odd};
    f.store->replaceState(state);
    f.store->openSelectedResult();
    EXPECT_EQ(f.sent, std::vector<Command>{Command::openSearchResult(odd.id)});
}

} // namespace
