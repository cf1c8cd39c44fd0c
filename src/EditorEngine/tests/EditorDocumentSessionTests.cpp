/*
 * Drives an editor document session through whole-text writes, single edits, range replacements
 * and command transactions, and checks the text, selection, version and history it ends up with.
 * Each test builds its own sessions through a small helper and hands in the clock as plain
 * seconds, so undo grouping depends on the numbers given and not on how fast the test runs. A
 * change that succeeds comes back as a record of its versions, edit and selections, while an edit
 * that alters nothing comes back empty. Order matters inside a test, because versions and undo
 * steps add up from one call to the next.
 */
#include "TextTestSupport.h"

#include "EditorEngine/EditorDocumentSession.h"

#include <gtest/gtest.h>

#include <random>

using namespace kestrova;

namespace {

const EditorDocumentDescriptor kDocument(EditorDocumentID(u"file:///tmp/notes.txt"_qs), u"notes.txt"_qs,
                                         EditorLanguageIdentifier::plaintext);

Timestamp at(double seconds)
{
    return Timestamp{seconds};
}

// Starts at version 0 with no history passed in, so the version and undo counts in the tests come
// from their own calls alone. The selection defaults to a caret at offset 0.
EditorDocumentSession sessionWith(const QString& text, EditorSelection selection = EditorSelection())
{
    return EditorDocumentSession(kDocument, text, 0, selection);
}

} // namespace

TEST(EditorDocumentSessionTest, InitialisationClampsVersionAndSelection)
{
    // The operation's after-text equals the session's text, so the history handed in leads to the
    // state the session starts in.
    const QList<EditorEditOperation> undo{
        EditorEditOperation(u"x"_qs, u"0123456789"_qs, {}, {}, EditorEditKind::semantic, at(1))};
    const EditorDocumentSession session(kDocument, u"0123456789"_qs, -3, EditorSelection(50, 5), EditorMode::normal,
                                        undo, {}, 0.7);
    // Version -3 is raised to 0. The text has ten units, so location 50 is pulled back to 10, and
    // the length drops from 5 to 0 because nothing follows that point.
    EXPECT_EQ(session.version(), 0);
    EXPECT_EQ(session.selection(), EditorSelection(10, 0));
    EXPECT_EQ(session.mode(), EditorMode::normal);
    EXPECT_EQ(session.buffer().lineCount(), 1);
    EXPECT_TRUE(session.canUndo());
    EXPECT_FALSE(session.canRedo());
    EXPECT_EQ(session.undoManager().groupingInterval(), 0.7);
}

TEST(EditorDocumentSessionTest, ApplyTextReportsTheMinimalReplacement)
{
    EditorDocumentSession session = sessionWith(u"abc"_qs);
    const auto change = session.applyText(u"abXc"_qs, std::nullopt, EditorDocumentChangeSource::typing(), at(5));
    ASSERT_TRUE(change);
    // Lines and columns count from 1. The texts share the prefix ab and the suffix c, so the edit
    // is an empty range at column 3, offset 2, that receives X. The text grows from 3 units to 4,
    // and with no selection given the caret lands at 2 + 1 = 3.
    const TextEdit edit(EditorRange(1, 3, 1, 3), u"X"_qs);
    const TextChange textChange(edit.range, QString(), u"X"_qs, 3, 4);
    EXPECT_EQ(*change, EditorDocumentSessionChange(kDocument, 0, 1, edit, textChange, EditorSelection(0, 0),
                                                   EditorSelection(3, 0), EditorDocumentChangeSource::typing()));
    EXPECT_EQ(session.version(), 1);
    EXPECT_EQ(session.selection(), EditorSelection(3, 0));
    ASSERT_EQ(session.undoManager().undoStack().size(), 1);
    // The current text is passed in because the expected operation holds the full texts before and
    // after, abc and abXc.
    EXPECT_EQ(session.undoManager().undoStack(session.text()).first(),
              EditorEditOperation(u"abc"_qs, u"abXc"_qs, {0, 0}, {3, 0}, EditorEditKind::typing, at(5)));
}

// An edit that leaves the text equal unit for unit is no change: no version, no record, only the
// selection moves (and stays inside the text).
TEST(EditorDocumentSessionTest, UnchangedTextIsNoChange)
{
    EditorDocumentSession session = sessionWith(u"abc"_qs);
    EXPECT_FALSE(session.applyText(u"abc"_qs, EditorSelection(1, 1), EditorDocumentChangeSource::typing(), at(1)));
    EXPECT_EQ(session.selection(), EditorSelection(1, 1));
    // Puts b over the b at offset 1. The selection asked for is still taken, but 9 lies beyond the
    // three units, so it becomes a caret at 3.
    EXPECT_FALSE(
        session.replace({1, 1}, u"b"_qs, EditorSelection(9, 9), EditorDocumentChangeSource::external(), at(2)));
    EXPECT_EQ(session.selection(), EditorSelection(3, 0));
    EXPECT_EQ(session.version(), 0);
    EXPECT_FALSE(session.canUndo());
}

// A write that differs only in Unicode normalisation is a change like any other: the session then
// holds exactly the units its owner holds (lengths and offsets agree), and it can be undone.
TEST(EditorDocumentSessionTest, NormalisationAloneIsAChange)
{
    // The accent is a separate unit here, so the text has 13 units. The precomposed letter
    // replaces two units with one, which gives the 12 expected below.
    EditorDocumentSession whole = sessionWith(u"cafe\u0301 au lait"_qs, EditorSelection(5, 0));
    const auto change = whole.applyText(u"caf\u00E9 au lait"_qs, std::nullopt, EditorDocumentChangeSource::typing(), at(1));
    ASSERT_TRUE(change);
    EXPECT_EQ(change->textChange.replacedText, u"e\u0301"_qs);
    EXPECT_EQ(change->textChange.insertedText, u"\u00E9"_qs);
    EXPECT_EQ(whole.text(), u"caf\u00E9 au lait"_qs);
    EXPECT_EQ(whole.text().size(), 12);
    EXPECT_EQ(whole.version(), 1);

    EditorDocumentSession edited = sessionWith(u"e\u0301"_qs, EditorSelection(2, 0));
    // Columns 1 to 3 span both units, the letter and its combining accent. The caret then moves
    // from 2 to 1, the end of the shortened text.
    ASSERT_TRUE(edited.apply(TextEdit(EditorRange(1, 1, 1, 3), u"\u00E9"_qs), std::nullopt,
                             EditorDocumentChangeSource::typing(), at(2)));
    EXPECT_EQ(edited.text().size(), 1);
    EXPECT_EQ(edited.selection(), EditorSelection(1, 0));
    ASSERT_TRUE(edited.undo(at(3)));
    EXPECT_EQ(edited.text(), u"e\u0301"_qs);
}

TEST(EditorDocumentSessionTest, TypingGroupsAndUndoRedoAreSilent)
{
    EditorDocumentSession session = sessionWith(u"ab"_qs, EditorSelection(2, 0));
    const auto typing = EditorDocumentChangeSource::typing();
    // The two writes lie 0.1 seconds apart and merge into one undo step, yet each still gets its
    // own version.
    const auto first = session.applyText(u"abc"_qs, std::nullopt, typing, at(10.0));
    const auto second = session.applyText(u"abcd"_qs, std::nullopt, typing, at(10.1));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->afterVersion, 1);
    EXPECT_EQ(second->beforeVersion, 1);
    EXPECT_EQ(second->afterVersion, 2);
    EXPECT_EQ(session.undoManager().undoStack().size(), 1);

    const auto undone = session.undo(at(11));
    ASSERT_TRUE(undone);
    EXPECT_EQ(session.text(), u"ab"_qs);
    EXPECT_EQ(session.selection(), EditorSelection(2, 0));
    // Undo moves the version forward from 2 to 3 and never back to an earlier number, so a version
    // is not reused for a different text.
    EXPECT_EQ(session.version(), 3);
    EXPECT_EQ(undone->source, EditorDocumentChangeSource::silent());
    EXPECT_FALSE(session.canUndo());
    EXPECT_EQ(session.undoManager().redoStack().size(), 1);
    // With the history empty, undo returns nothing and leaves the version alone, which is why the
    // redo below reaches 4.
    EXPECT_FALSE(session.undo(at(12)));

    const auto redone = session.redo(at(12));
    ASSERT_TRUE(redone);
    EXPECT_EQ(session.text(), u"abcd"_qs);
    EXPECT_EQ(session.selection(), EditorSelection(4, 0));
    EXPECT_EQ(session.version(), 4);
    EXPECT_EQ(session.undoManager().undoStack().size(), 1);
    EXPECT_FALSE(session.canRedo());

    // This undo makes version 5 and the new edit version 6. The edit also drops the redo step,
    // since abcd no longer follows from the text.
    session.undo(at(13));
    ASSERT_TRUE(session.canRedo());
    ASSERT_TRUE(session.applyText(u"abZ"_qs, std::nullopt, typing, at(14)));
    EXPECT_FALSE(session.canRedo());
    EXPECT_EQ(session.version(), 6);
}

TEST(EditorDocumentSessionTest, TransactionsRunCommandByCommand)
{
    EditorDocumentSession session = sessionWith(u"one\ntwo"_qs, EditorSelection(1, 0));
    EXPECT_TRUE(session.apply(EditorTransaction({EditorCommand::undo()}), std::nullopt, at(1)).isEmpty());

    // Two commands yield one change: setting the mode leaves the text alone, so it adds no record
    // and no version.
    const QList<EditorDocumentSessionChange> changes = session.apply(
        EditorTransaction({EditorCommand::setMode(EditorMode::normal), EditorCommand::deleteLine()}), std::nullopt,
        at(2));
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0].source, EditorDocumentChangeSource::command(EditorCommand::deleteLine()));
    EXPECT_EQ(changes[0].edit, TextEdit(EditorRange(1, 1, 2, 1), QString()));
    EXPECT_EQ(session.text(), u"two"_qs);
    EXPECT_EQ(session.mode(), EditorMode::normal);
    EXPECT_EQ(session.version(), 1);
    EXPECT_EQ(session.undoManager().undoStack().constLast().kind, EditorEditKind::semantic);

    // A move changes nothing but the selection; a paste and its undo are two changes.
    EXPECT_TRUE(session.apply(EditorTransaction({EditorCommand::moveSelection(EditorSelection(1, 9))}), u"x"_qs, at(3))
                    .isEmpty());
    // In a text of three units, location 1 leaves room for two more, so the length 9 is cut to 2.
    EXPECT_EQ(session.selection(), EditorSelection(1, 2));
    const QList<EditorDocumentSessionChange> pasted = session.apply(
        EditorTransaction({EditorCommand::pasteAfter(), EditorCommand::undo(), EditorCommand::redo()}), u"two"_qs,
        at(4));
    // Paste, undo and redo each report a change and take a version, from 1 up to 4. The undo stack
    // ends with two steps, the deleted line and the paste that was redone.
    ASSERT_EQ(pasted.size(), 3);
    EXPECT_EQ(pasted[0].afterSelection, EditorSelection(7, 0));
    EXPECT_EQ(pasted[1].source, EditorDocumentChangeSource::silent());
    EXPECT_EQ(session.text(), u"twotwo\n"_qs);
    EXPECT_EQ(session.version(), 4);
    EXPECT_EQ(session.undoManager().undoStack().size(), 2);
}

TEST(EditorDocumentSessionTest, ReplaceTurnsARangeIntoAnEdit)
{
    struct Case {
        const char* name;
        EditorTextRange range;
        QString replacement;
        QString expectedText;
        EditorSelection expectedSelection;
    };
    // On abcd, a negative length counts as 0. Location 9 is pulled back to 4 and leaves nothing to
    // replace, so the caret ends at 4 + 2 = 6. Length 50 from offset 2 is cut to the two units
    // that remain.
    const Case cases[] = {
        {"inside the text", {1, 2}, u"X"_qs, u"aXd"_qs, {2, 0}},
        {"negative length inserts", {2, -4}, u"X"_qs, u"abXcd"_qs, {3, 0}},
        {"beyond the end appends", {9, 3}, u"!!"_qs, u"abcd!!"_qs, {6, 0}},
        {"deletion to the end", {2, 50}, QString(), u"ab"_qs, {2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorDocumentSession session = sessionWith(u"abcd"_qs);
        const auto change = session.replace(c.range, c.replacement, std::nullopt,
                                            EditorDocumentChangeSource::external(), at(1));
        ASSERT_TRUE(change);
        EXPECT_EQ(session.text(), c.expectedText);
        EXPECT_EQ(change->afterSelection, c.expectedSelection);
        EXPECT_EQ(session.undoManager().undoStack().constLast().kind, EditorEditKind::semantic);
    }
}

// Whatever the texts (line breaks of every kind, pairs split), a whole-text change reports what the
// buffer itself reports for the same edit, and a change without a selection leaves the caret right
// after the inserted text, also where an edit starts inside a CR LF break.
TEST(EditorDocumentSessionTest, ChangesMatchTheBuffer)
{
    // The fixed seed makes the generator give the same numbers on each run, so a failure can be
    // repeated.
    std::mt19937 random(4711);
    for (int round = 0; round < 500; ++round) {
        const QString before = randomLineText(random, 12);
        QString after = before;
        // Adding 1 lets the cut fall at the very end and keeps the modulo from dividing by zero
        // when the text is empty.
        const qsizetype cut = qsizetype(random() % unsigned(after.size() + 1));
        after.replace(cut, qsizetype(random() % unsigned(after.size() - cut + 1)), randomLineText(random, 3));
        // Percent-encoding shows the line breaks in a failure message, with CR as %0D and LF as
        // %0A.
        SCOPED_TRACE(before.toUtf8().toPercentEncoding().toStdString() + " -> "
                     + after.toUtf8().toPercentEncoding().toStdString());

        EditorDocumentSession session = sessionWith(before);
        const auto change = session.applyText(after, std::nullopt, EditorDocumentChangeSource::typing(), at(1));
        // An empty result is accepted only when the random replacement happened to give the same
        // text back.
        if (!change) {
            EXPECT_EQ(before, after);
            continue;
        }
        const auto [buffer, textChange] = TextBuffer(before).applying(change->edit);
        EXPECT_EQ(textChange, change->textChange);
        EXPECT_EQ(buffer.storage(), after);
        EXPECT_EQ(session.buffer(), TextBuffer(after));

        // The same edit through apply() puts the caret at the same place.
        EditorDocumentSession viaEdit = sessionWith(before);
        const auto sameChange = viaEdit.apply(change->edit, std::nullopt, EditorDocumentChangeSource::typing(), at(1));
        ASSERT_TRUE(sameChange);
        EXPECT_EQ(sameChange->textChange, change->textChange);
        EXPECT_EQ(sameChange->afterSelection, change->afterSelection);
        // Stepping back from the caret by the inserted length gives the start of the edit. For abc
        // turned into abXc that is 3 - 1 = 2: the unit at 2 is X, and ab before it is the same in
        // both texts.
        const qint64 caret = change->afterSelection.location;
        const qint64 inserted = change->edit.replacement.size();
        EXPECT_EQ(after.mid(caret - inserted, inserted), change->edit.replacement);
        EXPECT_EQ(after.first(caret - inserted), before.first(caret - inserted));
    }
}

TEST(EditorDocumentSessionTest, KeepsTheCallersTextShared)
{
    QString large(200000, u'x');
    EditorDocumentSession session = sessionWith(large);
    QString typed = large;
    // The insertion detaches this string from the first one, which stays as it was for the
    // comparison after the undo.
    typed.insert(1000, u'y');
    ASSERT_TRUE(session.applyText(typed, std::nullopt, EditorDocumentChangeSource::typing(), at(1)));
    // Compares addresses and not contents: the session must hold the caller's own string data,
    // without copying 200001 units.
    EXPECT_EQ(session.text().constData(), typed.constData());
    // The history keeps the one unit typed, not a second copy of the text.
    EXPECT_EQ(session.undoManager().undoUnits(), 1);
    const auto undone = session.undo(at(2));
    ASSERT_TRUE(undone);
    EXPECT_EQ(session.text(), large);
}
