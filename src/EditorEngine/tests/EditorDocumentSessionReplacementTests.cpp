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

// What an editor view does on a keystroke: its buffer is carried over to the edited text, and the
// replacement names the string it was made on.
std::pair<TextBuffer, EditorTextReplacement> edited(const TextBuffer& buffer, qint64 location, qint64 length,
                                                    const QString& inserted)
{
    QString text = buffer.storage();
    text.replace(location, length, inserted);
    return {buffer.replacing(std::move(text), location, length, inserted.size()),
            EditorTextReplacement{buffer.storage(), EditorTextRange{location, length}, inserted}};
}

void expectIndexOfWholeText(const TextBuffer& buffer)
{
    const TextBuffer reference(buffer.storage());
    EXPECT_EQ(buffer.lineStartOffsets(), reference.lineStartOffsets());
    EXPECT_EQ(buffer.lineContentLengths(), reference.lineContentLengths());
}

} // namespace

// A long run of random edits (typing, deleting, replacing, some between the halves of a surrogate pair
// and of a CRLF), interleaved with undo and redo: the session that takes each edit as a replacement
// ends every step with the text, line index, version and selection of the session that is handed the
// whole text, each reported change turns the text before it into the text after it (what a language
// server's copy follows), and the two histories undo and redo to the same texts.
TEST(EditorDocumentSessionReplacementTest, RandomEditsMatchTheWholeTextPath)
{
    for (const unsigned seed : {1u, 7u, 42u, 2026u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        const QString initial = u"int main() {\r\n    return 0;\r\n}\n// \U0001F600 end\rtail"_qs;
        EditorDocumentSession incremental(kDocument, initial);
        EditorDocumentSession whole(kDocument, initial);
        TextBuffer mirror(initial);
        double clock = 1;
        for (int step = 0; step < 400; ++step) {
            clock += (random() % 4 == 0) ? 2.0 : 0.1;
            const Timestamp now{clock};
            if (random() % 10 == 0) {
                const bool undo = random() % 2 == 0;
                const auto left = undo ? incremental.undo(now) : incremental.redo(now);
                const auto right = undo ? whole.undo(now) : whole.redo(now);
                ASSERT_EQ(left.has_value(), right.has_value());
                if (left) {
                    mirror.apply(left->edit);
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
                ASSERT_EQ(left.has_value(), right.has_value());
                if (left) {
                    mirror.apply(left->edit);
                }
            }
            ASSERT_EQ(incremental.text(), whole.text()) << "step " << step;
            ASSERT_EQ(mirror.storage(), incremental.text()) << "step " << step;
            ASSERT_EQ(incremental.version(), whole.version());
            ASSERT_EQ(incremental.selection(), whole.selection());
            expectIndexOfWholeText(incremental.buffer());
        }
        EXPECT_EQ(incremental.undoManager().undoCount(), whole.undoManager().undoCount());
        const QString last = incremental.text();
        while (whole.canUndo()) {
            ASSERT_TRUE(incremental.canUndo());
            whole.undo(Timestamp{clock});
            incremental.undo(Timestamp{clock});
            ASSERT_EQ(incremental.text(), whole.text());
        }
        EXPECT_FALSE(incremental.canUndo());
        while (whole.canRedo()) {
            whole.redo(Timestamp{clock});
            incremental.redo(Timestamp{clock});
            ASSERT_EQ(incremental.text(), whole.text());
        }
        EXPECT_EQ(incremental.text(), last);
    }
}

// A replacement that does not describe a change of the session's own string is not trusted: the edit
// is taken from the whole text instead, so nothing the session missed can slip past it.
TEST(EditorDocumentSessionReplacementTest, AReplacementNotMadeOnTheSessionsTextFallsBackToTheWholeText)
{
    const QString start = u"one\ntwo\nthree"_qs;
    struct Case {
        const char* name;
        std::function<EditorTextReplacement(const EditorDocumentSession&)> describe;
    };
    // Every case hands over the buffer of "one\nTWO\nthree"; the descriptions are wrong in turn.
    const QList<Case> cases{
        {"made on an equal but other string",
         [](const EditorDocumentSession& session) {
             return EditorTextReplacement{QString(session.text().constData(), session.text().size()),
                                          EditorTextRange{4, 3}, u"TWO"_qs};
         }},
        {"the second of two edits, the first never seen",
         [](const EditorDocumentSession&) {
             return EditorTextReplacement{u"one\ntWO\nthree"_qs, EditorTextRange{4, 1}, u"T"_qs};
         }},
        {"lengths that do not add up",
         [](const EditorDocumentSession& session) {
             return EditorTextReplacement{session.text(), EditorTextRange{4, 2}, u"TWO"_qs};
         }},
        {"a range outside the text",
         [](const EditorDocumentSession& session) {
             return EditorTextReplacement{session.text(), EditorTextRange{40, 3}, u"TWO"_qs};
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
