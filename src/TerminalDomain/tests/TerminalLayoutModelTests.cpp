/*
 * Tests the terminal layout's data types: the split tree, the state around it, panes, tabs,
 * directory URLs, pane ids and their JSON forms. Trees are written in a compact notation that
 * tree() parses and describe() prints, so expected shapes can be compared as strings. The JSON
 * tests go from exact output, through round trips and deliberate leniency, to refused documents
 * and fuzzed input. Equality of whole values carries most of the checks, which is why it has tests
 * of its own.
 */
#include "TerminalDomain/FileURL.h"
#include "TerminalDomain/TerminalLayoutState.h"
#include "TerminalDomain/TerminalPaneIDGenerating.h"
#include "TerminalDomain/TerminalTab.h"

#include "TerminalTestSupport.h"
#include "TestSupport/JsonFuzz.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using namespace kestrova;
using kestrova::testing::describe;
using kestrova::testing::reparse;
using kestrova::testing::tree;

namespace {

// Takes text that is already percent-encoded, so "%20" means a space and "%FF" a raw byte.
// QUrl::fromLocalFile would instead read the percent sign as part of the name.
QUrl fileURL(const char* text)
{
    return QUrl(QString::fromUtf8(text));
}

// Goes through the pane's constructor, so the directory is standardised on the way in.
TerminalPane pane(const char* id, const char* path)
{
    return TerminalPane(TerminalPaneID(id), QStringLiteral("Terminal"), fileURL(path));
}

} // namespace

TEST(TerminalLayoutNodeTest, TreeOperations)
{
    // In the notation V is a vertical and H a horizontal split, with the leading side first, and
    // "-" stands for no tree at all. Every row applies the same id to lookup, removal and
    // replacement.
    struct Case {
        const char* tree;
        const char* id;
        const char* paneIDs;
        bool contains;
        const char* removing;
        const char* replacing; // the leaf replaced by V(X,Y)
        const char* first;
    };
    // Removing a leaf dissolves its parent split. In V(A,H(B,C)), taking out B leaves H with C
    // alone, so C moves up and the result is V(A,C). Replacing keeps the parent and puts the new
    // subtree in the leaf's position. An id that is not in the tree returns the same shape from
    // both operations.
    const Case cases[] = {
        {"A", "A", "A", true, "-", "V(X,Y)", "A"},
        {"A", "Z", "A", false, "A", "A", "A"},
        {"V(A,H(B,C))", "B", "A B C", true, "V(A,C)", "V(A,H(V(X,Y),C))", "A"},
        {"V(A,H(B,C))", "A", "A B C", true, "H(B,C)", "V(V(X,Y),H(B,C))", "A"},
        {"V(A,H(B,C))", "C", "A B C", true, "V(A,B)", "V(A,H(B,V(X,Y)))", "A"},
        {"V(A,H(B,C))", "Z", "A B C", false, "V(A,H(B,C))", "V(A,H(B,C))", "A"},
        {"H(V(A,B),C)", "A", "A B C", true, "H(B,C)", "H(V(V(X,Y),B),C)", "A"},
        // The sibling subtree moves up into its parent's place and keeps the grandparent's axis.
        {"H(V(A,H(B,C)),D)", "A", "A B C D", true, "H(H(B,C),D)", "H(V(V(X,Y),H(B,C)),D)", "A"},
        // A duplicated id (only in hand-built trees): every matching leaf goes.
        {"V(A,H(B,A))", "A", "A B A", true, "B", "V(V(X,Y),H(B,V(X,Y)))", "A"},
    };
    const TerminalLayoutNode replacement = tree(u"V(X,Y)");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tree) + " / " + c.id);
        const TerminalLayoutNode node = tree(QString::fromUtf8(c.tree));
        // Proves that parsing and printing agree for this tree before the string comparisons below
        // rely on them.
        ASSERT_EQ(describe(node), QString::fromUtf8(c.tree));
        QStringList ids;
        for (const auto& id : node.paneIDs()) {
            ids.append(id.rawValue);
        }
        // The ids come leading side first, and a repeated id is listed each time it occurs, as in
        // "A B A".
        EXPECT_EQ(ids.join(u' '), QString::fromUtf8(c.paneIDs));
        EXPECT_EQ(node.contains(TerminalPaneID(c.id)), c.contains);
        // Removal can leave nothing: taking A out of the single leaf "A" is described as "-".
        EXPECT_EQ(describe(node.removingPane(TerminalPaneID(c.id))), QString::fromUtf8(c.removing));
        EXPECT_EQ(describe(node.replacingPane(TerminalPaneID(c.id), replacement)), QString::fromUtf8(c.replacing));
        EXPECT_EQ(node.firstPaneID(), TerminalPaneID(c.first));
        EXPECT_EQ(describe(node), QString::fromUtf8(c.tree)) << "operations must leave the receiver unchanged";
    }
}

TEST(TerminalLayoutNodeTest, EqualityIsStructural)
{
    EXPECT_EQ(tree(u"V(A,H(B,C))"), tree(u"V(A,H(B,C))"));
    EXPECT_NE(tree(u"V(A,H(B,C))"), tree(u"H(A,H(B,C))"));
    // Swapping two siblings makes a different tree even though the ids and axes are the same.
    EXPECT_NE(tree(u"V(A,H(B,C))"), tree(u"V(A,H(C,B))"));
    // A leaf and a split differ in both directions of the comparison, even when they share the
    // same id.
    EXPECT_NE(tree(u"A"), tree(u"V(A,A)"));
    EXPECT_NE(tree(u"V(A,A)"), tree(u"A"));
    EXPECT_EQ(tree(u"V(A,B)").splitAxis(), TerminalSplitAxis::vertical);
    // A leaf has no axis, so callers must handle the empty optional.
    EXPECT_EQ(tree(u"A").splitAxis(), std::nullopt);
}

TEST(TerminalLayoutStateTest, EqualityIgnoresInsertionOrderButNotFocus)
{
    // The two states get the same panes in opposite order, so their equality cannot depend on how
    // the container was filled.
    TerminalLayoutState left{tree(u"V(A,B)"), {}, TerminalPaneID("A")};
    left.panes.insert(TerminalPaneID("A"), pane("A", "file:///a"));
    left.panes.insert(TerminalPaneID("B"), pane("B", "file:///b"));
    TerminalLayoutState right{tree(u"V(A,B)"), {}, TerminalPaneID("A")};
    right.panes.insert(TerminalPaneID("B"), pane("B", "file:///b"));
    right.panes.insert(TerminalPaneID("A"), pane("A", "file:///a"));
    EXPECT_EQ(left, right);

    // One field is changed at a time and put back before the next change, so each inequality has a
    // single cause.
    right.focusedPaneID.reset();
    EXPECT_NE(left, right);
    right.focusedPaneID = TerminalPaneID("A");
    right.panes[TerminalPaneID("B")].cwdURL = fileURL("file:///b/");
    EXPECT_NE(left, right) << "a trailing slash makes a different directory";
    right.panes[TerminalPaneID("B")].cwdURL = fileURL("file:///b");
    right.root.reset();
    EXPECT_NE(left, right);
    EXPECT_EQ(TerminalLayoutState{}, TerminalLayoutState{});
}

TEST(FileURLTest, StandardisingResolvesDotSegmentsOfFileURLsOnly)
{
    struct Case {
        const char* given;
        const char* standardised;
    };
    // A "." or ".." at the end leaves a trailing slash, because it names a directory: "/tmp/a/.."
    // becomes "/tmp/". Climbing above the root stops at the root, and a slash already at the end
    // is kept. In "a/b/../../c/" the two climbs cancel b and then a, leaving "c/". A name of three
    // dots is an ordinary name.
    const Case cases[] = {
        {"file:///tmp/./project", "file:///tmp/project"},
        {"file:///tmp/a/../b", "file:///tmp/b"},
        {"file:///tmp/a/b/../../c/", "file:///tmp/c/"},
        {"file:///tmp/a/.", "file:///tmp/a/"},
        {"file:///tmp/a/..", "file:///tmp/"},
        {"file:///../../etc", "file:///etc"},
        {"file:///tmp/project/", "file:///tmp/project/"},
        {"file:///tmp/with%20space/./x", "file:///tmp/with%20space/x"},
        // An encoded slash belongs to its name: "a%2F.." is one segment, not "a" then "..".
        {"file:///tmp/a%2F../x", "file:///tmp/a%2F../x"},
        {"file:///tmp/a%2Fb/../x", "file:///tmp/x"},
        {"file:///tmp/%FF/./x", "file:///tmp/%FF/x"},
        {"file:///tmp/...", "file:///tmp/..."},
        // A name climbed out of leaves no empty segment in front: "//x" would be no path of a URL.
        {"file:///home/../x", "file:///x"},
        {"file:///home/..//x./y", "file:///x./y"},
        {"https://example.com/a/../b", "https://example.com/a/../b"},
    };
    for (const auto& c : cases) {
        // Comparing the fully encoded text keeps "%2F" distinct from "/" and shows "%FF" as
        // written; a decoded form could blur such differences.
        EXPECT_EQ(fileurl::standardized(fileURL(c.given)).toString(QUrl::FullyEncoded), QString::fromUtf8(c.standardised))
            << c.given;
    }
}

TEST(FileURLTest, OddDirectoryNamesSurviveStandardisingAndSerialising)
{
    // These names contain characters with a meaning in URLs, JSON or percent encoding. The name
    // "%2F" is three literal characters, not an encoded slash.
    for (const char* name : {"a#b", "q?x=1", "100%", "%2F", "new\nline", "sp ace", "quo\"te'", "caf\xc3\xa9", "..."}) {
        const QString path = QStringLiteral("/tmp/") + QString::fromUtf8(name);
        // fromLocalFile escapes the name, and the "./x/../" in front gives standardising something
        // to remove without touching the name itself.
        const QUrl given = QUrl::fromLocalFile(QStringLiteral("/tmp/./x/../") + QString::fromUtf8(name));
        const QUrl standardised = fileurl::standardized(given);
        EXPECT_EQ(standardised.toLocalFile(), path) << name;
        EXPECT_EQ(standardised, QUrl::fromLocalFile(path)) << name;
        const QUrl decoded = fileurl::fromJson(reparse(fileurl::toJson(standardised)), u"cwdURL");
        // The URL and the local path are both compared, since the path is what finally names the
        // directory.
        EXPECT_EQ(decoded, standardised) << name;
        EXPECT_EQ(decoded.toLocalFile(), path) << name;
    }
}

TEST(TerminalPaneTest, OnlyTheInitialiserStandardisesTheDirectory)
{
    TerminalPane pane(TerminalPaneID("A"), QStringLiteral("Terminal"), fileURL("file:///tmp/x/../y"));
    EXPECT_EQ(pane.cwdURL, fileURL("file:///tmp/y"));
    // cwdURL is a plain public field, so an assignment stores exactly what it is given. Code that
    // assigns it directly has to standardise the URL first if it wants the constructor's form.
    pane.cwdURL = fileURL("file:///tmp/x/../z");
    EXPECT_EQ(pane.cwdURL, fileURL("file:///tmp/x/../z"));

    const TerminalTab tab(QStringLiteral("t1"), QStringLiteral("zsh"), fileURL("file:///tmp/./q"));
    EXPECT_EQ(tab.cwdURL, fileURL("file:///tmp/q"));
    // Standardising does not drop a trailing slash, so these two tabs differ.
    EXPECT_NE(tab, TerminalTab(QStringLiteral("t1"), QStringLiteral("zsh"), fileURL("file:///tmp/q/")));

    // Decoding keeps what was written.
    const auto decoded = TerminalPane::fromJson(
        json::parse(R"({"cwdURL":"file:///tmp/x/../y","title":"T","id":"A","extra":1})"));
    // The input also has its keys in an unusual order and carries an unknown "extra", neither of
    // which stops the decoding.
    EXPECT_EQ(decoded.cwdURL, fileURL("file:///tmp/x/../y"));
}

// Compares exact text, so the order of the keys is pinned along with their names and nesting.
TEST(TerminalLayoutJsonTest, WritesTheDocumentedShapes)
{
    EXPECT_EQ(tree(u"A").toJson().toJsonText(), QByteArray(R"({"pane":{"_0":"A"}})"));
    EXPECT_EQ(tree(u"H(A,B)").toJson().toJsonText(),
              QByteArray(R"({"split":{"axis":"horizontal","leading":{"pane":{"_0":"A"}},"trailing":{"pane":{"_0":"B"}}}})"));

    TerminalLayoutState state{tree(u"V(A,B)"), {}, TerminalPaneID("B")};
    // B is inserted before A, yet the expected text lists A first, so the output does not follow
    // insertion order. The path's space and quotes must appear as "%20" and "%22".
    state.panes.insert(TerminalPaneID("B"), TerminalPane(TerminalPaneID("B"), QStringLiteral("Terminal 2"),
                                                         QUrl::fromLocalFile(QStringLiteral("/tmp/a b/\"q\""))));
    state.panes.insert(TerminalPaneID("A"), pane("A", "file:///tmp"));
    // Panes are written as one flat array that alternates an id with its pane, not as an object
    // keyed by id.
    EXPECT_EQ(state.toJson().toJsonText(),
              QByteArray(R"({"root":{"split":{"axis":"vertical","leading":{"pane":{"_0":"A"}},"trailing":{"pane":{"_0":"B"}}}},)"
                         R"("panes":["A",{"id":"A","title":"Terminal","cwdURL":"file:///tmp"},)"
                         R"("B",{"id":"B","title":"Terminal 2","cwdURL":"file:///tmp/a%20b/%22q%22"}],"focusedPaneID":"B"})"));
    // An unset root or focus is left out entirely instead of being written as null.
    EXPECT_EQ(TerminalLayoutState{}.toJson().toJsonText(), QByteArray(R"({"panes":[]})"));
}

TEST(TerminalLayoutJsonTest, RoundTrips)
{
    TerminalLayoutState state{tree(u"V(A,H(B,V(C,D)))"), {}, TerminalPaneID("C")};
    // The paths cover an escaped space with a trailing slash, bytes that are not UTF-8, and an
    // encoded newline.
    const char* paths[] = {"file:///tmp/a", "file:///tmp/with%20space/", "file:///tmp/%FF%FE", "file:///tmp/n%0Al"};
    for (int i = 0; i < 4; ++i) {
        // Counting up from 'A' gives the ids A to D, the same four leaves as in the tree above.
        const TerminalPaneID id(QString(QChar(u'A' + i)));
        state.panes.insert(id, TerminalPane(id, QStringLiteral("Terminal %1 \u00e9\"").arg(i), fileURL(paths[i])));
    }
    EXPECT_EQ(TerminalLayoutState::fromJson(reparse(state.toJson())), state);
    EXPECT_EQ(TerminalLayoutState::fromJson(reparse(TerminalLayoutState{}.toJson())), TerminalLayoutState{});

    // Upper-case UUID ids survive as they are.
    UUIDTerminalPaneIDGenerator generator;
    const TerminalPaneID uuid = generator.makePaneID();
    TerminalLayoutState single{TerminalLayoutNode::pane(uuid), {}, uuid};
    single.panes.insert(uuid, TerminalPane(uuid, QStringLiteral("Terminal"), fileURL("file:///")));
    EXPECT_EQ(TerminalLayoutState::fromJson(reparse(single.toJson())), single);

    const TerminalTab tab(QStringLiteral("tab-1"), QStringLiteral("zsh"), fileURL("file:///tmp"));
    EXPECT_EQ(TerminalTab::fromJson(reparse(tab.toJson())), tab);
    for (const auto axis : {TerminalSplitAxis::vertical, TerminalSplitAxis::horizontal}) {
        EXPECT_EQ(terminalSplitAxisFromJson(reparse(toJson(axis))), axis);
    }
}

TEST(TerminalLayoutJsonTest, ReadingIsLenientOnlyWhereAllowed)
{
    // Null optionals, unknown keys, keys in any order, and a repeated pane id keeping the later pane.
    const auto state = TerminalLayoutState::fromJson(json::parse(
        R"({"focusedPaneID":null,"root":{"pane":{"_0":"A","x":1},"unknown":{}},"extra":true,)"
        R"("panes":["A",{"id":"A","title":"old","cwdURL":"file:///a"},"A",{"id":"A","title":"new","cwdURL":"file:///b"}]})"));
    // The null focus, the unknown keys beside and inside "pane", and the unusual key order were
    // all accepted.
    EXPECT_EQ(describe(state.root), QStringLiteral("A"));
    EXPECT_FALSE(state.focusedPaneID);
    ASSERT_EQ(state.panes.size(), 1);
    EXPECT_EQ(state.panes.value(TerminalPaneID("A")).title, QStringLiteral("new"));

    struct Case {
        const char* json;
        const char* error; // a part of the message
    };
    const Case failures[] = {
        {R"({"panes":[],"root":{"pane":{"_0":"A"},"split":{}}})", "Invalid number of keys found, expected one."},
        {R"({"panes":[],"root":{}})", "Invalid number of keys found, expected one."},
        {R"({"panes":[],"root":{"Pane":{"_0":"A"}}})", "Invalid number of keys found, expected one."},
        {R"({"panes":[],"root":{"split":{"axis":"Vertical","leading":{"pane":{"_0":"A"}},"trailing":{"pane":{"_0":"B"}}}}})",
         "Vertical"},
        {R"({"panes":[],"root":{"split":{"axis":"vertical","leading":{"pane":{"_0":"A"}}}}})", "trailing"},
        {R"({"panes":[],"root":{"pane":{}}})", "_0"},
        {R"({"panes":[],"root":{"pane":{"_0":7}}})", "TerminalPaneID"},
        {R"({"panes":["A",{"id":"A","title":"t","cwdURL":"file:///a"},"B"]})", "odd-length"},
        {R"({"root":{"pane":{"_0":"A"}}})", "panes"},
        {R"({"panes":{}})", "panes"},
        {R"({"panes":["A",{"id":"A","cwdURL":"file:///a"}]})", "title"},
        {R"({"panes":["A",{"id":"A","title":"t"}]})", "cwdURL"},
        {R"({"panes":["A",{"id":"A","title":"t","cwdURL":""}]})", "Invalid URL"},
        {R"({"panes":["A",{"id":"A","title":"t","cwdURL":"file:///a b"}]})", "Invalid URL"},
        {R"({"panes":[],"focusedPaneID":{"rawValue":"A"}})", "TerminalPaneID"},
        {R"(["panes"])", "TerminalLayoutState"},
    };
    for (const auto& c : failures) {
        try {
            // Reaching the next line means the document was accepted, which is recorded without
            // stopping the loop. Only JsonDecodingError is caught, so an exception of another type
            // fails the test.
            TerminalLayoutState::fromJson(json::parse(c.json));
            ADD_FAILURE() << "accepted " << c.json;
        } catch (const JsonDecodingError& error) {
            EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QString::fromUtf8(c.error)))
                << c.json << " -> " << error.what();
        }
    }
}

TEST(TerminalLayoutJsonTest, AxisRawValuesAreExact)
{
    EXPECT_EQ(terminalSplitAxisFromRawValue(QStringLiteral("horizontal")), TerminalSplitAxis::horizontal);
    // Case, emptiness and surrounding space all matter. The lookup reports a miss as an empty
    // optional, whereas the JSON reader throws.
    for (const char* raw : {"Vertical", "HORIZONTAL", "", " vertical"}) {
        EXPECT_EQ(terminalSplitAxisFromRawValue(QString::fromUtf8(raw)), std::nullopt) << raw;
        EXPECT_THROW(terminalSplitAxisFromJson(QJsonValue(QString::fromUtf8(raw))), JsonDecodingError) << raw;
    }
}

TEST(TerminalPaneIDGeneratorTest, MakesDistinctUpperCaseUUIDs)
{
    UUIDTerminalPaneIDGenerator generator;
    const QRegularExpression form(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    QSet<TerminalPaneID> seen;
    for (int i = 0; i < 100; ++i) {
        const TerminalPaneID id = generator.makePaneID();
        EXPECT_TRUE(form.match(id.rawValue).hasMatch()) << qPrintable(id.rawValue);
        seen.insert(id);
    }
    // A repeated id would collapse in the set and leave fewer than 100 entries.
    EXPECT_EQ(seen.size(), 100);
}

TEST(TerminalLayoutJsonTest, MalformedInputNeverCrashes)
{
    TerminalLayoutState state{tree(u"V(A,H(B,C))"), {}, TerminalPaneID("B")};
    for (const char* id : {"A", "B", "C"}) {
        state.panes.insert(TerminalPaneID(id), pane(id, "file:///tmp/x"));
    }
    // Mixes real keys and values with near misses such as "Vertical" and "not a url".
    const QStringList vocabulary{"root", "panes", "focusedPaneID", "pane", "split", "axis", "leading",
                                 "trailing", "vertical", "horizontal", "Vertical", "id", "title", "cwdURL",
                                 "file:///tmp", "not a url", "A", "B"};
    const int decoded = kestrova::testing::fuzzDecoding(
        {state.toJson().toQJsonValue()}, vocabulary, [](const QJsonValue& input) {
            // A refused input leaves the lambda here as an exception, so the checks below run only
            // for values that were accepted.
            const auto value = TerminalLayoutState::fromJson(input);
            EXPECT_EQ(TerminalLayoutState::fromJson(reparse(value.toJson())), value);
            // The tree operations must cope with whatever shape came in.
            if (value.root) {
                for (const auto& id : value.root->paneIDs()) {
                    (void)value.root->removingPane(id);
                }
            }
        });
    // Without at least one accepted input the round-trip check above would never have run, and the
    // test would pass while proving nothing.
    EXPECT_GT(decoded, 0);
}
