/*
 * Checks the rules by which a completion list is filtered, moved through, accepted and closed. A
 * query filters the items into the shown list, the selected index points into that shown list, and
 * a key moves the index, hands out an acceptance, closes the list or is left to the text. An
 * acceptance is then applied to a text buffer to give the edited text. The tests share four fruit
 * items whose order and mixed case decide the expected indices, so changing them shifts numbers
 * throughout.
 */
#include "CompletionTestSupport.h"

#include "EditorEngine/CompletionState.h"

#include <gtest/gtest.h>

using namespace kestrova;

namespace kestrova {

// The test library finds this printer through the namespace of its argument, so it has to stay in
// kestrova. The kind's number indexes the table of names, which means the names must follow the
// order of the enumerators.
void PrintTo(const CompletionKeyHandlingResult& result, std::ostream* out)
{
    static const char* const names[] = {"accepted", "ignored", "moved", "closed"};
    *out << names[int(result.kind())];
    if (result.acceptance()) {
        *out << ' ';
        PrintTo(result.acceptance()->item, out);
    }
}

} // namespace kestrova

namespace {

QStringList labels(const QList<CompletionItem>& items)
{
    QStringList result;
    for (const CompletionItem& item : items) {
        result.append(item.label);
    }
    return result;
}

// Apple, Banana, apricot, apron: ids 1 to 4.
QList<CompletionItem> fruit()
{
    return {completionItem(u"1"_qs, u"Apple"_qs), completionItem(u"2"_qs, u"Banana"_qs),
            completionItem(u"3"_qs, u"apricot"_qs), completionItem(u"4"_qs, u"apron"_qs)};
}

} // namespace

TEST(CompletionStateTest, FilterKeepsPrefixMatchesInOrder)
{
    // Its label and insert text do not begin with "ap", so only the filter text can bring it into
    // the results for "AP" and "appe".
    CompletionItem byFilterText = completionItem(u"5"_qs, u"Some label"_qs, u"x"_qs);
    byFilterText.filterText = u"appendix"_qs;
    // It sets no filter text and is found by either of the other two: "AP" matches through
    // "apply()", "(" through the label.
    CompletionItem byInsertText = completionItem(u"6"_qs, u"(method)"_qs, u"apply()"_qs);
    const CompletionItem accented = completionItem(u"7"_qs, u"\u00c9cole"_qs);
    QList<CompletionItem> items = fruit();
    items << byFilterText << byInsertText << accented;

    struct Case {
        QString query;
        QStringList expected;
    };
    // Matches keep the order of the item list. The query "e" must find nothing, because a prefix
    // has to end at a whole character and the accent belongs to the first letter of the accented
    // label.
    const Case cases[] = {
        {QString(), {u"Apple"_qs, u"Banana"_qs, u"apricot"_qs, u"apron"_qs, u"Some label"_qs, u"(method)"_qs, u"\u00c9cole"_qs}},
        {u"AP"_qs, {u"Apple"_qs, u"apricot"_qs, u"apron"_qs, u"Some label"_qs, u"(method)"_qs}},
        {u"apr"_qs, {u"apricot"_qs, u"apron"_qs}},
        {u"pp"_qs, {}},  // no substring matching
        {u"appe"_qs, {u"Some label"_qs}},
        {u"("_qs, {u"(method)"_qs}},
        // Full lower-casing and Unicode-text prefixes: a decomposed query matches a precomposed label.
        {u"\u00e9c"_qs, {u"\u00c9cole"_qs}},
        {u"e\u0301"_qs, {u"\u00c9cole"_qs}},
        {u"e"_qs, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        EXPECT_EQ(labels(filterCompletionItems(items, c.query)), c.expected);
    }
}

TEST(CompletionStateTest, SessionSelectionMovesWrapAround)
{
    // The query "a" leaves Apple, apricot and apron, so valid indices run from 0 to 2 and index 1
    // is apricot, not Banana as in the full list.
    const auto session = [](std::optional<qsizetype> index) {
        return CompletionSession(fruit(), EditorPosition(1, 1), u"a"_qs, std::nullopt, index);
    };
    EXPECT_EQ(session(std::nullopt).selectedIndex, 0);
    EXPECT_EQ(session(9).selectedIndex, 2);   // three matches: clamped to the last
    EXPECT_EQ(session(-4).selectedIndex, 0);
    EXPECT_EQ(session(1).selectedItem()->label, u"apricot"_qs);

    struct Case {
        const char* name;
        std::optional<qsizetype> from;
        bool up;
        std::optional<qsizetype> to;
    };
    const Case cases[] = {
        {"up from the first", 0, true, 2},   {"down from the last", 2, false, 0},
        {"up", 2, true, 1},                  {"down", 0, false, 1},
        {"up from nothing", std::nullopt, true, 2}, {"down from nothing", std::nullopt, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompletionSession moved = session(0);
        // The constructor turns a missing index into 0, so the field is written afterwards to get
        // a session that has matches but no selection.
        moved.selectedIndex = c.from;
        c.up ? moved.moveSelectionUp() : moved.moveSelectionDown();
        EXPECT_EQ(moved.selectedIndex, c.to);
    }

    // The requested index 2 cannot be clamped into an empty list, so it becomes no selection, and
    // moving must leave it that way instead of wrapping around a size of zero.
    CompletionSession empty(fruit(), EditorPosition(1, 1), u"zzz"_qs, std::nullopt, 2);
    EXPECT_TRUE(empty.filteredItems.isEmpty());
    EXPECT_EQ(empty.selectedIndex, std::nullopt);
    EXPECT_EQ(empty.selectedItem(), std::nullopt);
    EXPECT_EQ(empty.acceptance(), std::nullopt);
    empty.moveSelectionUp();
    empty.moveSelectionDown();
    EXPECT_EQ(empty.selectedIndex, std::nullopt);
}

TEST(CompletionStateTest, UpdatingTheQueryKeepsTheSelectedItemWhileItMatches)
{
    const EditorRange opened(1, 1, 1, 2);
    CompletionSession session(fruit(), EditorPosition(1, 2), QString(), opened);
    session.moveSelectionDown();
    session.moveSelectionDown();
    ASSERT_EQ(session.selectedItem()->label, u"apricot"_qs);

    session.updateQuery(u"apr"_qs);  // apricot moves from index 2 to 0
    EXPECT_EQ(session.selectedIndex, 0);
    EXPECT_EQ(session.selectedItem()->id, u"3"_qs);
    EXPECT_EQ(session.replacementRange, opened);
    session.moveSelectionDown();
    session.updateQuery(u"a"_qs);  // apron: index 1 of [apricot, apron] becomes 2 of [Apple, apricot, apron]
    EXPECT_EQ(session.selectedIndex, 2);

    const EditorRange widened(1, 1, 1, 4);
    session.updateQuery(u"apri"_qs, widened);  // apron no longer matches: the first match
    EXPECT_EQ(labels(session.filteredItems), QStringList{u"apricot"_qs});
    EXPECT_EQ(session.selectedIndex, 0);
    EXPECT_EQ(session.replacementRange, widened);

    session.updateQuery(u"apriz"_qs);  // nothing matches; still open, nothing selected
    EXPECT_TRUE(session.filteredItems.isEmpty());
    EXPECT_EQ(session.selectedIndex, std::nullopt);
    session.updateQuery(QString());  // filtered from all items again, not from the last list
    EXPECT_EQ(session.filteredItems.size(), 4);
    EXPECT_EQ(session.selectedIndex, 0);
    // Filtering rewrites only the shown list. The full list has to stay intact, or deleting typed
    // characters could not bring items back.
    EXPECT_EQ(session.items, fruit());
}

TEST(CompletionStateTest, OpeningAndClosing)
{
    CompletionState state;
    EXPECT_FALSE(state.isActive());
    EXPECT_TRUE(state.visibleItems().isEmpty());
    EXPECT_EQ(state.selectedIndex(), std::nullopt);
    state.moveSelectionDown();
    state.updateQuery(u"a"_qs);
    EXPECT_EQ(state.accept(), std::nullopt);
    EXPECT_EQ(state, CompletionState());

    state.open(fruit(), EditorPosition(2, 3), u"b"_qs);
    EXPECT_TRUE(state.isActive());
    EXPECT_EQ(state.items().size(), 4);
    EXPECT_EQ(labels(state.visibleItems()), QStringList{u"Banana"_qs});
    EXPECT_EQ(state.selectedItem()->label, u"Banana"_qs);

    // An empty answer closes an open list.
    state.open({}, EditorPosition(2, 3), QString());
    EXPECT_FALSE(state.isActive());

    // Items of which none matches: open, nothing shown or selected.
    state.open(fruit(), EditorPosition(2, 3), u"q"_qs);
    EXPECT_TRUE(state.isActive());
    EXPECT_TRUE(state.visibleItems().isEmpty());
    EXPECT_EQ(state.selectedIndex(), std::nullopt);
    // Accepting with nothing selected gives no acceptance and leaves the session open. A key
    // behaves differently here: handleKey closes a list that shows nothing.
    EXPECT_EQ(state.accept(), std::nullopt);
    EXPECT_TRUE(state.isActive());
}

TEST(CompletionStateTest, AListThatShowsNothingTakesNoKey)
{
    // Whether the answer's items were all filtered away when it came or by typing afterwards, the
    // list shows nothing: every key goes to the text, as with no list, and the hidden list goes.
    for (const bool typedAway : {false, true}) {
        for (const CompletionKey key : {CompletionKey::up, CompletionKey::down, CompletionKey::enter,
                                        CompletionKey::tab, CompletionKey::escape}) {
            CompletionState state;
            state.open(fruit(), EditorPosition(2, 3), typedAway ? u"a"_qs : u"zzz"_qs);
            if (typedAway) {
                ASSERT_FALSE(state.visibleItems().isEmpty());
                state.updateQuery(u"azzz"_qs);
            }
            ASSERT_TRUE(state.visibleItems().isEmpty());
            // The result says ignored although the state changes: it tells the caller what to do
            // with the key, not whether a list was closed.
            EXPECT_EQ(state.handleKey(key), CompletionKeyHandlingResult::ignored()) << int(key) << typedAway;
            EXPECT_FALSE(state.isActive());
        }
    }
}

TEST(CompletionStateTest, KeysDriveTheList)
{
    const EditorRange range(3, 1, 3, 3);
    const auto opened = [&] {
        CompletionState state;
        state.open(fruit(), EditorPosition(3, 3), u"ap"_qs, range);
        return state;
    };

    // Without a session every key is ignored, escape included.
    for (const CompletionKey key : {CompletionKey::up, CompletionKey::down, CompletionKey::enter,
                                    CompletionKey::tab, CompletionKey::escape}) {
        CompletionState none;
        EXPECT_EQ(none.handleKey(key), CompletionKeyHandlingResult::ignored());
    }

    CompletionState state = opened();
    EXPECT_EQ(state.handleKey(u"ArrowUp"_qs), CompletionKeyHandlingResult::moved());
    EXPECT_EQ(state.selectedItem()->label, u"apron"_qs);
    // A modifier turns a known key into an ignored one. With items showing, this key and the space
    // leave the list open and the selection in place.
    EXPECT_EQ(state.handleKey(EditorKeyEvent(u"down"_qs, {u"shift"_qs})), CompletionKeyHandlingResult::ignored());
    EXPECT_EQ(state.handleKey(u"space"_qs), CompletionKeyHandlingResult::ignored());
    EXPECT_EQ(state.selectedItem()->label, u"apron"_qs);
    EXPECT_EQ(state.handleKey(EditorKeyEvent(u"Down"_qs, {})), CompletionKeyHandlingResult::moved());
    EXPECT_EQ(state.selectedItem()->label, u"Apple"_qs);

    const CompletionAcceptance apple(fruit()[0], u"ap"_qs, EditorPosition(3, 3), range);
    EXPECT_EQ(state.handleKey(u"Tab"_qs), CompletionKeyHandlingResult::accepted(apple));
    EXPECT_FALSE(state.isActive());

    state = opened();
    // Accepting directly gives the same result as the key and closes the list too, so a second
    // accept would have nothing to return.
    EXPECT_EQ(state.accept(), apple);
    EXPECT_FALSE(state.isActive());

    state = opened();
    EXPECT_EQ(state.handleKey(u"ESC"_qs), CompletionKeyHandlingResult::closed());
    EXPECT_FALSE(state.isActive());
}

TEST(CompletionStateTest, KeyNames)
{
    struct Case {
        QString name;
        std::optional<CompletionKey> key;
    };
    const Case cases[] = {
        {u"up"_qs, CompletionKey::up},        {u"ArrowUp"_qs, CompletionKey::up},
        {u"DOWN"_qs, CompletionKey::down},    {u"arrowdown"_qs, CompletionKey::down},
        {u"Return"_qs, CompletionKey::enter}, {u"enter"_qs, CompletionKey::enter},
        {u"tab"_qs, CompletionKey::tab},      {u"Escape"_qs, CompletionKey::escape},
        {u"eSc"_qs, CompletionKey::escape},   {u"space"_qs, std::nullopt},
        {u"arrow up"_qs, std::nullopt},       {QString(), std::nullopt},
    };
    // Names are matched without regard to case but otherwise exactly, so "arrow up" with a space
    // names no key. Holding control makes even a known name give no key.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(completionKey(c.name), c.key);
        EXPECT_EQ(completionKey(EditorKeyEvent(c.name, {})), c.key);
        EXPECT_EQ(completionKey(EditorKeyEvent(c.name, {u"control"_qs})), std::nullopt);
    }
}

TEST(CompletionStateTest, AcceptanceAppliesAtTheAnchorOrTheGivenCaret)
{
    const TextBuffer buffer(u"foo.ba\nbar"_qs);
    const CompletionItem item = completionItem(u"1"_qs, u"baz"_qs);
    const CompletionAcceptance atAnchor(item, u"ba"_qs, EditorPosition(1, 7), std::nullopt);
    EXPECT_EQ(atAnchor.apply(buffer)->result.text, u"foo.baz\nbar"_qs);
    EXPECT_EQ(atAnchor.apply(buffer, EditorPosition(2, 2))->result.text, u"foo.ba\nbaz"_qs);

    const CompletionAcceptance withRange(item, u"ba"_qs, EditorPosition(1, 7), EditorRange(1, 1, 1, 4));
    const std::optional<CompletionEditApplication> application = withRange.apply(buffer, EditorPosition(2, 2));
    ASSERT_TRUE(application);
    EXPECT_EQ(application->result.text, u"baz.ba\nbar"_qs);
    EXPECT_EQ(application->result.selection, EditorSelection(3, 0));
}
