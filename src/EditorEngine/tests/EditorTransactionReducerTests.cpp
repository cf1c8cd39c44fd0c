/*
 * Runs command lists through the reducer and compares the resulting text, selection and mode with
 * an expected state. Both tests are tables: a row gives a starting state, an optional paste
 * register and the state that must come out. The first table covers editing, selection and mode
 * commands, along with commands that must leave the state alone, and the second covers pasting
 * below the current line. A new reducer is made for each row, so nothing carries over between
 * rows.
 */
#include "TextTestSupport.h"

#include "EditorEngine/EditorTransactionReducer.h"

#include <gtest/gtest.h>

#include <optional>

using namespace kestrova;

namespace kestrova {

// GoogleTest finds this by argument-dependent lookup, which is why it sits in the namespace of the
// printed type and not in the anonymous one below.
inline void PrintTo(const EditorState& state, std::ostream* out)
{
    PrintTo(state.text, out);
    *out << " selection(" << state.selection.location << ", " << state.selection.length << ") "
         << rawValue(state.mode).toStdString();
}

} // namespace kestrova

namespace {

struct ReducerCase {
    const char* name;
    QList<EditorCommand> commands;
    EditorState state;
    // No value means there is no register, which is a different input from a register holding an
    // empty string.
    std::optional<QString> pasteRegister;
    EditorState expected;
};

EditorState insertState(QString text, qint64 location, qint64 length = 0)
{
    // Left unclamped so that rows can start from selections outside the text, such as location 9
    // in "abc".
    return EditorState(std::move(text), EditorSelection::unclamped(location, length), EditorMode::insert);
}

} // namespace

TEST(EditorTransactionReducerTest, CommandsChangeTextSelectionAndMode)
{
    using C = EditorCommand;
    // Commands run in order, each on the result of the one before. Two deleteLines turn
    // "a\r\nb\nc" into "b\nc" and then "c", the CR LF going as one break. Clamping cuts the
    // location first and then the length: (100, 5) in ten units becomes (10, 0), and (3, 100) in
    // "hello" becomes (3, 2). openLineBelow on "  x\ny" inserts two spaces and a line feed at 4,
    // leaving the caret after the indentation at 6. An empty transaction does not even clamp, so
    // (9, 4) stays.
    const ReducerCase cases[] = {
        {"empty transaction", {}, insertState(u"abc"_qs, 9, 4), std::nullopt, insertState(u"abc"_qs, 9, 4)},
        {"mode, then a selection clamped to the text",
         {C::setMode(EditorMode::normal), C::moveSelection(EditorSelection(100, 5))},
         insertState(u"0123456789"_qs, 0), std::nullopt,
         EditorState(u"0123456789"_qs, EditorSelection(10, 0), EditorMode::normal)},
        {"replaceText clamps the selection to the new text", {C::replaceText(u"hello"_qs, EditorSelection(3, 100))},
         insertState(u"x"_qs, 0), std::nullopt, insertState(u"hello"_qs, 3, 2)},
        {"deleteLine on the only line", {C::deleteLine()}, insertState(u"abc"_qs, 2), std::nullopt,
         insertState(QString(), 0)},
        {"two deleteLines remove two lines", {C::deleteLine(), C::deleteLine()}, insertState(u"a\r\nb\nc"_qs, 0, 1),
         std::nullopt, insertState(u"c"_qs, 0)},
        {"deleteLine past the end removes the last line", {C::deleteLine()}, insertState(u"a\nb"_qs, 50),
         std::nullopt, insertState(u"a\n"_qs, 2)},
        {"deleteSelection", {C::deleteSelection()}, insertState(u"abcdef"_qs, 1, 3), std::nullopt,
         insertState(u"aef"_qs, 1)},
        {"deleteSelection without a selection", {C::deleteSelection()}, insertState(u"abc"_qs, 1), std::nullopt,
         insertState(u"abc"_qs, 1)},
        {"deleteSelection beyond the end", {C::deleteSelection()}, insertState(u"abc"_qs, 2, 10), std::nullopt,
         insertState(u"ab"_qs, 2)},
        {"openLineBelow carries the indentation", {C::openLineBelow()}, insertState(u"  x\ny"_qs, 1),
         std::nullopt, insertState(u"  x\n  \ny"_qs, 6)},
        {"openLineAbove on the first line", {C::openLineAbove()}, insertState(u"\tx"_qs, 2), std::nullopt,
         insertState(u"\t\n\tx"_qs, 1)},
        {"commands owned elsewhere",
         {C::yankLine(), C::yankSelection(), C::undo(), C::redo(), C::toggleFold(2),
          C::setLineLayout(EditorLineLayoutPreference::fullLineWidth), C::requestCompletion(),
          C::acceptCompletion(), C::closeCompletion(), C::requestDefinition(), C::requestReferences()},
         insertState(u"a\nb"_qs, 1, 2), u"reg"_qs, insertState(u"a\nb"_qs, 1, 2)},
        {"replace, then a line command on the new text",
         {C::replaceText(u"one\ntwo"_qs, EditorSelection(5, 0)), C::deleteLine(), C::setMode(EditorMode::visual)},
         insertState(u"x"_qs, 0), std::nullopt, EditorState(u"one\n"_qs, EditorSelection(4, 0), EditorMode::visual)},
    };
    for (const ReducerCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EditorTransactionReducer().reduce(EditorTransaction(c.commands), c.state, c.pasteRegister),
                  c.expected);
    }
}

TEST(EditorTransactionReducerTest, PasteAfterInsertsTheRegisterAsALineBelow)
{
    struct Case {
        const char* name;
        EditorState state;
        std::optional<QString> pasteRegister;
        EditorState expected;
    };
    // The caret ends just after the inserted text. Pasting "foo" into "a\nb" from the first line
    // inserts "foo\n" at 2, so the caret lands at 2 + 4 = 6. A register already ending in a line
    // feed gets no second one, but one ending in CR LF does: six units go in and the caret is at
    // 8. With a missing or empty register the state comes back unchanged, including a selection of
    // length 1.
    const Case cases[] = {
        {"below the first line", insertState(u"a\nb"_qs, 0), u"foo"_qs, insertState(u"a\nfoo\nb"_qs, 6)},
        {"a register ending in a line feed", insertState(u"a\nb"_qs, 1), u"foo\n"_qs, insertState(u"a\nfoo\nb"_qs, 6)},
        {"a final CR LF gets a line feed", insertState(u"a\nb"_qs, 0), u"foo\r\n"_qs,
         insertState(u"a\nfoo\r\n\nb"_qs, 8)},
        {"after a CR LF break", insertState(u"a\r\nb"_qs, 0), u"x"_qs, insertState(u"a\r\nx\nb"_qs, 5)},
        {"on a last line without a break", insertState(u"a\nb"_qs, 2), u"foo"_qs, insertState(u"a\nbfoo\n"_qs, 7)},
        {"no register", insertState(u"a\nb"_qs, 2), std::nullopt, insertState(u"a\nb"_qs, 2)},
        {"an empty register", insertState(u"a\nb"_qs, 2, 1), QString(), insertState(u"a\nb"_qs, 2, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EditorTransactionReducer().reduce(EditorTransaction({EditorCommand::pasteAfter()}), c.state,
                                                    c.pasteRegister),
                  c.expected);
    }
}
