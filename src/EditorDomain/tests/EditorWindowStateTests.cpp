/*
 * Tests the JSON form of EditorWindowState by writing states, reading them back and damaging the
 * text in between. There are two ways in and out. toJson() and fromJson() work on JSON values,
 * keep the stated key order and throw JsonDecodingError on bad input; encodeWindowState() and
 * decodeWindowState() work on text, sort the keys and return nullopt when they fail. Many tests
 * start from richState(), change one thing and check that only that change decides the outcome.
 */
#include "EditorDomain/EditorLayoutService.h"
#include "EditorDomain/EditorWindowState.h"

#include "EditorWorkbenchPrinters.h"
#include "TestSupport/JsonFuzz.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace kestrova;
using kestrova::testing::reparse;

namespace {

// Pads n to eight decimal digits for the first UUID field, so groupID(9) starts with 00000009.
// Equal numbers give equal ids, which lets a test name a group of richState() without looking it
// up; n must stay within eight digits.
EditorGroupID groupID(int n)
{
    return EditorGroupID(QUuid(QStringLiteral("%1-0000-4000-8000-000000000000").arg(n, 8, 10, QLatin1Char('0'))));
}

// The tab id is random, so two results of richState() differ in their tab ids. A test that
// compares states has to keep the one it wrote.
EditorTab makeTab(const QString& name)
{
    return EditorTab(QUuid::createUuid(), QUrl(QStringLiteral("file:///demo/") + name), name, false, false, false);
}

// Three groups in split(horizontal, [1, split(vertical, [2, 3])]), tabs in two of them, focus on 2,
// and view states for two documents.
EditorWindowState richState()
{
    EditorWindowState state;
    state.layout = EditorLayout::split(
        EditorSplitOrientation::horizontal,
        {EditorLayout::group(groupID(1)),
         EditorLayout::split(EditorSplitOrientation::vertical, {EditorLayout::group(groupID(2)), EditorLayout::group(groupID(3))})});
    const EditorGroupService groups;
    for (int n = 1; n <= 3; ++n) {
        EditorGroup group(groupID(n).rawValue, {});
        // Group 3 stays without tabs, so the form also covers a group with nothing selected.
        if (n != 3) {
            // Tabs go in through the group service, which also fills the selection and the recent
            // order. The space and the letter outside ASCII take characters that URLs escape
            // through the round trip.
            groups.open(makeTab(QStringLiteral("a b.txt")), group);
            groups.open(makeTab(QStringLiteral("caf\u00e9-%1.txt").arg(n)), group);
        }
        state.groups.insert(groupID(n), group);
    }
    state.groups[groupID(1)].tabs[0].isPinned = true;
    state.focusedGroupID = groupID(2);
    // This order differs from the 1, 2, 3 of the layout, so a reader that rebuilt it from the tree
    // would be caught.
    state.mruGroupIDs = {groupID(2), groupID(1), groupID(3)};
    state.viewStates.insert(QUrl(QStringLiteral("file:///demo/a%20b.txt")),
                            EditorViewState(EditorSelection(12, 3), 0.5, 1800.25));
    // The plain constructor would turn -12 into 0; unclamped() keeps it, so the round trip has a
    // negative offset to preserve.
    state.viewStates.insert(QUrl(QStringLiteral("editor-workbench-diff://comparison/x?left=1")),
                            EditorViewState::unclamped(EditorSelection(0, 0), -12, 7));
    return state;
}

// Works on the raw text because a parsed QJsonObject sorts its keys and so loses the written
// order. Candidates that do not occur are left out. The first occurrence counts, whatever its
// depth, so a nested member of the same name further up in the text would decide the position.
QStringList keysInTextOrder(const QByteArray& text, const QStringList& candidates)
{
    QList<std::pair<qsizetype, QString>> found;
    for (const QString& key : candidates) {
        // The opening quote and the closing quote with its colon make this match whole member
        // names only: a search for group does not stop at groups, nor at a string value.
        const qsizetype at = text.indexOf("\"" + key.toUtf8() + "\":");
        if (at >= 0) {
            found.append({at, key});
        }
    }
    // Pairs compare by position first, so the keys come out in the order of the text.
    std::sort(found.begin(), found.end());
    QStringList keys;
    for (const auto& [at, key] : found) {
        keys.append(key);
    }
    return keys;
}

} // namespace

TEST(EditorWindowStateTest, InitialStateWritesSortedIndentedJsonAndReadsBackEqual)
{
    const EditorLayoutService service;
    const EditorWindowState state = service.initialState();
    const std::optional<QByteArray> text = EditorLayoutService::encodeWindowState(state);
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(text->contains("\n    \"")) << "indented, one member per line";
    // The candidates are listed in the order that toJson() uses, while the expected list is
    // alphabetical, so the sorting has to come from the encoder.
    EXPECT_EQ(keysInTextOrder(*text, {QStringLiteral("layout"), QStringLiteral("focusedGroupID"),
                                      QStringLiteral("mruGroupIDs"), QStringLiteral("groups"),
                                      QStringLiteral("viewStates")}),
              (QStringList{QStringLiteral("focusedGroupID"), QStringLiteral("groups"), QStringLiteral("layout"),
                           QStringLiteral("mruGroupIDs"), QStringLiteral("viewStates")}));

    // Read with Qt's own parser rather than with decodeWindowState(), so that a mistake made alike
    // in writing and reading would still show.
    const QJsonObject object = QJsonDocument::fromJson(*text).object();
    const QString id = state.focusedGroupID->description();
    // A leaf is an object under its case key, "group", with the id one level down in "_0". The id
    // is itself an object with a rawValue, here and in the two places checked next.
    EXPECT_EQ(object[u"layout"][u"group"][u"_0"][u"rawValue"].toString(), id);
    EXPECT_EQ(object[u"focusedGroupID"][u"rawValue"].toString(), id);
    EXPECT_EQ(object[u"mruGroupIDs"].toArray(), (QJsonArray{QJsonObject{{QStringLiteral("rawValue"), id}}}));
    ASSERT_EQ(object[u"groups"].toArray().size(), 1);
    EXPECT_EQ(object[u"groups"][0][u"group"][u"tabs"].toArray(), QJsonArray());
    EXPECT_EQ(object[u"viewStates"].toArray(), QJsonArray());

    EXPECT_EQ(EditorLayoutService::decodeWindowState(*text), state);
}

TEST(EditorWindowStateTest, ARichStateRoundTripsInItsStatedKeyOrder)
{
    const EditorWindowState state = richState();
    const QByteArray compact = state.toJson().toJsonText();
    // Pins the nesting of the tree as well as the order of orientation before children.
    EXPECT_TRUE(compact.startsWith("{\"layout\":{\"split\":{\"orientation\":\"horizontal\",\"children\":[{\"group\":{\"_0\":"
                                   "{\"rawValue\":\"00000001-0000-4000-8000-000000000000\"}}}"))
        << compact.toStdString();
    EXPECT_EQ(keysInTextOrder(compact, {QStringLiteral("layout"), QStringLiteral("focusedGroupID"),
                                        QStringLiteral("mruGroupIDs"), QStringLiteral("groups"),
                                        QStringLiteral("viewStates")}),
              (QStringList{QStringLiteral("layout"), QStringLiteral("focusedGroupID"), QStringLiteral("mruGroupIDs"),
                           QStringLiteral("groups"), QStringLiteral("viewStates")}));
    // The URL keeps its escape %20 in the text, and the offsets are plain numbers, not strings.
    EXPECT_TRUE(compact.contains("{\"url\":\"file:///demo/a%20b.txt\",\"state\":{\"selection\":{\"location\":12,"
                                 "\"length\":3},\"scrollHorizontal\":0.5,\"scrollVertical\":1800.25}}"));
    EXPECT_EQ(EditorWindowState::fromJson(reparse(state.toJson())), state);

    const std::optional<QByteArray> text = EditorLayoutService::encodeWindowState(state);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(EditorLayoutService::decodeWindowState(*text), state);

    // Array order does not matter when reading.
    QJsonObject object = QJsonDocument::fromJson(*text).object();
    // Both arrays are read into maps keyed by id or URL, so reversing them changes nothing.
    // mruGroupIDs is left alone, because there the order is the content.
    for (const char* key : {"groups", "viewStates"}) {
        QJsonArray reversed;
        for (const QJsonValue& entry : object[QLatin1String(key)].toArray()) {
            reversed.prepend(entry);
        }
        object[QLatin1String(key)] = reversed;
    }
    EXPECT_EQ(EditorLayoutService::decodeWindowState(QJsonDocument(object).toJson()), state);
}

TEST(EditorWindowStateTest, FocusIsOptionalAndNamesAGroupOnlyWhenItExists)
{
    EditorWindowState state = richState();
    EXPECT_EQ(state.focusedGroup(), state.groups.value(groupID(2)));
    // A focus on an unknown group is allowed in the state and simply finds no group.
    state.focusedGroupID = groupID(9);
    EXPECT_EQ(state.focusedGroup(), std::nullopt);

    state.focusedGroupID.reset();
    EXPECT_EQ(state.focusedGroup(), std::nullopt);
    const QByteArray text = *EditorLayoutService::encodeWindowState(state);
    // Without focus the member is left out, not written as null. The reader takes an explicit null
    // as well, as the last check here shows.
    EXPECT_FALSE(text.contains("focusedGroupID"));
    EXPECT_EQ(EditorLayoutService::decodeWindowState(text), state);

    QJsonObject object = QJsonDocument::fromJson(text).object();
    object.insert(QStringLiteral("focusedGroupID"), QJsonValue::Null);
    EXPECT_EQ(EditorLayoutService::decodeWindowState(QJsonDocument(object).toJson()), state);
}

TEST(EditorWindowStateTest, ReadingFailsOnMalformedInput)
{
    const QJsonObject valid = reparse(richState().toJson()).toObject();
    // Tells only whether a state came out; the reason for a refusal is lost on this path.
    const auto decodes = [](const QJsonObject& object) {
        return EditorLayoutService::decodeWindowState(QJsonDocument(object).toJson()).has_value();
    };
    // The untouched form has to decode first, or the failures below would prove nothing about the
    // single change each one makes.
    ASSERT_TRUE(decodes(valid));
    // A cut-off object, an array at the top and no text at all give an empty result rather than an
    // exception.
    EXPECT_FALSE(EditorLayoutService::decodeWindowState("{\"layout\": ").has_value());
    EXPECT_FALSE(EditorLayoutService::decodeWindowState("[]").has_value());
    EXPECT_FALSE(EditorLayoutService::decodeWindowState("").has_value());

    // focusedGroupID is not in this list because a state may lack it.
    for (const char* key : {"layout", "mruGroupIDs", "groups", "viewStates"}) {
        QJsonObject copy = valid;
        copy.remove(QLatin1String(key));
        EXPECT_FALSE(decodes(copy)) << key;
    }

    // The layout's case keys: exactly one of "group" and "split".
    const QJsonObject leaf = reparse(EditorLayout::group(groupID(1)).toJson()).toObject();
    QJsonObject both = leaf;
    both.insert(QStringLiteral("split"), QJsonObject{{QStringLiteral("orientation"), QStringLiteral("vertical")},
                                                     {QStringLiteral("children"), QJsonArray()}});
    // With the misspelt key no known case is present, while the other object has two. Both count
    // as a wrong number of keys and give the same message.
    const QJsonObject unknownOnly{{QStringLiteral("grou"), leaf[u"group"]}};
    for (const QJsonObject& layout : {both, unknownOnly}) {
        try {
            EditorLayout::fromJson(layout);
            // Reached only when fromJson() accepts the layout. The catch takes JsonDecodingError
            // alone, so an exception of another type would fail the test.
            ADD_FAILURE() << "decoded " << QJsonDocument(layout).toJson().toStdString();
        } catch (const JsonDecodingError& error) {
            EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.");
        }
        QJsonObject copy = valid;
        copy.insert(QStringLiteral("layout"), layout);
        EXPECT_FALSE(decodes(copy));
    }
    // Unknown members beside a single valid case key are ignored, since only the known case keys
    // are counted.
    QJsonObject leafWithExtra = leaf;
    leafWithExtra.insert(QStringLiteral("other"), 1);
    EXPECT_EQ(EditorLayout::fromJson(leafWithExtra), EditorLayout::group(groupID(1)));

    // The names are matched exactly, so "Horizontal" with a capital letter is refused like any
    // unknown word.
    for (const char* orientation : {"Horizontal", "VERTICAL", "diagonal", ""}) {
        // The child is a valid leaf, which leaves the orientation as the only reason to refuse.
        const QJsonObject split{{QStringLiteral("split"),
                                 QJsonObject{{QStringLiteral("orientation"), QLatin1String(orientation)},
                                             {QStringLiteral("children"), QJsonArray{leaf}}}}};
        EXPECT_THROW(EditorLayout::fromJson(split), JsonDecodingError) << orientation;
    }

    // Bad ids, URLs and numbers inside the entries.
    QJsonObject copy = valid;
    copy.insert(QStringLiteral("mruGroupIDs"), QJsonArray{QJsonObject{{QStringLiteral("rawValue"), QStringLiteral("x")}}});
    EXPECT_FALSE(decodes(copy));
    copy = valid;
    QJsonArray viewStates = copy[u"viewStates"].toArray();
    // Qt's JSON containers hand out copies, so a change deep inside has to be stored back level by
    // level: the entry into the array, then the array into the object.
    QJsonObject entry = viewStates[0].toObject();
    // The bracket opens an IPv6 host that is never closed, so QUrl cannot parse it.
    entry.insert(QStringLiteral("url"), QStringLiteral("http://[bad"));
    viewStates[0] = entry;
    copy.insert(QStringLiteral("viewStates"), viewStates);
    EXPECT_FALSE(decodes(copy));
    // Starts again from the valid form, so the bad URL above does not hide the result of this
    // case.
    copy = valid;
    viewStates = copy[u"viewStates"].toArray();
    entry = viewStates[0].toObject();
    QJsonObject viewState = entry[u"state"].toObject();
    // The text "12" is not converted to the number 12.
    viewState.insert(QStringLiteral("scrollVertical"), QStringLiteral("12"));
    entry.insert(QStringLiteral("state"), viewState);
    viewStates[0] = entry;
    copy.insert(QStringLiteral("viewStates"), viewStates);
    EXPECT_FALSE(decodes(copy));
}

TEST(EditorWindowStateTest, TheSameGroupOrDocumentTwiceIsNotAState)
{
    QJsonObject object = reparse(richState().toJson()).toObject();
    for (const char* key : {"groups", "viewStates"}) {
        QJsonObject copy = object;
        QJsonArray entries = copy[QLatin1String(key)].toArray();
        // Even an exact copy of an entry is refused, so the reader never has to choose which of
        // the two should count.
        entries.append(entries.at(0));
        copy.insert(QLatin1String(key), entries);
        EXPECT_THROW(EditorWindowState::fromJson(copy), JsonDecodingError) << key;
        EXPECT_FALSE(EditorLayoutService::decodeWindowState(QJsonDocument(copy).toJson()).has_value()) << key;
    }
}

TEST(EditorWindowStateTest, ViewStateOffsetsAreClampedOnlyByTheConstructor)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // The constructor replaces negative offsets and NaN with 0 and leaves the valid offset beside
    // them as it is.
    EXPECT_EQ(EditorViewState(EditorSelection(1, 2), -12, 5), EditorViewState::unclamped(EditorSelection(1, 2), 0, 5));
    EXPECT_EQ(EditorViewState(EditorSelection(1, 2), 3, nan), EditorViewState::unclamped(EditorSelection(1, 2), 3, 0));
    EXPECT_EQ(EditorViewState(EditorSelection(1, 2), -0.5, -infinity).scrollVertical, 0.0);
    // NaN is not equal to itself, so two view states built from the same NaN differ. A state that
    // holds one could not pass a comparison after a round trip.
    EXPECT_NE(EditorViewState::unclamped(EditorSelection(1, 2), nan, 0), EditorViewState::unclamped(EditorSelection(1, 2), nan, 0));
    EXPECT_NE(EditorViewState(EditorSelection(1, 2), 0, 0), EditorViewState(EditorSelection(1, 3), 0, 0));

    // A stored negative offset survives a round trip.
    EditorWindowState state = richState();
    const QUrl url(QStringLiteral("file:///demo/neg.txt"));
    // The reader must rebuild view states without clamping: through the plain constructor the -12
    // would come back as 0 and the states would differ.
    state.viewStates.insert(url, EditorViewState::unclamped(EditorSelection::unclamped(-1, 4), -12, -0.25));
    const std::optional<EditorWindowState> read
        = EditorLayoutService::decodeWindowState(*EditorLayoutService::encodeWindowState(state));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->viewStates.value(url).scrollHorizontal, -12);
    EXPECT_EQ(*read, state);

    // Offsets without a JSON number make the whole state unwritable.
    for (const double offset : {nan, infinity, -infinity}) {
        EditorWindowState unwritable = richState();
        unwritable.viewStates.insert(url, EditorViewState::unclamped(EditorSelection(0, 0), 1, offset));
        EXPECT_EQ(EditorLayoutService::encodeWindowState(unwritable), std::nullopt) << offset;
        // Inserting under the same URL replaces the entry above, so this time the horizontal
        // offset alone is at fault.
        unwritable.viewStates.insert(url, EditorViewState::unclamped(EditorSelection(0, 0), offset, 1));
        EXPECT_EQ(EditorLayoutService::encodeWindowState(unwritable), std::nullopt) << offset;
    }
}

TEST(EditorWindowStateTest, LayoutsCompareByShapeAndOrder)
{
    const EditorLayout a = EditorLayout::group(groupID(1));
    const EditorLayout b = EditorLayout::group(groupID(2));
    EXPECT_EQ(EditorLayout::split(EditorSplitOrientation::horizontal, {a, b}),
              EditorLayout::split(EditorSplitOrientation::horizontal, {a, b}));
    // The order of the children is the order on screen, so swapping them gives another layout.
    EXPECT_NE(EditorLayout::split(EditorSplitOrientation::horizontal, {a, b}),
              EditorLayout::split(EditorSplitOrientation::horizontal, {b, a}));
    EXPECT_NE(EditorLayout::split(EditorSplitOrientation::horizontal, {a, b}),
              EditorLayout::split(EditorSplitOrientation::vertical, {a, b}));
    // Comparison does not simplify: a split around one leaf is not equal to that leaf, although
    // removeGroup() would reduce it to the leaf.
    EXPECT_NE(EditorLayout::split(EditorSplitOrientation::horizontal, {a}), a);
    EXPECT_NE(EditorLayout::split(EditorSplitOrientation::horizontal, {a}),
              EditorLayout::split(EditorSplitOrientation::horizontal, {a, a}));
    EXPECT_NE(a, b);

    EXPECT_EQ(groupID(7).description(), QStringLiteral("00000007-0000-4000-8000-000000000000"));
    // Ids that compare equal must hash equal, or lookups in the sets and hashes keyed by group
    // would miss.
    EXPECT_EQ(qHash(groupID(7)), qHash(EditorGroupID(groupID(7).rawValue)));
    EXPECT_EQ(rawValue(EditorSplitOrientation::vertical), QStringLiteral("vertical"));
}

TEST(EditorWindowStateTest, MutatedFormsFailOnlyWithDecodingErrors)
{
    const EditorLayoutService service;
    EditorWindowState empty = service.initialState();
    // Clearing the focus gives a third starting form, one that lacks the focusedGroupID member.
    empty.focusedGroupID.reset();
    const std::vector<QJsonValue> forms{reparse(richState().toJson()), reparse(service.initialState().toJson()),
                                        reparse(empty.toJson())};
    // Holds the real member names and values together with near misses such as "Vertical" and the
    // broken URL, so mutations can land close to valid input. The id of group 1 is one that
    // richState() uses.
    const QStringList vocabulary{
        QStringLiteral("layout"),      QStringLiteral("focusedGroupID"), QStringLiteral("mruGroupIDs"),
        QStringLiteral("groups"),      QStringLiteral("viewStates"),     QStringLiteral("group"),
        QStringLiteral("split"),       QStringLiteral("orientation"),    QStringLiteral("children"),
        QStringLiteral("horizontal"),  QStringLiteral("vertical"),       QStringLiteral("Vertical"),
        QStringLiteral("rawValue"),    QStringLiteral("url"),            QStringLiteral("state"),
        QStringLiteral("selection"),   QStringLiteral("location"),       QStringLiteral("length"),
        QStringLiteral("scrollHorizontal"), QStringLiteral("scrollVertical"), QStringLiteral("tabs"),
        QStringLiteral("mruTabIDs"),   QStringLiteral("activeTabID"),    groupID(1).description(),
        QStringLiteral("file:///demo/x"), QStringLiteral("http://[")};
    // The callback does not catch what fromJson() throws, so a refusal passes out to
    // fuzzDecoding(). An ASSERT that fails in here ends only this one call.
    const int decoded = kestrova::testing::fuzzDecoding(forms, vocabulary, [](const QJsonValue& input) {
        const EditorWindowState read = EditorWindowState::fromJson(input);
        // Whatever decodes writes and reads back equal (offsets read from JSON are finite).
        const std::optional<QByteArray> text = EditorLayoutService::encodeWindowState(read);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(EditorLayoutService::decodeWindowState(*text), read);
    });
    // Requires more than 50 inputs to have decoded. Without this the test would also pass if every
    // mutated form were refused and the round trip above never ran.
    EXPECT_GT(decoded, 50);
}
