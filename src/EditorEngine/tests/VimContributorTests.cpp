/*
 * Checks the vim contributor on two levels. Some tests hand it single keys with a ready-made
 * context and compare the exact result: ignored, handled, or a transaction of commands. Others
 * type keys through VimDriver, where a session produces each transaction and the reducer applies
 * it, so that a key acts on the state left by the one before. Between keys the contributor itself
 * remembers a pending first key and the visual anchor, and much of the checking is about when
 * these are set and dropped.
 */
#include "TextTestSupport.h"

#include "EditorEngine/EditorTransactionReducer.h"
#include "EditorEngine/TextEditorSession.h"
#include "EditorEngine/VimContributor.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace kestrova;

namespace kestrova {

// Adds the payload of selection moves and mode changes, since the case name alone would not tell
// two of them apart in a failure message.
inline void PrintTo(const EditorCommand& command, std::ostream* out)
{
    *out << command.caseName().toStdString();
    if (const auto* move = std::get_if<EditorCommand::MoveSelection>(&command.value)) {
        *out << '(' << move->selection.location << ", " << move->selection.length << ')';
    } else if (const auto* setMode = std::get_if<EditorCommand::SetMode>(&command.value)) {
        *out << '(' << rawValue(setMode->mode).toStdString() << ')';
    }
}

inline void PrintTo(const EditorTransaction& transaction, std::ostream* out)
{
    *out << '[';
    for (qsizetype index = 0; index < transaction.commands.size(); ++index) {
        *out << (index > 0 ? ", " : "");
        // Needs the overload for a single command to be declared before this point; the printer
        // for a whole result depends on this one in the same way.
        PrintTo(transaction.commands[index], out);
    }
    *out << ']';
}

inline void PrintTo(const EditorContributorResult& result, std::ostream* out)
{
    if (const auto* transaction = std::get_if<EditorContributorResult::Transaction>(&result.value)) {
        *out << "transaction";
        PrintTo(transaction->transaction, out);
    } else {
        *out << (result.is<EditorContributorResult::Ignored>() ? "ignored" : "handled");
    }
}

} // namespace kestrova

namespace {

using C = EditorCommand;

EditorKeyEvent key(const QString& name, QSet<QString> modifiers = {})
{
    return EditorKeyEvent(name, std::move(modifiers));
}

EditorContributorResult commands(QList<EditorCommand> list)
{
    return EditorContributorResult::transaction(std::move(list));
}

C caret(qint64 location)
{
    return C::moveSelection(EditorSelection(location, 0));
}

C select(qint64 location, qint64 length)
{
    return C::moveSelection(EditorSelection(location, length));
}

// Keys typed into a session whose only contributor is the vim one, each transaction carried out on
// the text by the reducer, as an editor would.
struct VimDriver {
    // Shared with the session so that a test can read the anchor while keys go through the
    // session. It must be declared before session, whose initialiser uses it, because members are
    // initialised in declaration order.
    std::shared_ptr<VimContributor> vim = std::make_shared<VimContributor>(5);
    TextEditorSession session{EditorMode::normal, {vim}};
    EditorState state;

    VimDriver(QString text, qint64 caretOffset)
        : state(std::move(text), EditorSelection(caretOffset, 0), EditorMode::normal)
    {
    }

    // The session turns the key into a transaction from the current text and selection, then the
    // reducer carries it out to give the next state. Session and state each keep a mode of their
    // own, so the two are compared after every key; if they drifted apart, the next key would be
    // read in a mode the state does not show.
    EditorTransaction press(const QString& name)
    {
        EditorTransaction transaction = session.handle(key(name), state.text, state.selection);
        state = EditorTransactionReducer().reduce(transaction, state);
        EXPECT_EQ(state.mode, session.mode()) << "after " << name.toStdString();
        return transaction;
    }

    void type(const QStringList& keys)
    {
        for (const QString& name : keys) {
            press(name);
        }
    }
};

} // namespace

// "foo bar\n" holds 0...7 (its break at 7), "  baz qux\n" 8...17, "end" 18...20.
TEST(VimContributorTest, NormalModeKeys)
{
    const QString text = u"foo bar\n  baz qux\nend"_qs;
    const C insert = C::setMode(EditorMode::insert);
    const C visual = C::setMode(EditorMode::visual);
    struct Case {
        const char* name;
        QString text;
        EditorSelection selection;
        EditorKeyEvent key;
        EditorContributorResult expected;
    };
    const Case cases[] = {
        {"i inserts at the caret", text, {9, 0}, key(u"i"_qs), commands({insert})},
        {"a inserts after the caret", text, {9, 0}, key(u"a"_qs), commands({caret(10), insert})},
        {"a at the end of the text stays at the end", text, {21, 0}, key(u"a"_qs), commands({caret(21), insert})},
        {"I goes to the content start of the line", text, {14, 0}, key(u"I"_qs), commands({caret(8), insert})},
        {"A goes to the content end of the line", text, {9, 0}, key(u"A"_qs), commands({caret(17), insert})},
        {"A on a line break stays on that line", text, {7, 0}, key(u"A"_qs), commands({caret(7), insert})},
        {"v selects one unit", text, {4, 0}, key(u"v"_qs), commands({select(4, 1), visual})},
        {"v in an empty text selects nothing", QString(), {0, 0}, key(u"v"_qs), commands({select(0, 0), visual})},
        {"V selects the line with its break", text, {10, 0}, key(u"V"_qs), commands({select(8, 10), visual})},
        {"V on the last line", text, {19, 0}, key(u"V"_qs), commands({select(18, 3), visual})},
        {"p", text, {3, 0}, key(u"p"_qs), commands({C::pasteAfter()})},
        {"o", text, {3, 0}, key(u"o"_qs), commands({C::openLineBelow(), insert})},
        {"O", text, {3, 0}, key(u"O"_qs), commands({C::openLineAbove(), insert})},
        {"h at the start of the text", text, {0, 0}, key(u"h"_qs), commands({caret(0)})},
        {"h crosses to the line above", text, {8, 0}, key(u"h"_qs), commands({caret(7)})},
        {"l crosses to the line below", text, {7, 0}, key(u"l"_qs), commands({caret(8)})},
        {"l at the end of the text", text, {21, 0}, key(u"l"_qs), commands({caret(21)})},
        {"0", text, {14, 0}, key(u"0"_qs), commands({caret(8)})},
        {"$", text, {14, 0}, key(u"$"_qs), commands({caret(17)})},
        {"j keeps the column", text, {2, 0}, key(u"j"_qs), commands({caret(10)})},
        {"k keeps the column", text, {10, 0}, key(u"k"_qs), commands({caret(2)})},
        {"k on the first line moves onto the selection itself", text, {2, 1}, key(u"k"_qs),
         commands({select(2, 1)})},
        {"w", text, {0, 0}, key(u"w"_qs), commands({caret(4)})},
        {"b", text, {4, 0}, key(u"b"_qs), commands({caret(0)})},
        {"e", text, {0, 0}, key(u"e"_qs), commands({caret(2)})},
        {"modifiers are not looked at", text, {3, 0}, key(u"l"_qs, {u"control"_qs}), commands({caret(4)})},
        {"an unknown key is swallowed", text, {3, 0}, key(u"x"_qs), EditorContributorResult::handled()},
        {"keys are case-sensitive", text, {3, 0}, key(u"L"_qs), EditorContributorResult::handled()},
        {"keys are whole strings", text, {3, 0}, key(u"ll"_qs), EditorContributorResult::handled()},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Each row gets a new contributor, since a pending key or an anchor would otherwise carry
        // over into the next row.
        VimContributor vim(5);
        EXPECT_EQ(vim.handle(testCase.key, EditorContext(testCase.text, testCase.selection, EditorMode::normal)),
                  testCase.expected);
    }
}

TEST(VimContributorTest, IdentityAndInsertMode)
{
    VimContributor vim(42);
    EXPECT_EQ(vim.id(), u"vim"_qs);
    EXPECT_EQ(vim.priority(), 42);
    EXPECT_FALSE(vim.pendingKey());
    EXPECT_FALSE(vim.visualAnchor());

    const EditorContext insert(u"abc"_qs, EditorSelection(1, 0), EditorMode::insert);
    // These must be ignored, not handled, so that in insert mode they pass on to other
    // contributors, even those that start a command in normal mode.
    for (const QString& name : {u"x"_qs, u"d"_qs, u"v"_qs, u"h"_qs}) {
        EXPECT_EQ(vim.handle(key(name), insert), EditorContributorResult::ignored()) << name.toStdString();
    }
    EXPECT_EQ(vim.handle(key(u"escape"_qs), insert), commands({C::setMode(EditorMode::normal)}));
}

// The second key of "dd" and "yy" completes the command; any other is swallowed and forgotten.
TEST(VimContributorTest, TwoKeyCommands)
{
    // Nothing applies the results here, so each key sees the caret at 1 and an l gives 2.
    const EditorContext normal(u"one\ntwo"_qs, EditorSelection(1, 0), EditorMode::normal);
    const EditorContributorResult handled = EditorContributorResult::handled();
    struct Case {
        QStringList keys;
        // Read by the same index as keys, so both lists need the same length.
        QList<EditorContributorResult> expected;
        std::optional<QString> pendingAfter;
    };
    // After d, the w is swallowed without moving and clears the pending key, so the following l is
    // an ordinary motion. In y d d the first d only cancels the y and does not start a command of
    // its own; the second d is the one left pending. Escape drops a pending key too, but still
    // gives its mode change.
    const Case cases[] = {
        {{u"d"_qs, u"d"_qs}, {handled, commands({C::deleteLine()})}, std::nullopt},
        {{u"y"_qs, u"y"_qs}, {handled, commands({C::yankLine()})}, std::nullopt},
        {{u"d"_qs, u"w"_qs, u"l"_qs}, {handled, handled, commands({caret(2)})}, std::nullopt},
        {{u"y"_qs, u"d"_qs, u"d"_qs}, {handled, handled, handled}, u"d"_qs},
        {{u"d"_qs, u"y"_qs}, {handled, handled}, std::nullopt},
        {{u"d"_qs, u"escape"_qs, u"d"_qs}, {handled, commands({C::setMode(EditorMode::normal)}), handled}, u"d"_qs},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.keys.join(u' ').toStdString());
        VimContributor vim(5);
        for (qsizetype index = 0; index < testCase.keys.size(); ++index) {
            EXPECT_EQ(vim.handle(key(testCase.keys[index]), normal), testCase.expected[index]) << index;
        }
        EXPECT_EQ(vim.pendingKey(), testCase.pendingAfter);
    }
}

// The selection always covers the anchor and the moving end, whichever side of the anchor that is.
TEST(VimContributorTest, VisualSelectionGrowsAndShrinksAroundTheAnchor)
{
    VimDriver driver(u"0123456789"_qs, 4);
    // The unit at the anchor stays selected in either direction: from {4, 1} an h moves the end to
    // 3 and gives units 3 and 4, {3, 2}; an l takes it back to {4, 1}. The last step, x, has no
    // meaning in visual mode and leaves the selection alone.
    const QList<std::pair<QString, EditorSelection>> steps = {
        {u"v"_qs, {4, 1}}, {u"l"_qs, {4, 2}}, {u"h"_qs, {4, 1}}, {u"h"_qs, {3, 2}}, {u"h"_qs, {2, 3}},
        {u"l"_qs, {3, 2}}, {u"l"_qs, {4, 1}}, {u"l"_qs, {4, 2}}, {u"x"_qs, {4, 2}},
    };
    for (const auto& [name, expected] : steps) {
        driver.press(name);
        EXPECT_EQ(driver.state.selection, expected) << "after " << name.toStdString();
        EXPECT_EQ(driver.state.mode, EditorMode::visual);
        EXPECT_EQ(driver.vim->visualAnchor(), 4);
    }
    // Escape collapses to a caret where the selection begins and forgets the anchor.
    EXPECT_EQ(driver.press(u"escape"_qs), EditorTransaction({caret(4), C::setMode(EditorMode::normal)}));
    EXPECT_EQ(driver.state.selection, EditorSelection(4, 0));
    EXPECT_EQ(driver.session.mode(), EditorMode::normal);
    EXPECT_FALSE(driver.vim->visualAnchor());
}

TEST(VimContributorTest, VisualMotions)
{
    // "alpha beta\n" holds 0...10 (its break at 10), "gamma" 11...15.
    const QString text = u"alpha beta\ngamma"_qs;
    struct Case {
        const char* name;
        QString text;
        // Offset at which v is pressed; the anchor is expected to be still there after the last
        // key.
        qint64 caret;
        QStringList keys;
        EditorSelection expected;
    };
    // Anchor and moving end are both included, so the length is their distance plus 1. From 2, $
    // ends on 9, one before the break, which gives 9 - 2 + 1 = 8; in normal mode $ goes onto the
    // break. From 2, j reaches 11 + 2 = 13, hence {2, 12}. From 8, b goes back to 6 and keeps the
    // anchor's unit, hence {6, 3}.
    const Case cases[] = {
        {"$ stops on the last character of the line", text, 2, {u"v"_qs, u"$"_qs}, {2, 8}},
        {"0 from the moving end", text, 2, {u"v"_qs, u"$"_qs, u"0"_qs}, {0, 3}},
        {"j to the same column below", text, 2, {u"v"_qs, u"j"_qs}, {2, 12}},
        {"k back above", text, 2, {u"v"_qs, u"j"_qs, u"k"_qs}, {2, 1}},
        {"w to the next word", text, 2, {u"v"_qs, u"w"_qs}, {2, 5}},
        {"b back before the anchor", text, 8, {u"v"_qs, u"b"_qs}, {6, 3}},
        {"e to the end of the word", text, 6, {u"v"_qs, u"e"_qs}, {6, 4}},
        {"l stops at the last unit", u"ab"_qs, 0, {u"v"_qs, u"l"_qs, u"l"_qs}, {0, 2}},
        // The word motion reaches the end of the text; the selection is clamped to it.
        {"w to the end of the text", u"ab cd"_qs, 3, {u"v"_qs, u"w"_qs}, {3, 2}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        VimDriver driver(testCase.text, testCase.caret);
        driver.type(testCase.keys);
        EXPECT_EQ(driver.state.selection, testCase.expected);
        EXPECT_EQ(driver.state.mode, EditorMode::visual);
        EXPECT_EQ(driver.vim->visualAnchor(), testCase.caret);
    }
}

TEST(VimContributorTest, VisualDeleteAndYank)
{
    {
        SCOPED_TRACE("V then d deletes the whole line");
        VimDriver driver(u"one\ntwo\nthree"_qs, 5);
        driver.press(u"V"_qs);
        EXPECT_EQ(driver.state.selection, EditorSelection(4, 4));
        // V puts the anchor at the start of the line, 4, although the caret was at 5.
        EXPECT_EQ(driver.vim->visualAnchor(), 4);
        EXPECT_EQ(driver.press(u"d"_qs), EditorTransaction({C::deleteSelection(), C::setMode(EditorMode::normal)}));
        // The selection included the break at 7, so no empty line is left behind.
        EXPECT_EQ(driver.state.text, u"one\nthree"_qs);
        EXPECT_EQ(driver.state.mode, EditorMode::normal);
        EXPECT_FALSE(driver.vim->visualAnchor());
    }
    {
        SCOPED_TRACE("y keeps the text and leaves a caret at the selection's start");
        VimDriver driver(u"one two"_qs, 4);
        // The moving end goes to 5, 4 and 3, so the selection ends as {3, 2} and begins before the
        // anchor. The caret left by y is therefore 3, not 4.
        driver.type({u"v"_qs, u"l"_qs, u"h"_qs, u"h"_qs});
        EXPECT_EQ(driver.press(u"y"_qs),
                  EditorTransaction({C::yankSelection(), caret(3), C::setMode(EditorMode::normal)}));
        EXPECT_EQ(driver.state, EditorState(u"one two"_qs, EditorSelection(3, 0), EditorMode::normal));
        EXPECT_FALSE(driver.vim->visualAnchor());
    }
}

// Entering insert mode forgets the visual anchor; plain motions keep it.
TEST(VimContributorTest, AnchorLifetime)
{
    VimDriver driver(u"0123456789"_qs, 4);
    // Escape leaves the caret at 4, the two l move it to 6 as plain motions, and the second v sets
    // a new anchor there.
    driver.type({u"v"_qs, u"escape"_qs, u"l"_qs, u"l"_qs, u"v"_qs});
    EXPECT_EQ(driver.vim->visualAnchor(), 6);
    driver.press(u"escape"_qs);
    driver.press(u"v"_qs);
    EXPECT_EQ(driver.vim->visualAnchor(), 6);
    // "i" in visual mode is not a key of that mode: swallowed, the anchor stays.
    EXPECT_EQ(driver.press(u"i"_qs), EditorTransaction::empty());
    EXPECT_EQ(driver.vim->visualAnchor(), 6);
    // These keys go straight to a contributor with a context that stays in normal mode, so the
    // anchor is set while the key is still read as a normal-mode one. Through a session, v would
    // switch to visual mode, where i is swallowed.
    for (const QString& name : {u"i"_qs, u"a"_qs, u"I"_qs, u"A"_qs}) {
        VimContributor vim(0);
        const EditorContext text(u"0123456789"_qs, EditorSelection(2, 0), EditorMode::normal);
        vim.handle(key(u"v"_qs), text);
        vim.handle(key(u"l"_qs), text);
        EXPECT_EQ(vim.visualAnchor(), 2) << "a plain motion keeps the anchor";
        vim.handle(key(name), text);
        EXPECT_FALSE(vim.visualAnchor()) << name.toStdString();
    }
}
