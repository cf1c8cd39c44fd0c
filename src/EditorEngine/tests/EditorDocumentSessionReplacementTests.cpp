#include "TextTestSupport.h"

#include "EditorEngine/EditorDocumentSession.h"
#include "EditorEngine/TextBuffer.h"

#include <gtest/gtest.h>

#include <random>

using namespace kestrova;

namespace {

const EditorDocumentDescriptor kDocument(EditorDocumentID(u"file:///tmp/edits.cpp"_qs), u"edits.cpp"_qs,
                                         EditorLanguageIdentifier::plaintext);

// Pieces the random edits are made of: line breaks of every kind, a surrogate pair, plain words.
const QStringList kPieces{u"a"_qs, u"int x;"_qs, u"\n"_qs, u"\r\n"_qs, u"\r"_qs, u"\U0001F600"_qs, u" "_qs,
                          u"{\n    }"_qs, u""_qs, u"\u00e9"_qs};

// What an editor view does on a keystroke: the edit is described on the text it is made on, then made
// (here on a copy of the buffer; `editedInPlace` makes it on the buffer itself).
std::pair<TextBuffer, EditorTextReplacement> edited(const TextBuffer& buffer, qint64 location, qint64 length,
                                                    const QString& inserted)
{
    TextBuffer after = buffer;
    EditorTextReplacement replacement = EditorTextReplacement::describing(buffer, location, length, inserted);
    after.replace(location, length, inserted);
    return {std::move(after), std::move(replacement)};
}

EditorTextReplacement editedInPlace(TextBuffer& buffer, qint64 location, qint64 length, const QString& inserted)
{
    EditorTextReplacement replacement = EditorTextReplacement::describing(buffer, location, length, inserted);
    buffer.replace(location, length, inserted);
    return replacement;
}

void expectIndexOfWholeText(const TextBuffer& buffer)
{
    const TextBuffer reference(buffer.storage());
    EXPECT_EQ(buffer.lineStartOffsets(), reference.lineStartOffsets());
    EXPECT_EQ(buffer.lineContentLengths(), reference.lineContentLengths());
}

} // namespace

// A long run of random edits (typing, deleting, replacing, some between the halves of a surrogate pair
// and of a CRLF), interleaved with undo and redo: the session that takes each edit as a replacement,
// and the one whose own buffer is edited in place (as a view does with the buffer it is lent), end
// every step with the text, line index, version and selection of the session that is handed the
// whole text, each reported change turns the text before it into the text after it (what a language
// server's copy follows), and the histories undo and redo to the same texts.
TEST(EditorDocumentSessionReplacementTest, RandomEditsMatchTheWholeTextPath)
{
    for (const unsigned seed : {1u, 7u, 42u, 2026u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        const QString initial = u"int main() {\r\n    return 0;\r\n}\n// \U0001F600 end\rtail"_qs;
        EditorDocumentSession incremental(kDocument, initial);
        EditorDocumentSession whole(kDocument, initial);
        EditorDocumentSession lent(kDocument, initial);
        TextBuffer mirror(initial);
        TextBuffer lentMirror(initial);
        double clock = 1;
        for (int step = 0; step < 400; ++step) {
            clock += (random() % 4 == 0) ? 2.0 : 0.1;
            const Timestamp now{clock};
            if (random() % 10 == 0) {
                const bool undo = random() % 2 == 0;
                const auto left = undo ? incremental.undo(now) : incremental.redo(now);
                const auto right = undo ? whole.undo(now) : whole.redo(now);
                const auto inPlace = undo ? lent.undo(now) : lent.redo(now);
                ASSERT_EQ(left.has_value(), right.has_value());
                ASSERT_EQ(inPlace.has_value(), right.has_value());
                if (left) {
                    mirror.apply(left->edit);
                    lentMirror.apply(inPlace->edit);
                }
            } else {
                const qint64 size = incremental.buffer().utf16Length();
                const qint64 location = qint64(random() % quint32(size + 1));
                const qint64 length = qint64(random() % quint32(std::min<qint64>(size - location, 6) + 1));
                const QString inserted = kPieces[random() % kPieces.size()];
                const auto [buffer, replacement] = edited(incremental.buffer(), location, length, inserted);
                const EditorSelection caret(location + inserted.size(), 0);
                const auto left = incremental.applyChange(buffer, replacement, caret,
                                                          EditorDocumentChangeSource::typing(), now);
                const auto right = whole.applyText(buffer.storage(), caret, EditorDocumentChangeSource::typing(), now);
                const std::shared_ptr<TextBuffer> shared = lent.sharedBuffer();
                const EditorTextReplacement inPlaceReplacement = editedInPlace(*shared, location, length, inserted);
                const auto inPlace =
                    lent.applyChange(*shared, inPlaceReplacement, caret, EditorDocumentChangeSource::typing(), now);
                ASSERT_EQ(lent.sharedBuffer(), shared);
                ASSERT_EQ(left.has_value(), right.has_value());
                ASSERT_EQ(inPlace.has_value(), right.has_value());
                if (left) {
                    mirror.apply(left->edit);
                    lentMirror.apply(inPlace->edit);
                }
            }
            ASSERT_EQ(lent.text(), whole.text()) << "step " << step;
            ASSERT_EQ(lentMirror.storage(), lent.text()) << "step " << step;
            ASSERT_EQ(lent.version(), whole.version());
            ASSERT_EQ(lent.selection(), whole.selection());
            expectIndexOfWholeText(lent.buffer());
            ASSERT_EQ(incremental.text(), whole.text()) << "step " << step;
            ASSERT_EQ(mirror.storage(), incremental.text()) << "step " << step;
            ASSERT_EQ(incremental.version(), whole.version());
            ASSERT_EQ(incremental.selection(), whole.selection());
            expectIndexOfWholeText(incremental.buffer());
        }
        EXPECT_EQ(incremental.undoManager().undoCount(), whole.undoManager().undoCount());
        EXPECT_EQ(lent.undoManager().undoCount(), whole.undoManager().undoCount());
        EXPECT_EQ(lent.undoManager().undoStack(lent.text()), whole.undoManager().undoStack(whole.text()));
        const QString last = incremental.text();
        while (whole.canUndo()) {
            ASSERT_TRUE(incremental.canUndo());
            ASSERT_TRUE(lent.canUndo());
            whole.undo(Timestamp{clock});
            incremental.undo(Timestamp{clock});
            lent.undo(Timestamp{clock});
            ASSERT_EQ(incremental.text(), whole.text());
            ASSERT_EQ(lent.text(), whole.text());
        }
        EXPECT_FALSE(incremental.canUndo());
        EXPECT_FALSE(lent.canUndo());
        while (whole.canRedo()) {
            whole.redo(Timestamp{clock});
            incremental.redo(Timestamp{clock});
            lent.redo(Timestamp{clock});
            ASSERT_EQ(incremental.text(), whole.text());
            ASSERT_EQ(lent.text(), whole.text());
        }
        EXPECT_EQ(incremental.text(), last);
        EXPECT_EQ(lent.text(), last);
    }
}

// A replacement that does not describe a change of the session's own text (its revision) is not
// trusted: the edit is taken from the whole text instead, so nothing the session missed can slip past it.
TEST(EditorDocumentSessionReplacementTest, AReplacementNotMadeOnTheSessionsTextFallsBackToTheWholeText)
{
    const QString start = u"one\ntwo\nthree"_qs;
    struct Case {
        const char* name;
        std::function<EditorTextReplacement(const EditorDocumentSession&)> describe;
    };
    // Every case hands over the buffer of "one\nTWO\nthree"; the descriptions are wrong in turn.
    const QList<Case> cases{
        {"made on an equal text of another revision",
         [](const EditorDocumentSession& session) {
             return EditorTextReplacement::describing(TextBuffer(session.text()), 4, 3, u"TWO"_qs);
         }},
        {"the second of two edits, the first never seen",
         [](const EditorDocumentSession&) {
             return EditorTextReplacement::describing(TextBuffer(u"one\ntWO\nthree"_qs), 4, 1, u"T"_qs);
         }},
        {"lengths that do not add up",
         [](const EditorDocumentSession& session) {
             EditorTextReplacement replacement = EditorTextReplacement::describing(session.buffer(), 4, 3, u"TWO"_qs);
             replacement.replaced.length = 2;
             return replacement;
         }},
        {"units taken out that the text does not hold",
         [](const EditorDocumentSession& session) {
             EditorTextReplacement replacement = EditorTextReplacement::describing(session.buffer(), 4, 3, u"TWO"_qs);
             replacement.removed = u"owt"_qs;
             return replacement;
         }},
        {"a range outside the text",
         [](const EditorDocumentSession& session) {
             EditorTextReplacement replacement = EditorTextReplacement::describing(session.buffer(), 4, 3, u"TWO"_qs);
             replacement.replaced.location = 40;
             return replacement;
         }},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EditorDocumentSession session(kDocument, start);
        const TextBuffer after(u"one\nTWO\nthree"_qs);
        const auto change = session.applyChange(after, testCase.describe(session), std::nullopt,
                                                EditorDocumentChangeSource::typing(), Timestamp{1});
        ASSERT_TRUE(change.has_value());
        EXPECT_EQ(session.text(), after.storage());
        EXPECT_EQ(change->textChange.replacedText, u"two"_qs);
        EXPECT_EQ(change->textChange.insertedText, u"TWO"_qs);
        expectIndexOfWholeText(session.buffer());
        EXPECT_EQ(session.undo(Timestamp{2})->afterSelection, EditorSelection());
        EXPECT_EQ(session.text(), start);
    }
}

// The reported change is trimmed to the units that differ, and never splits a surrogate pair even
// when the view's replacement starts or ends inside one.
TEST(EditorDocumentSessionReplacementTest, ReportsTheUnitsThatDifferWholeSurrogatePairsIncluded)
{
    struct Case {
        const char* name;
        QString text;
        qint64 location;
        qint64 length;
        QString inserted;
        QString removedReported;
        QString insertedReported;
    };
    const QList<Case> cases{
        {"retyped word, one letter changed", u"let value = 1;"_qs, 4, 5, u"valve"_qs, u"u"_qs, u"v"_qs},
        {"second half of a pair replaced", u"a\U0001F600b"_qs, 2, 1, QString(QChar(0xDE01)), u"\U0001F600"_qs,
         u"\U0001F601"_qs},
        {"insertion between the halves", u"a\U0001F600b"_qs, 2, 0, u"x"_qs, u"\U0001F600"_qs,
         QString(QChar(0xD83D)) + u"x"_qs + QString(QChar(0xDE00))},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EditorDocumentSession session(kDocument, testCase.text);
        const auto [buffer, replacement] =
            edited(session.buffer(), testCase.location, testCase.length, testCase.inserted);
        const auto change = session.applyChange(buffer, replacement, std::nullopt,
                                                EditorDocumentChangeSource::typing(), Timestamp{1});
        ASSERT_TRUE(change.has_value());
        EXPECT_EQ(change->textChange.replacedText, testCase.removedReported);
        EXPECT_EQ(change->textChange.insertedText, testCase.insertedReported);
        TextBuffer mirror(testCase.text);
        mirror.apply(change->edit);
        EXPECT_EQ(mirror.storage(), session.text());
    }
}

// The same units again is no change (no version, no undo step), and the session keeps following the
// caller's string, so its next edit is taken as a replacement again.
TEST(EditorDocumentSessionReplacementTest, AnEditThatChangesNothingIsNoChange)
{
    EditorDocumentSession session(kDocument, u"abc"_qs);
    const auto [same, replacement] = edited(session.buffer(), 1, 1, u"b"_qs);
    EXPECT_FALSE(session.applyChange(same, replacement, EditorSelection(2, 0), EditorDocumentChangeSource::typing(),
                                     Timestamp{1}));
    EXPECT_EQ(session.version(), 0);
    EXPECT_FALSE(session.canUndo());
    EXPECT_EQ(session.selection(), EditorSelection(2, 0));
    EXPECT_EQ(session.text().constData(), same.storage().constData());
}

// The buffer a session lends out is edited in place. An edit reported with the revision the session
// last took is taken as it stands; one made on a text the session never took (an earlier edit went
// unreported) is taken from the text its description leads back to, and one whose description does
// not fit is taken as no change: the text in the buffer, which is what the user sees, is kept either
// way and later changes follow it.
TEST(EditorDocumentSessionReplacementTest, ALentBufferEditedBehindTheSessionsBackKeepsItsText)
{
    EditorDocumentSession session(kDocument, u"one\ntwo\nthree"_qs);
    const std::shared_ptr<TextBuffer> shared = session.sharedBuffer();
    editedInPlace(*shared, 0, 3, u"ONE"_qs);
    const EditorTextReplacement second = editedInPlace(*shared, 4, 3, u"TWO"_qs);
    const auto change = session.applyChange(*shared, second, std::nullopt, EditorDocumentChangeSource::typing(),
                                            Timestamp{1});
    ASSERT_TRUE(change.has_value());
    EXPECT_EQ(session.text(), u"ONE\nTWO\nthree"_qs);
    EXPECT_EQ(change->textChange.replacedText, u"two"_qs);
    EXPECT_EQ(session.version(), 1);
    expectIndexOfWholeText(session.buffer());

    EditorTextReplacement unfit = editedInPlace(*shared, 8, 5, u"THREE"_qs);
    unfit.inserted = u"other"_qs;
    EXPECT_FALSE(session.applyChange(*shared, unfit, std::nullopt, EditorDocumentChangeSource::typing(), Timestamp{2}));
    EXPECT_EQ(session.text(), u"ONE\nTWO\nTHREE"_qs);

    const EditorTextReplacement next = editedInPlace(*shared, 0, 0, u">"_qs);
    const auto followed = session.applyChange(*shared, next, std::nullopt, EditorDocumentChangeSource::typing(),
                                              Timestamp{3});
    ASSERT_TRUE(followed.has_value());
    EXPECT_EQ(followed->textChange.insertedText, u">"_qs);
    EXPECT_EQ(session.text(), u">ONE\nTWO\nTHREE"_qs);
    EXPECT_EQ(session.sharedBuffer(), shared);
}

// The session never writes into the buffer it lent: its own changes (and undo) put a new buffer in
// its place, so the view holding the old one is never changed under it.
TEST(EditorDocumentSessionReplacementTest, TheSessionsOwnChangesLeaveTheLentBufferAlone)
{
    EditorDocumentSession session(kDocument, u"abc"_qs);
    const std::shared_ptr<TextBuffer> shared = session.sharedBuffer();
    const EditorTextReplacement typed = editedInPlace(*shared, 3, 0, u"d"_qs);
    ASSERT_TRUE(session.applyChange(*shared, typed, std::nullopt, EditorDocumentChangeSource::typing(), Timestamp{1}));
    ASSERT_TRUE(session.replace(EditorTextRange{0, 1}, u"A"_qs, std::nullopt, EditorDocumentChangeSource::typing(),
                                Timestamp{5}));
    EXPECT_EQ(shared->storage(), u"abcd"_qs);
    EXPECT_EQ(session.text(), u"Abcd"_qs);
    EXPECT_NE(session.sharedBuffer(), shared);
    ASSERT_TRUE(session.undo(Timestamp{6}));
    EXPECT_EQ(shared->storage(), u"abcd"_qs);
    EXPECT_EQ(session.text(), u"abcd"_qs);

    // A copy of the session lends a buffer of its own.
    EditorDocumentSession copy = session;
    EXPECT_NE(copy.sharedBuffer(), session.sharedBuffer());
    EXPECT_EQ(copy.text(), session.text());
}
