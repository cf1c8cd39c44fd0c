#include "TextTestSupport.h"

#include "EditorEngine/EditorUndoManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

using namespace kestrova;

namespace kestrova {

inline void PrintTo(EditorEditKind kind, std::ostream* out)
{
    static const char* names[] = {"typing", "semantic", "silent"};
    *out << names[static_cast<int>(kind)];
}

inline void PrintTo(const EditorEditOperation& operation, std::ostream* out)
{
    *out << '{';
    PrintTo(operation.beforeText, out);
    *out << " -> ";
    PrintTo(operation.afterText, out);
    *out << ", ";
    PrintTo(operation.beforeSelection, out);
    *out << " -> ";
    PrintTo(operation.afterSelection, out);
    *out << ", ";
    PrintTo(operation.kind, out);
    *out << ", t=" << operation.timestamp.secondsSinceReferenceDate << '}';
}

} // namespace kestrova

namespace {

constexpr double kInterval = 0.7;

// A document as its owner would keep it: every edit is recorded, and the records that undo and redo
// hand back are applied through the same path (which records nothing, as they are silent).
class Document {
public:
    explicit Document(QString text, double interval = kInterval)
        : text(std::move(text))
        , manager(interval)
    {
    }

    // Replaces the selection by `typed`, leaving the caret after it.
    void type(const QString& typed, double at, EditorEditKind kind = EditorEditKind::typing)
    {
        QString after = text;
        after.replace(selection.location, selection.length, typed);
        edit(after, EditorSelection(selection.location + typed.size(), 0), kind, at);
    }

    // Deletes the selection, or the unit before the caret.
    void backspace(double at)
    {
        const qint64 start = selection.length > 0 ? selection.location : selection.location - 1;
        QString after = text;
        after.remove(start, selection.location + selection.length - start);
        edit(after, EditorSelection(start, 0), EditorEditKind::typing, at);
    }

    void edit(const QString& after, EditorSelection afterSelection, EditorEditKind kind, double at)
    {
        manager.record(EditorEditOperation(text, after, selection, afterSelection, kind, Timestamp{at}));
        text = after;
        selection = afterSelection;
    }

    bool undo(double at) { return apply(manager.undo(text, selection, Timestamp{at})); }
    bool redo(double at) { return apply(manager.redo(text, selection, Timestamp{at})); }

    QString text;
    EditorSelection selection;
    EditorUndoManager manager;

private:
    bool apply(const std::optional<EditorEditOperation>& operation)
    {
        if (!operation) {
            return false;
        }
        EXPECT_EQ(operation->kind, EditorEditKind::silent);
        EXPECT_EQ(operation->beforeText, text);
        EXPECT_EQ(operation->beforeSelection, selection);
        manager.record(*operation);
        text = operation->afterText;
        selection = operation->afterSelection;
        return true;
    }
};

EditorEditOperation typing(const QString& before, const QString& after, EditorSelection beforeSelection,
                           EditorSelection afterSelection, double at)
{
    return {before, after, beforeSelection, afterSelection, EditorEditKind::typing, Timestamp{at}};
}

} // namespace

TEST(EditorUndoManagerTest, TypingGroupsIntoOneStepThatUndoTakesBackWhole)
{
    Document document(u"x"_qs);
    document.selection = {1, 0};
    document.type(u"a"_qs, 10.0);
    document.type(u"b"_qs, 10.1);
    document.type(u"c"_qs, 10.2);

    ASSERT_EQ(document.manager.undoStack().size(), 1);
    // The first keystroke's start and kind, the last one's end and time.
    EXPECT_EQ(document.manager.undoStack().first(),
              EditorEditOperation(u"x"_qs, u"xabc"_qs, {1, 0}, {4, 0}, EditorEditKind::typing, Timestamp{10.2}));
    EXPECT_TRUE(document.manager.canUndo());
    EXPECT_FALSE(document.manager.canRedo());

    ASSERT_TRUE(document.undo(11.0));
    EXPECT_EQ(document.text, u"x"_qs);
    EXPECT_EQ(document.selection, EditorSelection(1, 0));
    EXPECT_FALSE(document.manager.canUndo());
    EXPECT_FALSE(document.undo(11.1));
}

// Two or more edits from the same start, and how many undo steps they leave.
TEST(EditorUndoManagerTest, GroupingNeedsTypingInTimeAtTheSamePlaceWithoutLineBreaks)
{
    struct Case {
        const char* name;
        std::function<void(Document&)> edits;
        qsizetype expectedRecords;
    };
    const Case cases[] = {
        {"0.8 s apart", [](Document& d) { d.type(u"a"_qs, 1.0); d.type(u"b"_qs, 1.8); }, 2},
        {"exactly the interval apart", [](Document& d) { d.type(u"a"_qs, 0.0); d.type(u"b"_qs, 0.7); }, 1},
        {"an earlier timestamp", [](Document& d) { d.type(u"a"_qs, 5.0); d.type(u"b"_qs, 2.0); }, 1},
        {"the window slides with each keystroke",
         [](Document& d) { d.type(u"a"_qs, 0.0); d.type(u"b"_qs, 0.6); d.type(u"c"_qs, 1.2); }, 1},
        {"a line feed is a step of its own",
         [](Document& d) { d.type(u"a"_qs, 0.0); d.type(u"\n"_qs, 0.1); d.type(u"b"_qs, 0.2); }, 3},
        {"a line separator too",
         [](Document& d) { d.type(u"a"_qs, 0.0); d.type(u"\u2028"_qs, 0.1); d.type(u"b"_qs, 0.2); }, 3},
        {"deleting a line break still groups",
         [](Document& d) {
             d.selection = {3, 0}; // after "ab\n"
             d.type(u"z"_qs, 0.0);
             d.backspace(0.1);
             d.backspace(0.2);
             d.type(u"y"_qs, 0.3);
         },
         1},
        {"moving the caret between keystrokes",
         [](Document& d) {
             d.type(u"a"_qs, 0.0);
             d.selection = {0, 0};
             d.type(u"b"_qs, 0.1);
         },
         2},
        {"a paste between keystrokes merges with neither",
         [](Document& d) {
             d.type(u"a"_qs, 0.0);
             d.type(u"pasted"_qs, 0.1, EditorEditKind::semantic);
             d.type(u"b"_qs, 0.2);
         },
         3},
        {"two commands in a row",
         [](Document& d) {
             d.type(u"a"_qs, 0.0, EditorEditKind::semantic);
             d.type(u"b"_qs, 0.1, EditorEditKind::semantic);
         },
         2},
        {"the text changed underneath without a record",
         [](Document& d) {
             d.type(u"a"_qs, 0.0);
             d.edit(u"!"_qs + d.text, d.selection, EditorEditKind::silent, 0.05);
             d.type(u"b"_qs, 0.1);
         },
         2},
        {"a silent edit is no step",
         [](Document& d) {
             d.type(u"a"_qs, 0.0, EditorEditKind::silent);
             d.type(u"b"_qs, 0.1);
             d.type(u"c"_qs, 0.2);
         },
         1},
        // Each keystroke alone inserts no line break, but the grouped step spans one: "a\nb" became
        // "c\nd". The next keystroke starts a new step.
        {"a grouped step whose span holds a line break",
         [](Document& d) {
             d.edit(u"a\nb"_qs, {0, 1}, EditorEditKind::silent, 0.0);
             d.edit(u"c\nb"_qs, {2, 1}, EditorEditKind::typing, 0.0);
             d.edit(u"c\nd"_qs, {3, 0}, EditorEditKind::typing, 0.1);
             d.edit(u"c\nde"_qs, {4, 0}, EditorEditKind::typing, 0.2);
         },
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document document(u"ab\ncd"_qs);
        document.selection = {2, 0};
        c.edits(document);
        EXPECT_EQ(document.manager.undoStack().size(), c.expectedRecords);
    }
}

TEST(EditorUndoManagerTest, LineBreaksCountOnlyInTheInsertedSpan)
{
    struct Case {
        QString before, after;
        bool expected;
    };
    const Case cases[] = {
        {u"ab"_qs, u"a\nb"_qs, true},
        {u"ab"_qs, u"a\u000Bb"_qs, true},
        {u"ab"_qs, u"a\u000Cb"_qs, true},
        {u"ab"_qs, u"a\rb"_qs, true},
        {u"ab"_qs, u"a\u0085b"_qs, true},
        {u"ab"_qs, u"a\u2028b"_qs, true},
        {u"ab"_qs, u"a\u2029b"_qs, true},
        {u"a\r"_qs, u"a\r\n"_qs, true},                  // completes a CR LF
        {u"a\nb"_qs, u"a\rb"_qs, true},                  // one break replaced by another
        {u"\n\n"_qs, u"\n\n\n"_qs, true},                // the suffix never overlaps the prefix
        {u"ab"_qs, u"a\tb"_qs, false},
        {u"ab"_qs, u"a\u0084\u2027b"_qs, false},         // neighbours of the break characters
        {u"a\nb"_qs, u"ab"_qs, false},                   // deleting a break inserts none
        {u"x\ny"_qs, u"x\nzy"_qs, false},                // breaks outside the changed span
        {u"ab\n"_qs, u"abc\n"_qs, false},
        {QString(), QString(), false},
        {QString(), u"\n"_qs, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.before) + " -> " + ::testing::PrintToString(c.after));
        EXPECT_EQ(EditorUndoManager::insertsLineBreak(typing(c.before, c.after, {}, {}, 0.0)), c.expected);
    }
}

TEST(EditorUndoManagerTest, OnlyRecordedEditsEmptyTheRedoStack)
{
    Document document(u"ab"_qs);
    document.selection = {2, 0};
    document.type(u"c"_qs, 0.0);
    ASSERT_TRUE(document.undo(1.0));
    ASSERT_EQ(document.manager.redoStack().size(), 1);

    const auto record = [&](const QString& before, const QString& after, EditorEditKind kind) {
        document.manager.record(EditorEditOperation(before, after, {0, 0}, {1, 0}, kind, Timestamp{2.0}));
    };
    record(u"ab"_qs, u"zzz"_qs, EditorEditKind::silent);
    record(u"ab"_qs, u"ab"_qs, EditorEditKind::typing);
    record(u"ab"_qs, u"ab"_qs, EditorEditKind::semantic);
    EXPECT_EQ(document.manager.redoStack().size(), 1);
    EXPECT_TRUE(document.manager.undoStack().isEmpty());

    record(u"ab"_qs, u"abd"_qs, EditorEditKind::semantic);
    EXPECT_TRUE(document.manager.redoStack().isEmpty());
    EXPECT_EQ(document.manager.undoStack().size(), 1);
}

TEST(EditorUndoManagerTest, UndoAndRedoHandBackSilentRecordsAndMoveTheStep)
{
    Document document(u"abc"_qs);
    document.selection = {2, 0};
    document.type(u"X"_qs, 1.0, EditorEditKind::semantic);
    document.selection = {0, 1}; // the user selects something else before undoing

    const std::optional<EditorEditOperation> undone = document.manager.undo(document.text, document.selection,
                                                                            Timestamp{5.0});
    ASSERT_TRUE(undone);
    EXPECT_EQ(*undone,
              EditorEditOperation(u"abXc"_qs, u"abc"_qs, {0, 1}, {2, 0}, EditorEditKind::silent, Timestamp{5.0}));
    ASSERT_EQ(document.manager.redoStack().size(), 1);
    EXPECT_EQ(document.manager.redoStack().last(),
              EditorEditOperation(u"abc"_qs, u"abXc"_qs, {2, 0}, {0, 1}, EditorEditKind::semantic, Timestamp{5.0}));
    EXPECT_TRUE(document.manager.undoStack().isEmpty());
    document.manager.record(*undone); // the caller's edit path records it: nothing happens
    EXPECT_EQ(document.manager.redoStack().size(), 1);
    document.text = undone->afterText;
    document.selection = undone->afterSelection;

    const std::optional<EditorEditOperation> redone = document.manager.redo(document.text, document.selection,
                                                                            Timestamp{6.0});
    ASSERT_TRUE(redone);
    // Redo restores the text and the selection that stood when the undo was made.
    EXPECT_EQ(*redone,
              EditorEditOperation(u"abc"_qs, u"abXc"_qs, {2, 0}, {0, 1}, EditorEditKind::silent, Timestamp{6.0}));
    ASSERT_EQ(document.manager.undoStack().size(), 1);
    EXPECT_EQ(document.manager.undoStack().last(),
              EditorEditOperation(u"abc"_qs, u"abXc"_qs, {2, 0}, {0, 1}, EditorEditKind::semantic, Timestamp{6.0}));
    EXPECT_TRUE(document.manager.redoStack().isEmpty());
}

TEST(EditorUndoManagerTest, EmptyStacksAnswerNoneAndKeepTheOtherStack)
{
    Document document{QString()};
    EXPECT_FALSE(document.undo(0.0));
    EXPECT_FALSE(document.redo(0.0));

    document.type(u"a"_qs, 0.0);
    ASSERT_TRUE(document.undo(0.1));
    EXPECT_FALSE(document.undo(0.2));
    EXPECT_EQ(document.manager.redoStack().size(), 1);

    ASSERT_TRUE(document.redo(0.3));
    EXPECT_FALSE(document.redo(0.4));
    EXPECT_EQ(document.manager.undoStack().size(), 1);
    EXPECT_EQ(document.text, u"a"_qs);
}

TEST(EditorUndoManagerTest, ARedoneStepIsNeverGroupedWithTheStepBefore)
{
    Document document{QString()};
    document.type(u"a"_qs, 0.0);
    document.type(u"b"_qs, 1.0); // too late to group
    ASSERT_EQ(document.manager.undoStack().size(), 2);
    ASSERT_TRUE(document.undo(1.1));
    // Typing kind, in time, continuing exactly where the step before ended: still its own step.
    ASSERT_TRUE(document.redo(1.2));
    EXPECT_EQ(document.manager.undoStack().size(), 2);
    EXPECT_EQ(document.text, u"ab"_qs);

    // The next keystroke may group with the redone step.
    document.type(u"c"_qs, 1.3);
    EXPECT_EQ(document.manager.undoStack().size(), 2);
    ASSERT_TRUE(document.undo(1.4));
    EXPECT_EQ(document.text, u"a"_qs);
}

// Random typing, deletions, caret moves, pastes, undos and redos: the undo stack stays one chain of
// texts from the start, undoing every step gives the starting text back, and redoing them all gives
// back the text and selection that stood before.
TEST(EditorUndoManagerTest, RandomEditingUndoesToTheStartAndRedoesToTheEnd)
{
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        const QString start = randomLineText(random, 6);
        Document document(start);
        double now = 0.0;
        static const QString typed[] = {u"a"_qs, u"b"_qs, u" "_qs, u"\n"_qs, u"\u00e9"_qs};
        for (int step = 0; step < 60; ++step) {
            now += (random() % 10) / 10.0; // 0 to 0.9 s
            switch (random() % 8) {
            case 0:
                document.selection = EditorSelection(random() % (document.text.size() + 1), 0);
                break;
            case 1:
                document.type(randomLineText(random, 3), now, EditorEditKind::semantic);
                break;
            case 2:
                if (document.selection.location > 0) {
                    document.backspace(now);
                }
                break;
            case 3:
                document.undo(now);
                break;
            case 4:
                document.redo(now);
                break;
            default:
                document.type(typed[random() % std::size(typed)], now);
                break;
            }
        }
        const QList<EditorEditOperation>& steps = document.manager.undoStack();
        for (qsizetype i = 1; i < steps.size(); ++i) {
            ASSERT_EQ(steps[i - 1].afterText, steps[i].beforeText) << "step " << i;
        }

        const QString end = document.text;
        const EditorSelection endSelection = document.selection;
        const qsizetype count = steps.size();
        const qsizetype redoableBefore = document.manager.redoStack().size();
        for (qsizetype i = 0; i < count; ++i) {
            ASSERT_TRUE(document.undo(now));
        }
        EXPECT_FALSE(document.manager.canUndo());
        EXPECT_EQ(document.text, start);
        for (qsizetype i = 0; i < count; ++i) {
            ASSERT_TRUE(document.redo(now));
        }
        EXPECT_EQ(document.manager.redoStack().size(), redoableBefore);
        EXPECT_EQ(document.text, end);
        EXPECT_EQ(document.selection, endSelection);
    }
}

// Files may be large: the history keeps what each step changed, never a copy of the text per step,
// and undoing and redoing everything still gives back every text exactly.
TEST(EditorUndoManagerTest, StepsHoldWhatChangedNotTheWholeText)
{
    const QString original(1024 * 1024, QLatin1Char('x'));
    Document document(original);
    document.selection = {512 * 1024, 0};
    QList<QString> texts{original};
    for (int i = 0; i < 50; ++i) {
        // A second apart, so that no two steps group; every fifth one a line break.
        document.type(i % 5 == 4 ? u"\n"_qs : u"ab"_qs, 10.0 * i);
        texts.append(document.text);
    }
    ASSERT_EQ(document.manager.undoCount(), 50);
    EXPECT_EQ(document.manager.undoUnits(), 40 * 2 + 10);

    for (qsizetype i = texts.size() - 2; i >= 0; --i) {
        ASSERT_TRUE(document.undo(1000.0));
        ASSERT_EQ(document.text, texts[i]) << i;
    }
    for (qsizetype i = 1; i < texts.size(); ++i) {
        ASSERT_TRUE(document.redo(2000.0));
        ASSERT_EQ(document.text, texts[i]) << i;
    }
}

// The history is bounded: the oldest steps go first, and undoing everything that is left ends at
// the text after the last dropped step.
TEST(EditorUndoManagerTest, TheOldestStepsAreDroppedBeyondTheBound)
{
    Document document(u"start"_qs);
    document.selection = {5, 0};
    const qsizetype steps = EditorUndoManager::kMaximumSteps + 25;
    QString afterDropped;
    for (qsizetype i = 0; i < steps; ++i) {
        document.type(u"\n"_qs, double(i));
        if (i == 24) {
            afterDropped = document.text;
        }
    }
    EXPECT_EQ(document.manager.undoCount(), EditorUndoManager::kMaximumSteps);
    while (document.undo(1e6)) {
    }
    EXPECT_EQ(document.text, afterDropped);

    // One step larger than the whole budget is kept: the newest step always stays.
    EditorUndoManager manager(kInterval);
    const QString huge(EditorUndoManager::kMaximumStepUnits + 1, QLatin1Char('h'));
    manager.record(EditorEditOperation(u"a"_qs, u"ab"_qs, {1, 0}, {2, 0}, EditorEditKind::semantic, Timestamp{1}));
    manager.record(EditorEditOperation(u"ab"_qs, huge, {2, 0}, {0, 0}, EditorEditKind::semantic, Timestamp{2}));
    EXPECT_EQ(manager.undoCount(), 1);
    const auto undone = manager.undo(huge, {0, 0}, Timestamp{3});
    ASSERT_TRUE(undone);
    EXPECT_EQ(undone->afterText, u"ab"_qs);
}

// A record that does not start from the text the last one left (the owner changed the text without
// recording it) never merges, and undoing past it still restores each record's own text before.
TEST(EditorUndoManagerTest, UnrecordedChangesBetweenRecordsAreTakenBackWithTheEarlierStep)
{
    Document document(u"one"_qs);
    document.selection = {3, 0};
    document.type(u"!"_qs, 1.0);
    document.text = u"ONE!"_qs;  // changed behind the history's back
    document.type(u"?"_qs, 1.1);
    EXPECT_EQ(document.manager.undoCount(), 2);
    ASSERT_TRUE(document.undo(2.0));
    EXPECT_EQ(document.text, u"ONE!"_qs);
    ASSERT_TRUE(document.undo(2.0));
    EXPECT_EQ(document.text, u"one"_qs);
    ASSERT_TRUE(document.redo(3.0));
    EXPECT_EQ(document.text, u"ONE!"_qs);
}

// A change of normalisation alone is recorded (the units differ) and can be undone.
TEST(EditorUndoManagerTest, NormalisationAloneIsAStep)
{
    Document document(u"cafe\u0301"_qs);
    document.edit(u"caf\u00E9"_qs, {4, 0}, EditorEditKind::semantic, 1.0);
    EXPECT_EQ(document.manager.undoCount(), 1);
    ASSERT_TRUE(document.undo(2.0));
    EXPECT_EQ(document.text, u"cafe\u0301"_qs);
}

TEST(EditorUndoManagerTest, GroupingIsTheSameWhetherTheEditedSpanIsKnownOrScannedFor)
{
    // Four histories of the same random typing: one chained through shared texts (the edited spans
    // are carried from record to record), one told the span by the caller, one given unshared copies
    // (every span found by scanning the whole texts), and one given only each replacement and the
    // text after it (an owner editing its text in place). They must group alike and undo alike.
    std::mt19937 random(11);
    const QString alphabet = QStringLiteral("ab \n\u00e9");
    for (int round = 0; round < 40; ++round) {
        EditorUndoManager chained(kInterval);
        EditorUndoManager told(kInterval);
        EditorUndoManager scanned(kInterval);
        EditorUndoManager followed(kInterval);
        QString text = QStringLiteral("line one\nline two\nthird");
        EditorSelection selection(4, 0);
        double at = 0;
        for (int step = 0; step < 60; ++step) {
            if (random() % 5 == 0) {
                selection = EditorSelection(static_cast<qint64>(random() % (text.size() + 1)), 0);
            }
            QString after = text;
            EditorSelection afterSelection = selection;
            if (random() % 4 == 0 && selection.location > 0) {
                after.remove(selection.location - 1, 1);
                afterSelection = EditorSelection(selection.location - 1, 0);
            } else {
                after.insert(selection.location, alphabet[static_cast<qsizetype>(random() % alphabet.size())]);
                afterSelection = EditorSelection(selection.location + 1, 0);
            }
            const auto operation = [&](QString before) {
                return EditorEditOperation(std::move(before), after, selection, afterSelection, EditorEditKind::typing,
                                           Timestamp{at});
            };
            chained.record(operation(text));
            qsizetype prefix = 0;
            while (prefix < qMin(text.size(), after.size()) && text[prefix] == after[prefix]) {
                ++prefix;
            }
            qsizetype suffix = 0;
            while (suffix < qMin(text.size(), after.size()) - prefix
                   && text[text.size() - 1 - suffix] == after[after.size() - 1 - suffix]) {
                ++suffix;
            }
            told.record(operation(text), EditorUndoManager::Difference{prefix, suffix});
            scanned.record(operation(QString(text.constData(), text.size())));
            followed.recordReplacement(EditorUndoManager::Replacement::between(text, after), after, selection,
                                       afterSelection, EditorEditKind::typing, Timestamp{at});
            text = after;
            selection = afterSelection;
            at += random() % 4 == 0 ? 1.0 : 0.1;
        }
        ASSERT_EQ(chained.undoStack(), scanned.undoStack()) << "round " << round;
        ASSERT_EQ(told.undoStack(), scanned.undoStack()) << "round " << round;
        ASSERT_EQ(followed.undoStack(text), scanned.undoStack()) << "round " << round;
        QString followedText = text;
        QString scannedText = text;
        while (scanned.canUndo()) {
            const auto left = followed.undo(followedText, selection, Timestamp{at});
            const auto right = scanned.undo(scannedText, selection, Timestamp{at});
            ASSERT_TRUE(left.has_value());
            followedText = left->afterText;
            scannedText = right->afterText;
            ASSERT_EQ(followedText, scannedText);
        }
        EXPECT_FALSE(followed.canUndo());
    }
}
