/*
 * Tests how editor commands, transactions, key events, edit operations and the line layout
 * preference compare, plus the preference's raw names and JSON form. Several tests use tables: a
 * row names the case and gives the values and whether they should be equal, and the loop puts that
 * name into the failure message. Texts are expected to match when they are canonically equivalent
 * Unicode, so composed and decomposed accents turn up in several tests. The fuzz run at the end
 * feeds JSON to the preference decoder and checks that what decodes survives a round trip.
 */
#include "EditorDomain/EditorCommand.h"
#include "EditorDomain/EditorEditOperation.h"
#include "EditorDomain/EditorKeyEvent.h"
#include "EditorDomain/EditorLineLayoutPreference.h"
#include "EditorDomain/EditorTransaction.h"

#include "EditorPrinters.h"
#include "TestSupport/JsonFuzz.h"

#include <QSet>

#include <gtest/gtest.h>

#include <vector>

using namespace kestrova;
using kestrova::testing::reparse;

namespace kestrova {
inline void PrintTo(const EditorCommand& command, std::ostream* out)
{
    *out << command.caseName().toStdString();
}
} // namespace kestrova

namespace {

// The same word in two spellings: 4 UTF-16 units with one accented letter, 5 with a plain e and a
// combining accent. QString's own == sees them as different.
const QString kPrecomposed = QStringLiteral("caf\u00e9");
const QString kDecomposed = QStringLiteral("cafe\u0301");

// One command of every case, in declared order.
std::vector<EditorCommand> oneOfEachCase()
{
    // Written by hand: a new command has to be added here and the two counts of 19 below raised.
    // replaceText and moveSelection carry the same selection here, so the selection cannot be what
    // tells them apart.
    return {
        EditorCommand::setMode(EditorMode::normal),
        EditorCommand::replaceText(QStringLiteral("x"), EditorSelection(1, 0)),
        EditorCommand::moveSelection(EditorSelection(1, 0)),
        EditorCommand::toggleFold(1),
        EditorCommand::setLineLayout(EditorLineLayoutPreference::fullLineWidth),
        EditorCommand::deleteLine(),
        EditorCommand::yankLine(),
        EditorCommand::deleteSelection(),
        EditorCommand::yankSelection(),
        EditorCommand::pasteAfter(),
        EditorCommand::openLineBelow(),
        EditorCommand::openLineAbove(),
        EditorCommand::undo(),
        EditorCommand::redo(),
        EditorCommand::requestCompletion(),
        EditorCommand::acceptCompletion(),
        EditorCommand::closeCompletion(),
        EditorCommand::requestDefinition(),
        EditorCommand::requestReferences(),
    };
}

} // namespace

TEST(EditorCommandTest, EveryCaseEqualsOnlyItself)
{
    // Built twice, so equality has to come from the values and not from comparing an object with
    // itself.
    const std::vector<EditorCommand> first = oneOfEachCase();
    const std::vector<EditorCommand> second = oneOfEachCase();
    ASSERT_EQ(first.size(), 19u);
    QSet<QString> names;
    for (size_t i = 0; i < first.size(); ++i) {
        names.insert(first[i].caseName());
        for (size_t j = 0; j < second.size(); ++j) {
            // Covers 19 x 19 = 361 pairs, of which the 19 with i == j must be equal and the other
            // 342 unequal.
            EXPECT_EQ(first[i] == second[j], i == j) << first[i].caseName().toStdString() << " vs "
                                                     << second[j].caseName().toStdString();
        }
    }
    // Two cases sharing a name would leave 18 entries in the set.
    EXPECT_EQ(names.size(), 19);
    EXPECT_EQ(EditorCommand::requestReferences().caseName(), QStringLiteral("requestReferences"));
    EXPECT_TRUE(EditorCommand::toggleFold(2).is<EditorCommand::ToggleFold>());
    EXPECT_FALSE(EditorCommand::undo().is<EditorCommand::Redo>());
}

TEST(EditorCommandTest, PayloadsDecideEqualityWithinACase)
{
    struct Case {
        const char* name;
        EditorCommand left, right;
        bool equal;
    };
    // Mismatches within one case change one part of the payload. For example, {3, 0} against {3,
    // 1} differs just in length, and {3, 1} against {4, 1} in location.
    const Case cases[] = {
        {"same text, other selection", EditorCommand::replaceText(u"abc"_qs, {3, 0}),
         EditorCommand::replaceText(u"abc"_qs, {3, 1}), false},
        {"same selection, other text", EditorCommand::replaceText(u"abc"_qs, {3, 0}),
         EditorCommand::replaceText(u"abd"_qs, {3, 0}), false},
        {"text equal as Unicode text", EditorCommand::replaceText(kPrecomposed, {1, 2}),
         EditorCommand::replaceText(kDecomposed, {1, 2}), true},
        {"selection length", EditorCommand::moveSelection({3, 0}), EditorCommand::moveSelection({3, 1}), false},
        {"selection location", EditorCommand::moveSelection({3, 1}), EditorCommand::moveSelection({4, 1}), false},
        {"same selection", EditorCommand::moveSelection({3, 1}), EditorCommand::moveSelection({3, 1}), true},
        {"same fold line", EditorCommand::toggleFold(4), EditorCommand::toggleFold(4), true},
        {"other fold line", EditorCommand::toggleFold(4), EditorCommand::toggleFold(5), false},
        {"same mode", EditorCommand::setMode(EditorMode::visual), EditorCommand::setMode(EditorMode::visual), true},
        {"other mode", EditorCommand::setMode(EditorMode::insert), EditorCommand::setMode(EditorMode::normal), false},
        {"same layout", EditorCommand::setLineLayout(EditorLineLayoutPreference::horizontalScroll),
         EditorCommand::setLineLayout(EditorLineLayoutPreference::horizontalScroll), true},
        {"other layout", EditorCommand::setLineLayout(EditorLineLayoutPreference::horizontalScroll),
         EditorCommand::setLineLayout(EditorLineLayoutPreference::fullLineWidth), false},
        // A selection carried in another case is not the same command.
        {"move vs replace", EditorCommand::moveSelection({0, 0}), EditorCommand::replaceText(QString(), {0, 0}),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.left == c.right, c.equal);
        EXPECT_EQ(c.right == c.left, c.equal);
    }
}

TEST(EditorCommandTest, TransactionsCompareInOrderAndShareOneEmptyValue)
{
    const EditorTransaction& empty = EditorTransaction::empty();
    // Compares addresses: empty() hands out a reference to one object, so the variable above must
    // be a reference too, as a copy would have its own address.
    EXPECT_EQ(&empty, &EditorTransaction::empty());
    EXPECT_TRUE(empty.commands.isEmpty());
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(EditorTransaction(QList<EditorCommand>{}), empty);
    EXPECT_EQ(EditorTransaction(), empty);

    const EditorTransaction undoThenFold({EditorCommand::undo(), EditorCommand::toggleFold(2)});
    EXPECT_EQ(undoThenFold, EditorTransaction({EditorCommand::undo(), EditorCommand::toggleFold(2)}));
    // The mismatches are the same commands swapped, a shorter list, a longer one that begins
    // alike, and another payload at the same position.
    EXPECT_NE(undoThenFold, EditorTransaction({EditorCommand::toggleFold(2), EditorCommand::undo()}));
    EXPECT_NE(undoThenFold, EditorTransaction({EditorCommand::undo()}));
    EXPECT_NE(undoThenFold,
              EditorTransaction({EditorCommand::undo(), EditorCommand::toggleFold(2), EditorCommand::undo()}));
    EXPECT_NE(undoThenFold, EditorTransaction({EditorCommand::undo(), EditorCommand::toggleFold(3)}));
    EXPECT_NE(undoThenFold, empty);
    EXPECT_FALSE(undoThenFold.isEmpty());
}

TEST(EditorCommandTest, KeyEventsCompareKeysAndModifierSets)
{
    // The list is poured into a set, which drops order and repeats, so rows may name modifiers in
    // any order.
    const auto event = [](const QString& key, QStringList modifiers) {
        return EditorKeyEvent(key, QSet<QString>(modifiers.begin(), modifiers.end()));
    };
    struct Case {
        const char* name;
        EditorKeyEvent left, right;
        bool equal;
    };
    // The row with an accented modifier asks for more than QSet's own ==, which goes by QString
    // equality and would find the two spellings different. The last row has sets of equal size, so
    // comparing sizes alone would fail it.
    const Case cases[] = {
        {"modifiers in either order", event(u"j"_qs, {u"control"_qs, u"shift"_qs}),
         event(u"j"_qs, {u"shift"_qs, u"control"_qs}), true},
        {"one more modifier", event(u"j"_qs, {u"control"_qs, u"shift"_qs}),
         event(u"j"_qs, {u"control"_qs, u"shift"_qs, u"option"_qs}), false},
        {"no modifiers against one", event(u"escape"_qs, {}), event(u"escape"_qs, {u"shift"_qs}), false},
        {"other key", event(u"j"_qs, {u"control"_qs}), event(u"k"_qs, {u"control"_qs}), false},
        {"keys are case-sensitive", event(u"j"_qs, {}), event(u"J"_qs, {}), false},
        {"key equal as Unicode text", event(u"\u00e9"_qs, {}), event(u"e\u0301"_qs, {}), true},
        {"modifier equal as Unicode text", event(u"a"_qs, {u"\u00e9"_qs}), event(u"a"_qs, {u"e\u0301"_qs}), true},
        {"same size, other modifier", event(u"a"_qs, {u"control"_qs}), event(u"a"_qs, {u"command"_qs}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.left == c.right, c.equal);
        EXPECT_EQ(c.right == c.left, c.equal);
    }
}

TEST(EditorCommandTest, EditOperationsCompareAllSixFields)
{
    const Timestamp at = Timestamp::fromUnixSeconds(1'800'000'000.25);
    const EditorEditOperation base(u"ab"_qs, u"abc"_qs, {2, 0}, {3, 0}, EditorEditKind::typing, at);
    EXPECT_EQ(base, EditorEditOperation(u"ab"_qs, u"abc"_qs, {2, 0}, {3, 0}, EditorEditKind::typing, at));

    struct Case {
        const char* name;
        EditorEditOperation other;
        bool equal;
    };
    // Six rows for six fields: each starts from base and alters one of them. The timestamp row
    // adds 0.001 seconds, so a time difference alone makes two operations unequal.
    const Case cases[] = {
        {"before text", {u"aB"_qs, u"abc"_qs, {2, 0}, {3, 0}, EditorEditKind::typing, at}, false},
        {"after text", {u"ab"_qs, u"abd"_qs, {2, 0}, {3, 0}, EditorEditKind::typing, at}, false},
        {"before selection", {u"ab"_qs, u"abc"_qs, {2, 1}, {3, 0}, EditorEditKind::typing, at}, false},
        {"after selection", {u"ab"_qs, u"abc"_qs, {2, 0}, {2, 0}, EditorEditKind::typing, at}, false},
        {"kind", {u"ab"_qs, u"abc"_qs, {2, 0}, {3, 0}, EditorEditKind::semantic, at}, false},
        {"timestamp only", {u"ab"_qs, u"abc"_qs, {2, 0}, {3, 0}, EditorEditKind::typing,
                            Timestamp{at.secondsSinceReferenceDate + 0.001}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(base == c.other, c.equal);
    }

    // Texts compare as Unicode text; the stored values stay as given.
    const EditorEditOperation composed(kPrecomposed, kPrecomposed + u"!"_qs, {}, {}, EditorEditKind::silent, at);
    const EditorEditOperation decomposed(kDecomposed, kDecomposed + u"!"_qs, {}, {}, EditorEditKind::silent, at);
    EXPECT_EQ(composed, decomposed);
    // QString's == compares code units, so this shows that the constructor kept the decomposed
    // spelling.
    EXPECT_EQ(decomposed.beforeText, kDecomposed);

    // typing is listed twice, so four entries must collapse to three, which needs a hash that
    // agrees with equality.
    QSet<EditorEditKind> kinds{EditorEditKind::typing, EditorEditKind::semantic, EditorEditKind::silent,
                               EditorEditKind::typing};
    EXPECT_EQ(kinds.size(), 3);
}

TEST(EditorCommandTest, LineLayoutPreferenceRawValuesMatchExactly)
{
    const auto& all = allEditorLineLayoutPreferences();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], EditorLineLayoutPreference::horizontalScroll);
    EXPECT_EQ(all[1], EditorLineLayoutPreference::fullLineWidth);
    EXPECT_EQ(rawValue(EditorLineLayoutPreference::horizontalScroll), u"horizontalScroll"_qs);
    EXPECT_EQ(rawValue(EditorLineLayoutPreference::fullLineWidth), u"fullLineWidth"_qs);

    struct Case {
        QString raw;
        std::optional<EditorLineLayoutPreference> expected;
    };
    // The rejected names differ from a valid one in letter case or by a leading space, so neither
    // folding nor trimming is tolerated; a null string is rejected too.
    const Case cases[] = {
        {u"fullLineWidth"_qs, EditorLineLayoutPreference::fullLineWidth},
        {u"horizontalScroll"_qs, EditorLineLayoutPreference::horizontalScroll},
        {u"fulllinewidth"_qs, std::nullopt},
        {u"FullLineWidth"_qs, std::nullopt},
        {u" fullLineWidth"_qs, std::nullopt},
        {QString(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw.toStdString());
        EXPECT_EQ(editorLineLayoutPreferenceFromRawValue(c.raw), c.expected);
        // Both readers must agree: a name the raw lookup answers with none makes the JSON reader
        // throw.
        if (c.expected) {
            EXPECT_EQ(editorLineLayoutPreferenceFromJson(QJsonValue(c.raw)), *c.expected);
        } else {
            EXPECT_THROW(editorLineLayoutPreferenceFromJson(QJsonValue(c.raw)), JsonDecodingError);
        }
    }

    for (const EditorLineLayoutPreference preference : all) {
        EXPECT_EQ(toJson(preference).toJsonText(), '"' + rawValue(preference).toUtf8() + '"');
        EXPECT_EQ(editorLineLayoutPreferenceFromJson(reparse(toJson(preference))), preference);
        EXPECT_EQ(qHash(preference, 3), qHash(rawValue(preference), 3));
    }
    // The array holds a valid name, yet it must fail as well: the name has to be the value itself,
    // not wrapped.
    for (const QJsonValue& wrongShape : {QJsonValue(1), QJsonValue(QJsonValue::Null), QJsonValue(QJsonObject()),
                                         QJsonValue(QJsonArray{u"fullLineWidth"_qs})}) {
        EXPECT_THROW(editorLineLayoutPreferenceFromJson(wrongShape), JsonDecodingError);
    }

    const int decoded = kestrova::testing::fuzzDecoding(
        {reparse(toJson(EditorLineLayoutPreference::fullLineWidth))},
        {u"fullLineWidth"_qs, u"horizontalScroll"_qs, u"fulllinewidth"_qs},
        [](const QJsonValue& input) {
            // Throws for input that is not a valid name, which leaves the callback before the
            // round trip is checked.
            const EditorLineLayoutPreference preference = editorLineLayoutPreferenceFromJson(input);
            EXPECT_EQ(editorLineLayoutPreferenceFromJson(reparse(toJson(preference))), preference);
        });
    EXPECT_GT(decoded, 0);
}
