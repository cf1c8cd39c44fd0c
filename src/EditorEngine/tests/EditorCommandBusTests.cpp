/*
 * Follows edits through the command bus and checks the buffer and the undo history side by side.
 * An edit changes the buffer's text, selection and version, and unless it is silent also leaves a
 * record with both texts and both selections. Undo and redo write one side of that record back and
 * move it to the other stack. Times are passed in by hand, so the merging of typing does not
 * depend on a clock.
 */
#include "TextTestSupport.h"

#include "EditorEngine/EditorCommandBus.h"

#include <gtest/gtest.h>

using namespace kestrova;

namespace kestrova {

// Shows the fields the tests change. The URL and the language are left out, so buffers that differ
// only there print alike.
inline void PrintTo(const OpenFileBuffer& buffer, std::ostream* out)
{
    *out << '"' << buffer.text().toStdString() << "\" saved \"" << buffer.savedText().toStdString() << "\" version "
         << buffer.version() << " selection(" << buffer.selection().location << ", " << buffer.selection().length
         << ')';
}

} // namespace kestrova

namespace {

Timestamp at(double seconds)
{
    return Timestamp{seconds};
}

// The version starts at 3, so an expected version is 3 plus the number of changes made. The text
// also counts as the saved one, which makes the buffer clean at first.
OpenFileBuffer bufferWith(const QString& text, EditorSelection selection = EditorSelection(), qint64 version = 3)
{
    return OpenFileBuffer(QUrl(u"file:///tmp/notes.txt"_qs), EditorLanguageIdentifier::plaintext, text, version,
                          selection);
}

} // namespace

// A text equal to the buffer's (also as canonically equivalent Unicode text) is no edit at all.
TEST(BufferCommandBusTest, SameTextChangesNothing)
{
    const QString composed = u"caf\u00E9"_qs;
    const QString decomposed = u"cafe\u0301"_qs;
    for (const QString& same : {composed, decomposed}) {
        EditorCommandBus bus;
        OpenFileBuffer buffer = bufferWith(composed, EditorSelection(1, 0));
        const OpenFileBuffer before = buffer;
        // The new selection is dropped along with the text: the buffer must still have its caret
        // at 1.
        bus.apply(buffer, same, EditorSelection(2, 1), EditorEditKind::semantic, at(1));
        bus.replace(u"\u00E9"_qs, buffer, 3, 1, EditorEditKind::semantic, at(2));
        bus.replace(u"e\u0301"_qs, buffer, 3, 1, EditorEditKind::semantic, at(3));
        EXPECT_EQ(buffer, before);
        EXPECT_EQ(buffer.text(), composed) << "unit for unit";
        EXPECT_FALSE(bus.canUndo());
    }
}

TEST(BufferCommandBusTest, ApplyReplacesTextAndSelection)
{
    EditorCommandBus bus;
    OpenFileBuffer buffer = bufferWith(u"abc"_qs, EditorSelection(1, 0));
    bus.apply(buffer, u"abXc"_qs, EditorSelection(40, 2), EditorEditKind::semantic, at(5));
    EXPECT_EQ(buffer.text(), u"abXc"_qs);
    EXPECT_EQ(buffer.savedText(), u"abc"_qs);
    EXPECT_EQ(buffer.version(), 4);
    EXPECT_EQ(buffer.selection(), EditorSelection(40, 2)) << "stored as given";
    EXPECT_TRUE(buffer.isDirty());
    EXPECT_TRUE(bus.canUndo());
    EXPECT_FALSE(bus.canRedo());
    ASSERT_EQ(bus.undoManager().undoStack().size(), 1);
    EXPECT_EQ(bus.undoManager().undoStack().first(),
              EditorEditOperation(u"abc"_qs, u"abXc"_qs, {1, 0}, {40, 2}, EditorEditKind::semantic, at(5)));

    // A silent edit changes the buffer like any other but leaves no record.
    bus.apply(buffer, u"abc"_qs, EditorSelection(0, 0), EditorEditKind::silent, at(6));
    EXPECT_EQ(buffer.text(), u"abc"_qs);
    EXPECT_EQ(buffer.version(), 5);
    // Dirtiness follows the text and not the version: version 5 holds "abc" again, which is what
    // was saved.
    EXPECT_FALSE(buffer.isDirty());
    EXPECT_EQ(bus.undoManager().undoStack().size(), 1);
}

TEST(BufferCommandBusTest, ReplaceClampsTheRangeButRecordsItAsGiven)
{
    struct Case {
        const char* name;
        qint64 location;
        qint64 length;
        QString replacement;
        QString text;
        EditorSelection caret;
    };
    // The caret lands at the clamped start plus the replacement's length. Location 2 gives 2 + 2 =
    // 4, location -1 is raised to 0 and gives 2, and location 50 is lowered to the text's length 7
    // and gives 8.
    const Case cases[] = {
        {"inside the text", 2, 3, u"xy"_qs, u"abxyfg"_qs, {4, 0}},
        {"a range around the whole text", -1, 100, u"xy"_qs, u"xy"_qs, {2, 0}},
        {"past the end appends", 50, 2, u"!"_qs, u"abcdefg!"_qs, {8, 0}},
        {"a deletion", 0, 1, QString(), u"bcdefg"_qs, {0, 0}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EditorCommandBus bus;
        OpenFileBuffer buffer = bufferWith(u"abcdefg"_qs, EditorSelection(7, 0));
        bus.replace(testCase.replacement, buffer, testCase.location, testCase.length, EditorEditKind::semantic,
                    at(9));
        EXPECT_EQ(buffer.text(), testCase.text);
        EXPECT_EQ(buffer.selection(), testCase.caret);
        EXPECT_EQ(buffer.version(), 4);
        ASSERT_EQ(bus.undoManager().undoStack().size(), 1);
        // The record keeps the range as the caller gave it, so the expected selection is built
        // with unclamped to carry values such as -1.
        EXPECT_EQ(bus.undoManager().undoStack().first(),
                  EditorEditOperation(u"abcdefg"_qs, testCase.text,
                                      EditorSelection::unclamped(testCase.location, testCase.length), testCase.caret,
                                      EditorEditKind::semantic, at(9)));
    }
}

TEST(BufferCommandBusTest, UndoAndRedoMoveRecordsBetweenTheStacks)
{
    EditorCommandBus bus;
    OpenFileBuffer buffer = bufferWith(u"abcdefg"_qs, EditorSelection(7, 0));
    const OpenFileBuffer untouched = buffer;
    EXPECT_FALSE(bus.undo(buffer, at(1)));
    EXPECT_FALSE(bus.redo(buffer, at(1)));
    EXPECT_EQ(buffer, untouched);

    bus.replace(u"xy"_qs, buffer, 2, 3, EditorEditKind::semantic, at(2));
    ASSERT_TRUE(bus.undo(buffer, at(3)));
    EXPECT_EQ(buffer.text(), u"abcdefg"_qs);
    EXPECT_EQ(buffer.selection(), EditorSelection(2, 3)) << "the replaced range is selected again";
    // Undo counts as a further change, so the version goes from 4 to 5 and does not return to 3.
    EXPECT_EQ(buffer.version(), 5);
    EXPECT_FALSE(buffer.isDirty());
    EXPECT_FALSE(bus.canUndo());
    ASSERT_TRUE(bus.canRedo());
    // The record moves over with its contents intact but takes the time of the undo, 3 instead of
    // 2; the redo below stamps it again with 4.
    EXPECT_EQ(bus.undoManager().redoStack().first(),
              EditorEditOperation(u"abcdefg"_qs, u"abxyfg"_qs, {2, 3}, {4, 0}, EditorEditKind::semantic, at(3)));

    ASSERT_TRUE(bus.redo(buffer, at(4)));
    EXPECT_EQ(buffer.text(), u"abxyfg"_qs);
    EXPECT_EQ(buffer.selection(), EditorSelection(4, 0));
    EXPECT_EQ(buffer.version(), 6);
    EXPECT_EQ(buffer.savedText(), u"abcdefg"_qs);
    EXPECT_FALSE(bus.canRedo());
    ASSERT_EQ(bus.undoManager().undoStack().size(), 1);
    EXPECT_EQ(bus.undoManager().undoStack().first(),
              EditorEditOperation(u"abcdefg"_qs, u"abxyfg"_qs, {2, 3}, {4, 0}, EditorEditKind::semantic, at(4)));
}

// When the buffer already holds the recorded text (it was set behind the bus's back), undo still
// moves the record but changes neither text, selection nor version.
TEST(BufferCommandBusTest, UndoOntoTheSameTextOnlyMovesTheRecord)
{
    EditorCommandBus bus;
    OpenFileBuffer buffer = bufferWith(u"abc"_qs);
    bus.apply(buffer, u"abcd"_qs, EditorSelection(4, 0), EditorEditKind::semantic, at(1));
    buffer.setText(u"abc"_qs);
    buffer.setSelection(EditorSelection(2, 0));
    // Taken after the direct changes, so the comparison covers only what undo does.
    const OpenFileBuffer before = buffer;
    // True means that a record was moved, not that the text changed.
    EXPECT_TRUE(bus.undo(buffer, at(2)));
    EXPECT_EQ(buffer, before);
    EXPECT_FALSE(bus.canUndo());
    EXPECT_TRUE(bus.canRedo());
}

TEST(BufferCommandBusTest, TypingWithinTheIntervalIsUndoneTogether)
{
    EditorCommandBus bus(0.7);
    OpenFileBuffer buffer = bufferWith(u"ab"_qs, EditorSelection(2, 0));
    bus.apply(buffer, u"abc"_qs, EditorSelection(3, 0), EditorEditKind::typing, at(10));
    bus.apply(buffer, u"abcd"_qs, EditorSelection(4, 0), EditorEditKind::typing, at(10.5));
    bus.apply(buffer, u"abcde"_qs, EditorSelection(5, 0), EditorEditKind::semantic, at(10.6));
    // The two typing edits are 0.5 apart, under the interval of 0.7, and share one record. The
    // semantic edit follows after 0.1 but still gets its own.
    EXPECT_EQ(bus.undoManager().undoStack().size(), 2);

    ASSERT_TRUE(bus.undo(buffer, at(11)));
    EXPECT_EQ(buffer.text(), u"abcd"_qs);
    ASSERT_TRUE(bus.undo(buffer, at(12)));
    EXPECT_EQ(buffer.text(), u"ab"_qs);
    EXPECT_EQ(buffer.selection(), EditorSelection(2, 0));
    // Merged records do not merge versions: three edits and two undos each count, from 3 to 8.
    EXPECT_EQ(buffer.version(), 3 + 3 + 2);
    EXPECT_FALSE(bus.undo(buffer, at(13)));
}
