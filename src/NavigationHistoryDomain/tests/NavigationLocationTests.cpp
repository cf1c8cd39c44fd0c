/*
 * Checks navigation locations, their targets and selections, and the history snapshot: equality
 * and hashing first, then the JSON form. The JSON tests compare exact text, send values through
 * encoding and decoding, and feed in tolerated, invalid and fuzzed input. Two helpers supply the
 * samples: documentAt gives one small, predictable location whose text other tests edit, and
 * variety gives a broad set for round trips. The tests share no mutable state, so they can run in
 * any order.
 */
#include "NavigationHistoryDomain/NavigationHistoryCommand.h"
#include "NavigationHistoryDomain/NavigationHistorySnapshot.h"

#include "TestSupport/JsonFuzz.h"
#include "TestSupport/QtPrinters.h"

#include <QSet>

#include <gtest/gtest.h>

#include <limits>

using namespace kestrova;
using kestrova::testing::reparse;

namespace {

// The same word in two spellings: four UTF-16 units with a single accented letter here, five below
// with a plain "e" and a combining accent. They differ under QString's operator== but have one
// canonical form.
const QString kPrecomposed = QStringLiteral("caf\u00e9");
const QString kDecomposed = QStringLiteral("cafe\u0301");

// Leaves the subtitle unset and the metadata empty. The expected texts and the fragments replaced
// in RejectsBadShapes depend on these exact values, so a change here must be carried over to them.
NavigationLocation documentAt(qint64 line, qint64 column)
{
    return {NavigationLocationID("doc-1"), NavigationLocationKind::document, QStringLiteral("main.cpp"), std::nullopt,
            NavigationTarget::file(QStringLiteral("/src/main.cpp")), NavigationSelection::text(line, column), {}};
}

// One location of every target case and every selection case, with awkward text and numbers.
QList<NavigationLocation> variety()
{
    // The ends of the signed 64-bit range catch any detour through double, which cannot hold the
    // upper one exactly. 9007199254740993 below does the same job at a smaller size: it is 2^53 +
    // 1, the first positive integer that a double has to round.
    const qint64 low = std::numeric_limits<qint64>::min();
    const qint64 high = std::numeric_limits<qint64>::max();
    const QList<NavigationTarget> targets{
        NavigationTarget::file(QStringLiteral("/tmp/a b/\"quoted\"\n")),
        NavigationTarget::virtualDocument(QStringLiteral("scratch://untitled")),
        NavigationTarget::terminalSession(QStringLiteral("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D")),
        NavigationTarget::editorTab(QStringLiteral("tab")),
        NavigationTarget::window(QString()),
        NavigationTarget::workspace(kDecomposed),
        NavigationTarget::gitDiff(QStringLiteral("src/x.cpp"), QStringLiteral("staged")),
        NavigationTarget::searchResult(QStringLiteral("r-9")),
        NavigationTarget::custom(QStringLiteral("bookmark"), {{QStringLiteral("b"), QStringLiteral("2")},
                                                              {QStringLiteral("a"), QString()}}),
    };
    // Five entries against nine targets: the index i % 5 runs 0 to 4 and then 0 to 3, so each
    // selection case, and the missing selection, is used at least once.
    const QList<std::optional<NavigationSelection>> selections{
        std::nullopt,
        NavigationSelection::text(low, high),
        NavigationSelection::range(1, 2, 3, 9007199254740993LL),
        NavigationSelection::terminalPrompt(-1),
        NavigationSelection::item(QStringLiteral("\U0001F600")),
    };
    QList<NavigationLocation> result;
    int i = 0;
    for (const auto& target : targets) {
        NavigationLocation location;
        location.id = NavigationLocationID(QStringLiteral("loc-%1").arg(i));
        // With nine targets, i runs from 0 to 8 and each of those kind values is used once. The
        // cast relies on the enumeration having values for all of them.
        location.kind = static_cast<NavigationLocationKind>(i % 9);
        location.title = QStringLiteral("Title %1").arg(i);
        // Odd entries have no subtitle, the first has one without characters, and the other even
        // ones have text. A round trip must keep "absent" and "present but empty" apart.
        if (i % 2 == 0) {
            location.subtitle = i == 0 ? QString() : kPrecomposed;
        }
        location.target = target;
        location.selection = selections.at(i % selections.size());
        // Entries 0, 3 and 6 carry metadata, including an entry under an empty key, which is a
        // legal JSON member name. The rest cover the empty map.
        if (i % 3 == 0) {
            location.metadata.values.insert(QStringLiteral("line"), QStringLiteral("12"));
            location.metadata.values.insert(QString(), QStringLiteral("empty key"));
        }
        result.append(location);
        ++i;
    }
    return result;
}

} // namespace

// Applies one change at a time to a common base and states whether the result must still equal it.
// The first five rows alter nothing but the composition of the text; the other ten change the
// meaning, for instance by dropping the subtitle or by putting the same path under another target
// case.
TEST(NavigationLocationTest, EqualityAndHashingFollowCanonicalEquivalence)
{
    struct Case {
        const char* name;
        std::function<void(NavigationLocation&)> change;
        bool staysEqual;
    };
    const Case cases[] = {
        {"decomposed title", [](auto& l) { l.title = kDecomposed; }, true},
        {"decomposed id", [](auto& l) { l.id = NavigationLocationID(kDecomposed + QStringLiteral("-id")); }, true},
        {"decomposed subtitle", [](auto& l) { l.subtitle = kDecomposed; }, true},
        {"decomposed path", [](auto& l) { l.target = NavigationTarget::file(QStringLiteral("/") + kDecomposed); },
         true},
        {"decomposed metadata key and value",
         [](auto& l) { l.metadata.values = {{kDecomposed, kDecomposed}, {QStringLiteral("z"), QStringLiteral("1")}}; },
         true},
        {"other title", [](auto& l) { l.title = QStringLiteral("cafe"); }, false},
        {"no subtitle", [](auto& l) { l.subtitle.reset(); }, false},
        {"empty subtitle", [](auto& l) { l.subtitle = QString(); }, false},
        {"other kind", [](auto& l) { l.kind = NavigationLocationKind::workspace; }, false},
        {"other target case, same text", [](auto& l) { l.target = NavigationTarget::workspace(QStringLiteral("/") + kPrecomposed); },
         false},
        {"range instead of text", [](auto& l) { l.selection = NavigationSelection::range(3, 4, 3, 4); }, false},
        {"other column", [](auto& l) { l.selection = NavigationSelection::text(3, 5); }, false},
        {"no selection", [](auto& l) { l.selection.reset(); }, false},
        {"more metadata", [](auto& l) { l.metadata.values.insert(QStringLiteral("y"), QString()); }, false},
        {"other metadata value", [](auto& l) { l.metadata.values[QStringLiteral("z")] = QStringLiteral("2"); }, false},
    };
    // All accented text here is precomposed, so the rows that use the decomposed spelling really
    // change the stored characters. The text position 3, 4 is matched by a row with the range 3,
    // 4, 3, 4, which reuses the numbers under another case.
    NavigationLocation base{NavigationLocationID(kPrecomposed + QStringLiteral("-id")),
                            NavigationLocationKind::document,
                            kPrecomposed,
                            kPrecomposed,
                            NavigationTarget::file(QStringLiteral("/") + kPrecomposed),
                            NavigationSelection::text(3, 4),
                            {{{QStringLiteral("z"), QStringLiteral("1")}, {kPrecomposed, kPrecomposed}}}};
    for (const auto& c : cases) {
        // Starts from a fresh copy each time so that changes do not pile up from row to row.
        NavigationLocation changed = base;
        c.change(changed);
        // Both directions are checked because equality has to be symmetric.
        EXPECT_EQ(changed == base, c.staysEqual) << c.name;
        EXPECT_EQ(base == changed, c.staysEqual) << c.name;
        // Hashes are compared for equal values only, as unequal values may legally collide. Both
        // calls need the same seed, since the seed is part of the result.
        if (c.staysEqual) {
            EXPECT_EQ(qHash(changed, 7), qHash(base, 7)) << c.name;
        }
    }
    // Sets and maps treat canonically equal locations as one.
    QSet<NavigationLocation> set;
    for (const auto& c : cases) {
        NavigationLocation changed = base;
        c.change(changed);
        set.insert(changed);
    }
    set.insert(base);
    // The five rows that stay equal merge with the base into one element, and the ten others
    // differ from the base and from each other, which makes 1 + 10 = 11. A new row that should
    // differ must therefore not equal another such row, or the count falls short.
    EXPECT_EQ(set.size(), 1 + std::count_if(std::begin(cases), std::end(cases), [](const Case& c) { return !c.staysEqual; }));
}

// Builds the same map in two insertion orders and expects one value and one hash, first for
// metadata and then for a custom target that carries the map as a payload field.
TEST(NavigationLocationTest, MapsIgnoreInsertionOrder)
{
    NavigationMetadata first;
    first.values.insert(QStringLiteral("a"), QStringLiteral("1"));
    first.values.insert(QStringLiteral("b"), QStringLiteral("2"));
    NavigationMetadata second;
    second.values.insert(QStringLiteral("b"), QStringLiteral("2"));
    second.values.insert(QStringLiteral("a"), QStringLiteral("1"));
    EXPECT_EQ(first, second);
    EXPECT_EQ(qHash(first), qHash(second));

    const auto customA = NavigationTarget::custom(QStringLiteral("k"), first.values);
    const auto customB = NavigationTarget::custom(QStringLiteral("k"), second.values);
    EXPECT_EQ(customA, customB);
    EXPECT_EQ(qHash(customA, 3), qHash(customB, 3));
    // The swapped pairs are a different map, and must not cancel out in the hash either.
    NavigationMetadata swapped;
    swapped.values.insert(QStringLiteral("a"), QStringLiteral("2"));
    swapped.values.insert(QStringLiteral("b"), QStringLiteral("1"));
    EXPECT_NE(first, swapped);
    EXPECT_NE(qHash(first), qHash(swapped));

    // The numbers are the same on purpose. casesEqual stops at the differing variant index, and
    // caseHash mixes that index in before the fields.
    EXPECT_NE(NavigationSelection::text(3, 4), NavigationSelection::range(3, 4, 3, 4));
    EXPECT_NE(qHash(NavigationSelection::text(3, 4)), qHash(NavigationSelection::range(3, 4, 3, 4)));
    // Both payloads are a single id "x", so nothing but the case separates them.
    EXPECT_NE(NavigationTarget::editorTab(QStringLiteral("x")), NavigationTarget::window(QStringLiteral("x")));
}

// The current location stays unset throughout, so the answers can come from the two stacks alone.
// One entry is enough to turn each answer to true.
TEST(NavigationHistorySnapshotTest, CanGoBackAndForwardLookOnlyAtTheStacks)
{
    NavigationHistorySnapshot snapshot;
    EXPECT_FALSE(snapshot.canGoBack());
    EXPECT_FALSE(snapshot.canGoForward());
    snapshot.backStack.append(documentAt(1, 1));
    EXPECT_TRUE(snapshot.canGoBack());
    EXPECT_FALSE(snapshot.canGoForward());
    snapshot.forwardStack.append(documentAt(2, 1));
    EXPECT_TRUE(snapshot.canGoForward());
}

// Compares the whole text, which fixes the order of the keys as well as their names. Absent
// optionals are left out instead of being written as null: the empty snapshot has no "current" and
// the plain document no "subtitle", whereas empty metadata is still written.
TEST(NavigationJsonTest, WritesTheDocumentedShapes)
{
    EXPECT_EQ(NavigationHistorySnapshot().toJson().toJsonText(), QByteArray(R"({"backStack":[],"forwardStack":[]})"));
    EXPECT_EQ(documentAt(12, 4).toJson().toJsonText(),
              QByteArray(R"({"id":"doc-1","kind":"document","title":"main.cpp","target":{"file":{"path":"/src/main.cpp"}},)"
                         R"("selection":{"text":{"line":12,"column":4}},"metadata":{"values":{}}})"));

    // Fills in what the plain document lacks. The subtitle must appear between title and target,
    // and the range must list its four numbers in the order of its keys.
    NavigationLocation full = documentAt(1, 2);
    full.subtitle = QStringLiteral("src");
    full.target = NavigationTarget::gitDiff(QStringLiteral("a.txt"), QStringLiteral("working"));
    full.selection = NavigationSelection::range(1, 2, 3, 4);
    full.metadata.values.insert(QStringLiteral("k"), QStringLiteral("v"));
    EXPECT_EQ(full.toJson().toJsonText(),
              QByteArray(R"({"id":"doc-1","kind":"document","title":"main.cpp","subtitle":"src",)"
                         R"("target":{"gitDiff":{"path":"a.txt","scope":"working"}},)"
                         R"("selection":{"range":{"startLine":1,"startColumn":2,"endLine":3,"endColumn":4}},)"
                         R"("metadata":{"values":{"k":"v"}}})"));
    EXPECT_EQ(NavigationTarget::custom(QStringLiteral("c"), {{QStringLiteral("x"), QStringLiteral("y")}}).toJson().toJsonText(),
              QByteArray(R"({"custom":{"kind":"c","payload":{"x":"y"}}})"));
    EXPECT_EQ(NavigationSelection::terminalPrompt(7).toJson().toJsonText(), QByteArray(R"({"terminalPrompt":{"index":7}})"));

    NavigationHistorySnapshot snapshot;
    snapshot.forwardStack.append(documentAt(1, 1));
    snapshot.current = documentAt(2, 2);
    // Checks the beginning only: the point is that "current" follows "backStack" once it is set.
    EXPECT_TRUE(snapshot.toJson().toJsonText().startsWith(R"({"backStack":[],"current":{"id")"));
}

TEST(NavigationJsonTest, RoundTrips)
{
    const QList<NavigationLocation> locations = variety();
    for (const auto& location : locations) {
        // The workspace sample holds the decomposed spelling. A decoder that composed it would
        // still pass the equality check, because that ignores composition, and would fail the
        // comparison of the texts.
        const auto decoded = NavigationLocation::fromJson(reparse(location.toJson()));
        EXPECT_EQ(decoded, location) << location.toJson().toJsonText().toStdString();
        // The text comes back as written, not merely as something canonically equal.
        EXPECT_EQ(decoded.toJson().toJsonText(), location.toJson().toJsonText());
    }
    // Splits the nine samples into four behind, one current and four ahead, so that all parts of
    // the snapshot are filled.
    NavigationHistorySnapshot snapshot{locations.mid(0, 4), locations.at(4), locations.mid(5)};
    EXPECT_EQ(NavigationHistorySnapshot::fromJson(reparse(snapshot.toJson())), snapshot);
    // Visits kind values 0 to 8, the same nine that variety() uses. Each goes through its raw
    // string and through JSON, as the two readers are separate functions. A further kind would
    // need the bound raised here too.
    for (int i = 0; i < 9; ++i) {
        const auto kind = static_cast<NavigationLocationKind>(i);
        EXPECT_EQ(navigationLocationKindFromRawValue(rawValue(kind)), kind);
        EXPECT_EQ(navigationLocationKindFromJson(reparse(toJson(kind))), kind);
    }
}

TEST(NavigationJsonTest, ReadingTolerance)
{
    // Null optionals and unknown keys, in any order.
    const auto location = NavigationLocation::fromJson(json::parse(
        R"({"metadata":{"values":{}},"selection":null,"subtitle":null,"target":{"file":{"path":"/a","x":1},"note":2},)"
        R"("title":"t","kind":"document","id":"i","extra":[]})"));
    // A null selection and a null subtitle read the same as missing ones.
    EXPECT_EQ(location, (NavigationLocation{NavigationLocationID("i"), NavigationLocationKind::document,
                                            QStringLiteral("t"), std::nullopt, NavigationTarget::file(QStringLiteral("/a")),
                                            std::nullopt, {}}));
    const auto snapshot = NavigationHistorySnapshot::fromJson(json::parse(R"({"forwardStack":[],"current":null,"backStack":[]})"));
    EXPECT_EQ(snapshot, NavigationHistorySnapshot());
}

// Each row damages one fragment of a valid location and names a piece of text the error must
// contain. That ties the failure to the intended field, where merely expecting an exception would
// also accept an unrelated one.
TEST(NavigationJsonTest, RejectsBadShapes)
{
    const QByteArray valid = documentAt(12, 4).toJson().toJsonText();
    struct Case {
        const char* from;
        const char* to;
        const char* error; // a part of the message
    };
    // The first five rows break the one-case rule: two known cases, none, or a name the type does
    // not know. "file" is no selection case even though it is a target case. 9223372036854775808
    // is one more than qint64 can hold, and "Document" shows that kinds are case-sensitive. A null
    // title is refused, unlike a null subtitle.
    const Case cases[] = {
        {R"({"file":{"path":"/src/main.cpp"}})", R"({"file":{"path":"/a"},"window":{"id":"w"}})",
         "Invalid number of keys found, expected one."},
        {R"({"file":{"path":"/src/main.cpp"}})", R"({})", "Invalid number of keys found, expected one."},
        {R"({"file":{"path":"/src/main.cpp"}})", R"({"document":{"path":"/a"}})",
         "Invalid number of keys found, expected one."},
        {R"({"text":{"line":12,"column":4}})", R"({"text":{"line":1,"column":1},"item":{"id":"x"}})",
         "Invalid number of keys found, expected one."},
        {R"({"text":{"line":12,"column":4}})", R"({"file":{"path":"/a"}})", "Invalid number of keys found, expected one."},
        {R"("kind":"document")", R"("kind":"file")", "file"},
        {R"("kind":"document")", R"("kind":"Document")", "Document"},
        {R"("line":12)", R"("line":12.5)", "line"},
        {R"("line":12)", R"("line":"12")", "line"},
        {R"("line":12)", R"("line":9223372036854775808)", "line"},
        {R"("column":4)", R"("col":4)", "column"},
        {R"("path":"/src/main.cpp")", R"("path":null)", "path"},
        {R"("metadata":{"values":{}})", R"("metadata":{})", "values"},
        {R"("metadata":{"values":{}})", R"("metadata":{"values":{"a":1}})", "a"},
        {R"(,"metadata":{"values":{}})", R"()", "metadata"},
        {R"("title":"main.cpp")", R"("title":null)", "title"},
        {R"("id":"doc-1")", R"("id":{"rawValue":"doc-1"})", "NavigationLocationID"},
    };
    for (const auto& c : cases) {
        QByteArray text = valid;
        // Without this check a fragment that no longer occurs would leave the text valid, and the
        // row would report a misleading acceptance. ASSERT ends the test at once, so later rows do
        // not run.
        ASSERT_TRUE(text.contains(c.from)) << c.from;
        text.replace(c.from, c.to);
        try {
            NavigationLocation::fromJson(json::parse(text));
            // Reached only if decoding did not throw. The failure is recorded without leaving the
            // loop, so the remaining rows still run.
            ADD_FAILURE() << "accepted " << text.toStdString();
        } catch (const JsonDecodingError& error) {
            EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QString::fromUtf8(c.error)))
                << text.toStdString() << " -> " << error.what();
        }
    }
    // Both stacks are required even when empty, and a stack element must be a location, not a
    // number.
    EXPECT_THROW(NavigationHistorySnapshot::fromJson(json::parse(R"({"backStack":[]})")), JsonDecodingError);
    EXPECT_THROW(NavigationHistorySnapshot::fromJson(json::parse(R"({"backStack":[1],"forwardStack":[]})")),
                 JsonDecodingError);
    // The raw-value reader reports an unknown kind as an empty optional; the same word inside a
    // location makes fromJson throw.
    EXPECT_EQ(navigationLocationKindFromRawValue(QStringLiteral("file")), std::nullopt);
}

// Hands a valid snapshot and a word list to the fuzzing helper, with a callback that decodes an
// input and checks the outcome.
TEST(NavigationJsonTest, MalformedInputNeverCrashes)
{
    const QList<NavigationLocation> locations = variety();
    const NavigationHistorySnapshot snapshot{locations.mid(0, 3), locations.at(3), locations.mid(4)};
    // These are words the decoders look for, so that inputs made from them can get past the key
    // lookups. A new field name belongs here as well.
    QStringList vocabulary{"backStack", "current", "forwardStack", "id", "kind", "title", "subtitle", "target",
                           "selection", "metadata", "values", "document", "custom", "payload", "path", "scope",
                           "uri", "line", "column", "startLine", "startColumn", "endLine", "endColumn", "index"};
    // Adds the names of the target and selection cases; "custom" is already in the list above.
    for (const char* name : {"file", "virtualDocument", "terminalSession", "editorTab", "window", "workspace",
                             "gitDiff", "searchResult", "text", "range", "terminalPrompt", "item"}) {
        vocabulary << QString::fromLatin1(name);
    }
    const int decoded = kestrova::testing::fuzzDecoding(
        {snapshot.toJson().toQJsonValue()}, vocabulary,
        [](const QJsonValue& input) {
            const auto value = NavigationHistorySnapshot::fromJson(input);
            // Compares decoded values and not texts, because an accepted input may contain unknown
            // keys or nulls that are not written back. What was decoded once must survive another
            // encoding and decoding unchanged.
            EXPECT_EQ(NavigationHistorySnapshot::fromJson(reparse(value.toJson())), value);
        },
        20261212, 600);
    EXPECT_GT(decoded, 0);
}
