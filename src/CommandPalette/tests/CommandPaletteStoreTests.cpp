/*
 * Drives the palette store from the outside, with GoogleTest: a test hands it providers, opens it,
 * types, moves or chooses, and then compares its state, its loaded entries and the number of
 * `changed` signals. The store works asynchronously, so a test starts something, turns the event
 * loop until the store is idle and looks only then, or looks at once to pin down what must happen
 * immediately. Scripted providers can hold their answers back, which lets a test decide when and
 * in which order they arrive. The fixture owns the store and those providers, and its tear-down
 * ends what is still waiting so that no work reaches into the next test.
 */
#include "CommandPalette/CommandPaletteBackground.h"
#include "CommandPalette/CommandPaletteStore.h"
#include "CommandPalette/tests/CommandPaletteTestProviders.h"
#include "CommandPaletteDomain/tests/CommandPalettePrinters.h"

#include "TestSupport/QtPrinters.h"
#include "TestSupport/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace kestrova;
using namespace std::chrono_literals;
using kestrova::testing::FailingPaletteProvider;
using kestrova::testing::processEvents;
using kestrova::testing::ScriptedPaletteProvider;
using kestrova::testing::waitUntil;

namespace {

// Makes an entry whose action can be told from its title: a command runs "app." plus the title,
// while the other kinds open "/w/" plus the title, so choosing "b.txt" must deliver "/w/b.txt".
// The id is built from kind and title unless one is passed, so two calls with the same kind and
// title make entries with equal ids.
CommandPaletteItem entry(const QString& title, CommandPaletteItemKind kind = CommandPaletteItemKind::file,
                         const QString& id = QString())
{
    CommandPaletteAction action = kind == CommandPaletteItemKind::command
        ? CommandPaletteAction::runCommand({CommandPaletteCommandID(QStringLiteral("app.") + title), title})
        : CommandPaletteAction::openFile(QStringLiteral("/w/") + title);
    return CommandPaletteItem(CommandPaletteItemID(id.isEmpty() ? rawValue(kind) + u':' + title : id), title,
                              std::nullopt, std::nullopt, QStringLiteral("doc.text"), kind, std::move(action));
}

// Keeps the order of the entries, so comparing the result checks the ranking as well as which
// entries are there.
QStringList titles(const CommandPaletteRankedItems& items)
{
    QStringList out;
    for (const CommandPaletteItem& item : items) {
        out.append(item.title);
    }
    return out;
}

// A provider that gives the same entries whatever the query is; choosing among them is left to the
// store.
std::shared_ptr<CommandPaletteItemProvider> fixed(QList<CommandPaletteItem> items)
{
    return std::make_shared<StaticCommandPaletteItemProvider>(std::move(items));
}

// Holds a store without providers, made anew for each test. A test that needs another store
// assigns it to the same member, so that the tear-down covers that one too.
class CommandPaletteStoreTest : public ::testing::Test {
protected:
    // The order matters. Requests still held at a gate count as work in flight, so they are let go
    // first; then the store is deleted, which cancels its work; and only then can the count come
    // down to zero. The count is shared by all stores, so work left over here would disturb tests
    // that read it. A test may have deleted the store already, which does no harm.
    void TearDown() override
    {
        for (const auto& provider : held) {
            provider->releaseAll();
        }
        store.reset();
        // Cancelled work finishes in the background; let it end before the next test.
        EXPECT_TRUE(waitUntil([] { return CommandPaletteStore::tasksInFlight() == 0; }));
    }

    // Counts the changes from this call on, for the current store only. The connection ends with
    // that store, so a test that replaces it has to call this again.
    void track()
    {
        QObject::connect(store.get(), &CommandPaletteStore::changed, [this] { ++changes; });
    }

    // Turns the event loop until the store is idle and answers false if that takes too long. It
    // can be called straight after an operation, because the store reports a pending refresh or
    // ranking at once. It returns at the first idle moment, so tests that must rule out later work
    // go on processing events for a while. The store must exist.
    bool settle()
    {
        return waitUntil([this] { return !store->isRefreshing() && !store->isRanking(); });
    }

    // Makes a provider that answers through a function and records its queries. When `holding` is
    // true, each request waits until the test releases it. The fixture keeps a reference, so the
    // tear-down can release what a failed test left waiting.
    std::shared_ptr<ScriptedPaletteProvider> scripted(ScriptedPaletteProvider::Answer answer, bool holding = false)
    {
        auto provider = std::make_shared<ScriptedPaletteProvider>(std::move(answer), holding);
        held.push_back(provider);
        return provider;
    }

    std::unique_ptr<CommandPaletteStore> store = std::make_unique<CommandPaletteStore>();
    std::vector<std::shared_ptr<ScriptedPaletteProvider>> held;
    int changes = 0;
};

// Follows one session from closed to filtered. Of the four loaded entries three are files; the
// command stays among the loaded ones but is not shown in files mode.
TEST_F(CommandPaletteStoreTest, presentingLoadsOnceAndTypingOnlyReranksTheLoadedEntries)
{
    int asked = 0;
    auto provider = std::make_shared<StaticCommandPaletteItemProvider>([&asked] {
        ++asked;
        return QList<CommandPaletteItem>{entry("beta.txt"), entry("alpha.txt"), entry("Build", CommandPaletteItemKind::command),
                                         entry("album.md")};
    });
    store->configure({provider}, std::nullopt);
    EXPECT_EQ(asked, 0) << "a closed palette loads nothing";
    track();

    store->present(CommandPaletteMode::files);
    // Opening is a change of its own, before there are entries; their arrival is the second one,
    // counted below.
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(store->state().isPresented);
    ASSERT_TRUE(settle());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(store->sourceItemsMode(), CommandPaletteMode::files);
    EXPECT_EQ(store->sourceItems().size(), 4) << "loaded entries are kept unfiltered";
    EXPECT_EQ(titles(store->state().items), (QStringList{"beta.txt", "alpha.txt", "album.md"}));
    EXPECT_EQ(changes, 2);

    // Moves the highlight off the top, since its return to row 0 on typing couldn't be seen
    // otherwise.
    store->moveSelection(2);
    EXPECT_EQ(store->state().selectedIndex, 2);
    changes = 0;

    // A burst of keystrokes: each is one state change with the highlight back on top at once, and only
    // the last text is ranked, once, without asking the provider again.
    store->setQuery(QStringLiteral("a"));
    EXPECT_EQ(store->state().selectedIndex, 0);
    store->setQuery(QStringLiteral("al"));
    store->setQuery(QStringLiteral("alb"));
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(titles(store->state().items), (QStringList{"beta.txt", "alpha.txt", "album.md"}))
        << "entries stay until the ranking arrives";
    ASSERT_TRUE(settle());
    // The store is idle already; the extra time would let a wrongly scheduled ranking of "a" or
    // "al" show up. The count stays at 4: three texts and one ranking.
    processEvents(200ms);
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(titles(store->state().items), (QStringList{"album.md"}));
    EXPECT_EQ(store->state().query.text, QStringLiteral("alb"));
}

// While the first load is unanswered there is nothing to re-rank, so typing has to start the load
// over with the new text.
TEST_F(CommandPaletteStoreTest, typingBeforeTheProvidersAnswerReloadsWithTheLatestQuery)
{
    auto provider = scripted([](const CommandPaletteQuery&) { return QList<CommandPaletteItem>{entry("abc"), entry("xyz")}; },
                             /*holding*/ true);
    store->configure({provider}, std::nullopt);
    store->present(CommandPaletteMode::files);
    // Lets the load get as far as the provider, so that there is a request to hold and release
    // below.
    processEvents();
    ASSERT_EQ(provider->queries.size(), 1u);

    store->setQuery(QStringLiteral("x"));
    store->setQuery(QStringLiteral("xy"));
    // Cleared before the release, so that the second request is answered as soon as it is made and
    // needs no release.
    provider->holding = false;
    provider->release(0); // the first answer arrives after it was superseded
    processEvents();
    EXPECT_FALSE(store->sourceItemsMode().has_value()) << "a cancelled refresh stores nothing";

    ASSERT_TRUE(settle());
    // Two requests: the empty text at opening and "xy". The "x" in between was replaced before its
    // pause was over, so the provider doesn't see it.
    ASSERT_EQ(provider->queries.size(), 2u);
    EXPECT_EQ(provider->queries[1], CommandPaletteQuery(QStringLiteral("xy"), CommandPaletteMode::files));
    EXPECT_EQ(titles(store->state().items), (QStringList{"xyz"}));
}

// Opens the palette in one mode and then another while both requests are held, and answers the
// newer one first. The late answer for files must not replace the symbols on screen.
TEST_F(CommandPaletteStoreTest, aSlowRefreshOfTheOldModeIsDroppedWhenItAnswers)
{
    auto provider = scripted(
        [](const CommandPaletteQuery& query) {
            return query.mode == CommandPaletteMode::files
                ? QList<CommandPaletteItem>{entry("main.cpp"), entry("notes.md")}
                : QList<CommandPaletteItem>{entry("parse", CommandPaletteItemKind::symbol)};
        },
        /*holding*/ true);
    store->configure({provider}, std::nullopt);
    track();
    store->present(CommandPaletteMode::files);
    processEvents();
    store->present(CommandPaletteMode::symbols);
    processEvents();
    ASSERT_EQ(provider->queries.size(), 2u);

    provider->release(1);
    ASSERT_TRUE(settle());
    EXPECT_EQ(titles(store->state().items), (QStringList{"parse"}));
    EXPECT_EQ(store->sourceItemsMode(), CommandPaletteMode::symbols);
    // Remembers both the count and the state: a late answer could set the same state again, which
    // only the count would show.
    const int changesBefore = changes;
    const CommandPaletteState shown = store->state();

    provider->release(0);
    // Only once the work in flight has ended has the late answer had its chance to do harm;
    // checking earlier would prove nothing. The events after it deliver whatever was still queued.
    ASSERT_TRUE(waitUntil([] { return CommandPaletteStore::tasksInFlight() == 0; }));
    processEvents(50ms);
    EXPECT_EQ(changes, changesBefore);
    EXPECT_EQ(store->state(), shown);
    EXPECT_EQ(store->sourceItemsMode(), CommandPaletteMode::symbols);
    EXPECT_EQ(titles(store->sourceItems()), (QStringList{"parse"}));
}

// The two README.md entries share one id on purpose and both stay. The provider that fails and the
// one without entries each add nothing and don't stop those after them, so 2 + 0 + 0 + 2 entries
// are shown. The empty text leaves them in the order of the providers.
TEST_F(CommandPaletteStoreTest, providersAreJoinedInOrderKeepingDuplicatesAndSkippingOneThatFails)
{
    const auto duplicate = [](const QString& title) { return entry(title, CommandPaletteItemKind::file, "file:README.md"); };
    store->configure({fixed({duplicate("README.md"), entry("b.txt")}), std::make_shared<FailingPaletteProvider>(),
                      fixed({}), fixed({duplicate("README.md"), entry("a.txt")})},
                     std::nullopt);
    store->present(CommandPaletteMode::files);
    ASSERT_TRUE(settle());
    EXPECT_EQ(titles(store->state().items), (QStringList{"README.md", "b.txt", "README.md", "a.txt"}));
}

// Fixed entries, and a notice read from a variable on every request.
class NoticingProvider : public StaticCommandPaletteItemProvider {
public:
    // Keeps a pointer to the test's variable, not a copy, so the test can change the notice
    // between two refreshes. The variable has to outlive the last request made to this provider.
    NoticingProvider(QList<CommandPaletteItem> items, const std::optional<QString>* notice)
        : StaticCommandPaletteItemProvider(std::move(items))
        , m_notice(notice)
    {
    }
    std::optional<QString> notice(const CommandPaletteQuery&) const override { return *m_notice; }

private:
    const std::optional<QString>* m_notice;
};

// A notice belongs to the load that brought it. The steps change the variables and watch when the
// state follows: on a refresh, not on a re-rank, and with nothing left after closing.
TEST_F(CommandPaletteStoreTest, theProvidersNoticesComeWithTheirEntriesAndGoWithThem)
{
    std::optional<QString> first = QStringLiteral("index holds the first 2 files of a");
    std::optional<QString> second = QStringLiteral("");
    store->configure({std::make_shared<NoticingProvider>(QList<CommandPaletteItem>{entry("a.txt"), entry("ab.txt")}, &first),
                      std::make_shared<NoticingProvider>(QList<CommandPaletteItem>{entry("b.txt")}, &second)},
                     std::nullopt);
    store->present(CommandPaletteMode::files);
    EXPECT_EQ(store->state().notice, std::nullopt) << "nothing is said before the entries arrive";
    ASSERT_TRUE(settle());
    EXPECT_EQ(store->state().notice, first) << "an empty notice says nothing";

    second = QStringLiteral("index holds the first 1 files of b");
    // Changing the variable alone does nothing to the state; the new notice is read when the
    // providers are asked again. With two notices to show, they are joined in provider order.
    store->refreshIfPresented();
    ASSERT_TRUE(settle());
    EXPECT_EQ(store->state().notice, *first + QStringLiteral(" · ") + *second);

    // Re-ranking the loaded entries keeps what was said of them, even when nothing matches.
    store->setQuery(QStringLiteral("zzz"));
    ASSERT_TRUE(settle());
    processEvents(200ms);
    EXPECT_TRUE(store->state().items.isEmpty());
    EXPECT_EQ(store->state().notice, *first + QStringLiteral(" · ") + *second);

    first.reset();
    second.reset();
    store->refreshIfPresented();
    ASSERT_TRUE(settle());
    EXPECT_EQ(store->state().notice, std::nullopt);

    // Puts a notice back first, since the closing below could not be seen to clear it from a state
    // that had none.
    first = QStringLiteral("cut");
    store->refreshIfPresented();
    ASSERT_TRUE(settle());
    store->dismiss();
    EXPECT_EQ(store->state().notice, std::nullopt);
}

// Each refresh reads the list as it stands then, because the provider's function refers to the
// local variable. The highlight starts on row 4 of five; with two entries left it must go to row
// 1, and with none to row 0.
TEST_F(CommandPaletteStoreTest, refreshesClampTheHighlightAndDropEntriesOfOtherKinds)
{
    QList<CommandPaletteItem> available{entry("1"), entry("2"), entry("3"), entry("4"), entry("5")};
    store->configure({std::make_shared<StaticCommandPaletteItemProvider>([&available] { return available; })},
                     std::nullopt);
    store->present(CommandPaletteMode::files);
    ASSERT_TRUE(settle());
    // Chosen so that the row no longer exists after the next refresh; a lower one could stay valid
    // without any clamping.
    store->moveSelection(4);
    ASSERT_EQ(store->state().selectedIndex, 4);

    // An indexing update with fewer files: the highlight lands on the last one.
    available = {entry("1"), entry("2")};
    store->refreshIfPresented();
    EXPECT_TRUE(store->isRefreshing());
    ASSERT_TRUE(settle());
    EXPECT_EQ(titles(store->state().items), (QStringList{"1", "2"}));
    EXPECT_EQ(store->state().selectedIndex, 1);

    // The provider does answer with an entry, but a command has no place in files mode, so the
    // list is empty while the palette stays open.
    available = {entry("Build", CommandPaletteItemKind::command)};
    store->refreshIfPresented();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(store->state().items.isEmpty());
    EXPECT_EQ(store->state().selectedIndex, 0);
    EXPECT_TRUE(store->state().isPresented);
}

// New providers make the loaded entries out of date. An open palette drops them at once and loads
// again; a closed one has nothing to show and must stay quiet.
TEST_F(CommandPaletteStoreTest, configureWhileOpenReloadsAndRefreshWhileClosedOnlyCancels)
{
    int askedFirst = 0;
    store->configure({std::make_shared<StaticCommandPaletteItemProvider>([&askedFirst] {
                         ++askedFirst;
                         return QList<CommandPaletteItem>{entry("one")};
                     })},
                     std::nullopt);
    store->present(CommandPaletteMode::files);
    ASSERT_TRUE(settle());
    store->setQuery(QStringLiteral("o"));
    ASSERT_TRUE(settle());

    // Given as "two", "other" but expected as "other", "two": the order shows that the text "o",
    // typed before, still ranks the new entries. The first provider's count stays at 1, so it
    // isn't asked again.
    store->configure({fixed({entry("two"), entry("other")})}, std::nullopt);
    EXPECT_TRUE(store->sourceItems().isEmpty());
    EXPECT_FALSE(store->sourceItemsMode().has_value());
    EXPECT_TRUE(store->isRefreshing());
    ASSERT_TRUE(settle());
    EXPECT_EQ(titles(store->state().items), (QStringList{"other", "two"})) << "ranked with the current query";
    EXPECT_EQ(askedFirst, 1);

    store->dismiss();
    EXPECT_FALSE(store->state().isPresented);
    EXPECT_TRUE(store->state().items.isEmpty());
    EXPECT_TRUE(store->sourceItems().isEmpty());

    // Typing into the closed palette waits to reload; refreshing it cancels that and changes nothing.
    int askedThird = 0;
    store->configure({std::make_shared<StaticCommandPaletteItemProvider>([&askedThird] {
                         ++askedThird;
                         return QList<CommandPaletteItem>{};
                     })},
                     std::nullopt);
    store->setQuery(QStringLiteral("t"));
    // The load hasn't begun, yet the waiting for it already counts as refreshing. This makes sure
    // there is something for the call below to cancel.
    EXPECT_TRUE(store->isRefreshing());
    const CommandPaletteState closed = store->state();
    // Starts counting after the typing, whose own change would otherwise be counted.
    track();
    store->refreshIfPresented();
    EXPECT_FALSE(store->isRefreshing());
    processEvents(200ms);
    EXPECT_EQ(askedThird, 0);
    EXPECT_EQ(store->state(), closed);
    EXPECT_EQ(changes, 0);
}

// Two kinds of work overlap here: a refresh waiting on its provider and re-ranks of the older
// entries. Whichever ends last, the list must fit both the newest entries and the newest text.
TEST_F(CommandPaletteStoreTest, aRefreshThatOutlivesTypingShowsItsEntriesRankedWithTheTextOnScreen)
{
    QList<CommandPaletteItem> available{entry("main.cpp"), entry("notes.md"), entry("readme.txt")};
    auto provider = scripted([&available](const CommandPaletteQuery&) { return available; });
    store->configure({provider}, std::nullopt);
    store->present(CommandPaletteMode::files);
    ASSERT_TRUE(settle());
    ASSERT_EQ(store->state().items.size(), 3);

    // An indexing update while the palette is open: the refresh waits on its provider while the user
    // types, and each pause re-ranks the entries loaded before.
    available = {entry("main.cpp"), entry("notes.md"), entry("readme.txt"), entry("makefile")};
    // Set only after the first load, which had to be answered freely. From here on each refresh
    // waits at a gate of its own.
    provider->holding = true;
    store->refreshIfPresented();
    processEvents();
    ASSERT_EQ(provider->queries.size(), 2u);
    store->setQuery(QStringLiteral("ma"));
    // Waits for the ranking alone. The refresh is still held, so waiting for the store to be idle
    // would run into the time limit. Only the three older entries are known yet, so "ma" finds
    // main.cpp but not makefile.
    ASSERT_TRUE(waitUntil([this] { return !store->isRanking(); }));
    EXPECT_EQ(titles(store->state().items), (QStringList{"main.cpp"}));

    struct Case {
        const char* name;
        const char* typedWhileWaiting; // nullptr: nothing more typed before the refresh answers
        QStringList shown;
    };
    const Case cases[] = {
        {"the refresh answers after the last re-rank", nullptr, {"main.cpp", "makefile"}},
        {"the refresh answers during a typing pause", "mak", {"makefile"}},
    };
    // The cases share one store and build on each other: the first ends the refresh begun above,
    // and the second starts another with "ma" still typed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.typedWhileWaiting) {
            store->refreshIfPresented();
            processEvents();
            // No events are processed between this and the release below, so the answer comes
            // while the typing pause is still running.
            store->setQuery(QString::fromUtf8(c.typedWhileWaiting));
        }
        // Releases the newest request, the one whose answer counts.
        provider->release(provider->gates.size() - 1);
        ASSERT_TRUE(settle());
        processEvents(200ms);
        EXPECT_EQ(store->state().query.text, c.typedWhileWaiting ? QString::fromUtf8(c.typedWhileWaiting) : "ma");
        EXPECT_EQ(titles(store->state().items), c.shown)
            << "the list belongs to the text on screen, over the refreshed entries";
        EXPECT_EQ(store->sourceItems().size(), 4);
    }
}

// Checks where a re-rank is done and that the place makes no difference to its result. The
// deciding number is how many entries must be scored, compared with the limit for ranking in
// place.
TEST_F(CommandPaletteStoreTest, aReRankOfFewEntriesIsDoneAtOnceAndOfManyInTheBackground)
{
    QList<CommandPaletteItem> many;
    for (int i = 0; i < 20000; ++i) {
        // Every fourth entry is an alpha, 5,000 of the 20,000. No beta title has a "p", so the
        // text "p" leaves just the alphas.
        many.append(entry(i % 4 == 0 ? QStringLiteral("alpha%1.txt").arg(i) : QStringLiteral("beta%1.txt").arg(i)));
    }
    store->configure({fixed(many)}, std::nullopt);
    store->present(CommandPaletteMode::files);
    ASSERT_TRUE(settle());
    ASSERT_TRUE(waitUntil([this] { return store->isTitleOrderReady(); }));
    store->setTypingPause(0ms);
    // Lies between the two amounts of work: 20,000 entries are over the limit, 5,000 are under it.
    store->setRankInPlaceLimit(10000);
    // Whether the ranking that changed the state was still a piece of work in flight.
    std::vector<bool> fromTheBackground;
    // Looks at the count inside the signal, as it is lower again by the time the test gets control
    // back.
    QObject::connect(store.get(), &CommandPaletteStore::changed,
                     [&] { fromTheBackground.push_back(CommandPaletteStore::tasksInFlight() > 0); });

    struct Case {
        const char* text;
        bool inTheBackground;
    };
    // "p" scores every entry (over the lowered limit); "ph" only the 5,000 matches of "p"; back to
    // "p", every entry again.
    const Case cases[] = {{"p", true}, {"ph", false}, {"pha", false}, {"p", true}, {"p", false}};
    // The order of the cases is part of the test, since each starts from the matches of the text
    // before it. "ph" and "pha" extend that text and score only earlier matches; going back to the
    // shorter "p" means scoring all entries again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Compared by address because the last two cases have the same text. This works only while
        // the loop takes the cases by reference.
        if (&c == &cases[std::size(cases) - 1]) {
            // Every entry scored on the main thread, with the ranker's threads, under the usual limit.
            store->setRankInPlaceLimit(CommandPaletteStore::kRankInPlaceLimit);
            // The text is "p" already. Emptying it first makes typing "p" a real change, and one
            // that starts from every entry.
            store->setQuery(QString());
            ASSERT_TRUE(settle());
        }
        fromTheBackground.clear();
        store->setQuery(QString::fromUtf8(c.text));
        ASSERT_TRUE(settle());
        // Stops here if the count is wrong, as the next line reads the second element.
        ASSERT_EQ(fromTheBackground.size(), 2u) << "the text, then its results";
        EXPECT_EQ(fromTheBackground[1], c.inTheBackground);
        EXPECT_EQ(store->state().query.text, QString::fromUtf8(c.text));
        // The expected list comes from ranking every entry afresh with a separate service.
        // Narrowing earlier matches, in whichever place, must give the same entries in the same
        // order.
        EXPECT_EQ(titles(store->state().items),
                  titles(CommandPaletteRankedItems(CommandPaletteRankingService().rank(
                      many, CommandPaletteQuery(QString::fromUtf8(c.text), CommandPaletteMode::files)))));
    }
}

// Goes through choosing with nothing highlighted, with a row highlighted, with the store deleted
// right afterwards and without a sink. Closing is immediate, but the action reaches the sink only
// when the event loop turns again.
TEST_F(CommandPaletteStoreTest, activationClosesAtOnceAndDeliversTheActionOnceAfterwards)
{
    std::vector<CommandPaletteAction> received;
    const CommandPaletteActionSink sink{[&received](CommandPaletteAction action) -> QCoro::Task<void> {
        received.push_back(std::move(action));
        co_return;
    }};

    // Nothing highlighted: nothing happens.
    store->configure({fixed({entry("Build", CommandPaletteItemKind::command)})}, sink);
    store->present(CommandPaletteMode::files);
    ASSERT_TRUE(settle());
    ASSERT_TRUE(store->state().items.isEmpty());
    track();
    store->activateSelected();
    processEvents(20ms);
    EXPECT_TRUE(store->state().isPresented);
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(received.empty());

    // The palette is still open from the step before, so this loads the new entries without
    // another present.
    store->configure({fixed({entry("a.txt"), entry("b.txt")})}, sink);
    ASSERT_TRUE(settle());
    store->moveSelection(1);
    changes = 0;
    store->activateSelected();
    // Closing and emptying the list arrive as a single change, so a view doesn't see a half-closed
    // state.
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(store->state().isPresented);
    EXPECT_TRUE(store->state().items.isEmpty());
    EXPECT_TRUE(store->sourceItems().isEmpty());
    EXPECT_TRUE(received.empty()) << "delivered only after the current work";
    processEvents(20ms);
    EXPECT_EQ(received, std::vector<CommandPaletteAction>{CommandPaletteAction::openFile(QStringLiteral("/w/b.txt"))});

    // Deleting the store right after choosing still delivers the choice.
    received.clear();
    store->present(CommandPaletteMode::files);
    ASSERT_TRUE(settle());
    store->activateSelected();
    // No events are processed between the choice and this, so the action is still undelivered when
    // the store goes. The delivery therefore can't depend on the store being alive.
    store.reset();
    processEvents(20ms);
    EXPECT_EQ(received, std::vector<CommandPaletteAction>{CommandPaletteAction::openFile(QStringLiteral("/w/a.txt"))});

    // Without a sink the palette closes and the choice goes nowhere.
    received.clear();
    // Built with its providers and no sink. The earlier sink went with the old store, so an action
    // turning up in the list would be an error.
    store = std::make_unique<CommandPaletteStore>(CommandPaletteState{}, CommandPaletteItemProviders{fixed({entry("c.txt")})});
    store->present(CommandPaletteMode::files);
    ASSERT_TRUE(settle());
    store->activateSelected();
    EXPECT_FALSE(store->state().isPresented);
    processEvents(20ms);
    EXPECT_TRUE(received.empty());
}

// Deletes the store at four different moments: during the first ranking, during a re-rank, while a
// provider is silent and during a typing pause. Each time the work in flight must come down to
// zero.
TEST_F(CommandPaletteStoreTest, deletingTheStoreWhileWorkIsPendingEndsThatWorkWithoutEffect)
{
    QList<CommandPaletteItem> many;
    // So many entries make the ranking long enough to still be running when the store is deleted.
    for (int i = 0; i < 40000; ++i) {
        many.append(entry(QStringLiteral("src/module%1/file%2.cpp").arg(i % 97).arg(i)));
    }
    auto provider = fixed(many);

    // During a source refresh's ranking.
    store->configure({provider}, std::nullopt);
    store->present(CommandPaletteMode::files);
    // The mode is set when the loaded entries are stored, before they are ranked, so this is the
    // moment just ahead of the first results.
    ASSERT_TRUE(waitUntil([this] { return store->sourceItemsMode().has_value(); }));
    store.reset();
    ASSERT_TRUE(waitUntil([] { return CommandPaletteStore::tasksInFlight() == 0; }));

    // During a re-rank of the loaded entries.
    store = std::make_unique<CommandPaletteStore>(CommandPaletteState{}, CommandPaletteItemProviders{provider});
    // With a limit of 0 the re-rank goes to the background, where deleting the store can interrupt
    // it; done in place it would be over before the test could act.
    store->setRankInPlaceLimit(0);
    store->present(CommandPaletteMode::files);
    ASSERT_TRUE(settle());
    store->setQuery(QStringLiteral("file1"));
    ASSERT_TRUE(waitUntil([this] { return CommandPaletteStore::tasksInFlight() > 0; }));
    store.reset();
    ASSERT_TRUE(waitUntil([] { return CommandPaletteStore::tasksInFlight() == 0; }));

    // While a provider has not answered, and during the typing pause.
    auto slow = scripted([](const CommandPaletteQuery&) { return QList<CommandPaletteItem>{entry("late")}; }, true);
    store = std::make_unique<CommandPaletteStore>(CommandPaletteState{}, CommandPaletteItemProviders{slow});
    store->present(CommandPaletteMode::files);
    processEvents();
    store->setQuery(QStringLiteral("l"));
    store.reset();
    // Answers after the store is gone, so the waiting request resumes without it and has to end by
    // itself.
    slow->releaseAll();
    ASSERT_TRUE(waitUntil([] { return CommandPaletteStore::tasksInFlight() == 0; }));
    processEvents(150ms);
    // One request, from the opening. A second would mean that the typing pause had run out and
    // loaded for a deleted store.
    EXPECT_EQ(slow->queries.size(), 1u);
    // Lets the worker threads finish too, so that none is busy when the next test starts.
    commandPaletteWorkPool().waitForDone();
}

} // namespace

// Return pressed while the entries of the text as typed are still on their way chooses among them
// once they are in: never the entry an older text put first, and never nothing when they hold one.
TEST_F(CommandPaletteStoreTest, aChoiceMadeBeforeTheEntriesOfTheTypedTextArriveTakesTheirFirst)
{
    // The three cases differ in what the choice has to wait for: a re-rank after typing, the
    // providers' first answer, or a re-rank that finds nothing. An empty `expected` means that
    // nothing is delivered and the palette stays open.
    const struct {
        const char* name;
        bool providerWaits; // the providers have not answered when the choice is made
        const char* typed;  // typed after the entries of the empty text are shown; none when null
        std::optional<QString> expected;
    } cases[] = {
        {"typed, the re-rank still in its pause", false, "bet", QStringLiteral("/w/beta.txt")},
        {"the providers still answering", true, nullptr, QStringLiteral("/w/alpha.txt")},
        {"typed, matching nothing", false, "zzz", std::nullopt},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<CommandPaletteAction> received;
        const CommandPaletteActionSink sink{[&received](CommandPaletteAction action) -> QCoro::Task<void> {
            received.push_back(std::move(action));
            co_return;
        }};
        // A new store for each case, so that neither a text nor an open palette carries over from
        // the one before.
        store = std::make_unique<CommandPaletteStore>();
        const auto provider = scripted(
            [](const CommandPaletteQuery&) { return QList<CommandPaletteItem>{entry("alpha.txt"), entry("beta.txt")}; },
            test.providerWaits);
        store->configure({provider}, sink);
        store->present(CommandPaletteMode::files);
        if (!test.providerWaits) {
            ASSERT_TRUE(settle());
            // Makes sure that alpha.txt is on top before typing. With "bet" typed, a choice made
            // too early would deliver it instead of beta.txt.
            ASSERT_EQ(titles(store->state().items), (QStringList{"alpha.txt", "beta.txt"}));
        }
        if (test.typed) {
            store->setQuery(QString::fromLatin1(test.typed));
        }
        // Made before any event is processed, so neither the typing pause nor the provider can
        // have finished. The store has to remember the choice until the entries are in.
        store->activateSelected();
        // Lets the held request go in the second case; in the others nothing is waiting.
        provider->releaseAll();
        ASSERT_TRUE(settle());
        processEvents(20ms);

        if (test.expected) {
            EXPECT_EQ(received, std::vector<CommandPaletteAction>{CommandPaletteAction::openFile(*test.expected)});
            EXPECT_FALSE(store->state().isPresented);
        } else {
            // A choice that finds no entry is dropped, and the palette stays open for the user to
            // correct the text.
            EXPECT_TRUE(received.empty());
            EXPECT_TRUE(store->state().isPresented);
        }
    }
}
