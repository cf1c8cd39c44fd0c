/*
 * Checks how newline, indent and outdent rewrite a text together with its selection, which is
 * given as an offset and a length. The table tests go through expectCases, which runs `apply` on a
 * new buffer and compares text and selection at once. Two randomised tests check relations instead
 * of fixed results: outdent undoes indent, and `edit` describes the same change as `apply` while
 * staying inside the touched lines. The indentation unit comes from the policy's options and is
 * four spaces unless a call passes another policy.
 */
#include "TextTestSupport.h"

#include "EditorEngine/EditorIndentationPolicy.h"

#include <gtest/gtest.h>

#include <random>

using namespace kestrova;

namespace kestrova {

// gtest finds this overload by argument-dependent lookup, so it has to sit in the namespace of
// TextEditResult. It puts both the text and the selection into a failure message.
inline void PrintTo(const TextEditResult& result, std::ostream* out)
{
    PrintTo(result.text, out);
    *out << " selection(" << result.selection.location << ", " << result.selection.length << ')';
}

} // namespace kestrova

namespace {

const EditorIndentationPolicy kFourSpaces(EditorIndentationOptions(u"    "_qs));

struct SmartEditCase {
    const char* name;
    QString text;
    EditorSelection selection;
    TextEditResult expected;
};

void expectCases(EditorSmartEditCommand command, std::initializer_list<SmartEditCase> cases,
                 const EditorIndentationPolicy& policy = kFourSpaces)
{
    for (const SmartEditCase& c : cases) {
        // A failed EXPECT_EQ does not stop the loop, so the trace is what tells which row failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(policy.apply(command, TextBuffer(c.text), c.selection), c.expected);
    }
}

} // namespace

// A caret between a matching pair gets two breaks and ends on the indented line between them, with
// the closing bracket back at the original indentation. A non-empty selection there, or a pair
// that does not match, gets a single break.
TEST(SmartEditTest, NewlineKeepsAndDeepensIndentation)
{
    // The new line copies the indentation of the line where the selection starts, plus one unit
    // when the last character before the caret, whitespace skipped, is a colon or an opening
    // bracket. In the first row, 9 plus a break, four copied spaces and four added ones puts the
    // caret at 18. A caret inside the indentation still copies all of it: at offset 2 of four
    // spaces, the two left behind the caret join the four copied and make six.
    expectCases(EditorSmartEditCommand::newline,
                {
                    {"after a colon", u"    if x:"_qs, {9, 0}, {u"    if x:\n        "_qs, {18, 0}}},
                    {"colon followed by spaces", u"if x:   "_qs, {8, 0}, {u"if x:   \n    "_qs, {13, 0}}},
                    {"bracket then a no-break space and a tab", u"f(\u00A0\t"_qs, {4, 0},
                     {u"f(\u00A0\t\n    "_qs, {9, 0}}},
                    {"plain line keeps a mixed indentation", u"\t  x"_qs, {4, 0}, {u"\t  x\n\t  "_qs, {8, 0}}},
                    {"line of spaces only", u"      "_qs, {6, 0}, {u"      \n      "_qs, {13, 0}}},
                    {"caret inside the indentation", u"    ab"_qs, {2, 0}, {u"  \n      ab"_qs, {7, 0}}},
                    {"only the text before the caret counts", u"a{b"_qs, {3, 0}, {u"a{b\n"_qs, {4, 0}}},
                    {"between brackets", u"  f()"_qs, {4, 0}, {u"  f(\n      \n  )"_qs, {11, 0}}},
                    {"between braces at the end of a line", u"{}\nnext"_qs, {1, 0}, {u"{\n    \n}\nnext"_qs, {6, 0}}},
                    {"selection between brackets is replaced", u"(abc)"_qs, {1, 3}, {u"(\n    )"_qs, {6, 0}}},
                    {"unmatched pair is no pair", u"(]"_qs, {1, 0}, {u"(\n    ]"_qs, {6, 0}}},
                    {"selection across lines takes the first line's indentation", u"  a\n      b"_qs, {3, 5},
                     {u"  a\n    b"_qs, {6, 0}}},
                    {"indentation of the line in a CRLF text", u"  x\r\n  y"_qs, {8, 0},
                     {u"  x\r\n  y\r\n  "_qs, {12, 0}}},
                    {"out of range caret is clamped", u"  a"_qs, {40, 9}, {u"  a\n  "_qs, {6, 0}}},
                    {"empty text", QString(), {0, 0}, {u"\n"_qs, {1, 0}}},
                });
}

TEST(SmartEditTest, NewlineBreaksWithTheLineEndingTheTextUses)
{
    // The break comes from the caret's own line, from the line before when that one has none, and
    // is an LF when the text has no break. The caret moves by the break's real length: from 2, a
    // CRLF and four spaces lead to 8.
    expectCases(EditorSmartEditCommand::newline,
                {
                    {"CRLF line, caret before its break", u"one\r\ntwo\r\n"_qs, {3, 0}, {u"one\r\n\r\ntwo\r\n"_qs, {5, 0}}},
                    {"CR line", u"a\rb\r"_qs, {1, 0}, {u"a\r\rb\r"_qs, {2, 0}}},
                    {"last line without a break takes the one before", u"  a\r\n  b"_qs, {8, 0},
                     {u"  a\r\n  b\r\n  "_qs, {12, 0}}},
                    {"a mixed text: each line its own", u"a\r\nb\nc\rd"_qs, {4, 0}, {u"a\r\nb\n\nc\rd"_qs, {5, 0}}},
                    {"between brackets in a CRLF text", u"f()\r\n"_qs, {2, 0}, {u"f(\r\n    \r\n)\r\n"_qs, {8, 0}}},
                    {"single line without any break", u"x"_qs, {1, 0}, {u"x\n"_qs, {2, 0}}},
                });
}

TEST(SmartEditTest, IndentShiftsTheSelectedLines)
{
    const QString lines = u"one\ntwo\nthree\nfour"_qs;
    expectCases(EditorSmartEditCommand::indent,
                {
                    {"caret inserts a unit", u"abcdef"_qs, {3, 0}, {u"abc    def"_qs, {7, 0}}},
                    {"caret past the end", u"ab"_qs, {9, 0}, {u"ab    "_qs, {6, 0}}},
                    {"from a line start into line 3", lines, {0, 10},
                     {u"    one\n    two\n    three\nfour"_qs, {4, 18}}},
                    {"starting mid-line", lines, {1, 5}, {u"    one\n    two\nthree\nfour"_qs, {5, 9}}},
                    {"ending just after a line break", lines, {0, 8}, {u"    one\n    two\nthree\nfour"_qs, {4, 12}}},
                    {"ending on the last unit of a line", lines, {4, 3}, {u"one\n    two\nthree\nfour"_qs, {8, 3}}},
                    {"whole text", lines, {0, 18}, {u"    one\n    two\n    three\n    four"_qs, {4, 30}}},
                    {"CRLF breaks", u"a\r\nb\r\n"_qs, {0, 6}, {u"    a\r\n    b\r\n"_qs, {4, 10}}},
                    {"empty lines are indented too", u"a\n\nb"_qs, {0, 4}, {u"    a\n    \n    b"_qs, {4, 12}}},
                    {"length past the end is clamped", u"ab\ncd"_qs, {3, 50}, {u"ab\n    cd"_qs, {7, 2}}},
                });
    // A tab as the unit.
    expectCases(EditorSmartEditCommand::indent, {{"tab unit", u"a\nb"_qs, {0, 3}, {u"\ta\n\tb"_qs, {1, 4}}}},
                EditorIndentationPolicy(EditorIndentationOptions(u"\t"_qs)));
}

TEST(SmartEditTest, OutdentRemovesOneStepPerLine)
{
    expectCases(EditorSmartEditCommand::outdent,
                {
                    {"tab then spaces loses the tab", u"\t    x"_qs, {0, 0}, {u"    x"_qs, {0, 0}}},
                    {"six spaces lose four", u"      x"_qs, {0, 0}, {u"  x"_qs, {0, 0}}},
                    {"two spaces lose two", u"  x"_qs, {0, 0}, {u"x"_qs, {0, 0}}},
                    {"no indentation", u"x"_qs, {1, 0}, {u"x"_qs, {1, 0}}},
                    {"caret at the end of an indented line", u"    abc"_qs, {7, 0}, {u"abc"_qs, {3, 0}}},
                    {"several lines", u"    a\n\tb\nc\n      d"_qs, {0, 16}, {u"a\nb\nc\n  d"_qs, {0, 7}}},
                    {"selection from mid first line", u"    ab\n    cd"_qs, {5, 8}, {u"ab\ncd"_qs, {1, 4}}},
                    {"selection ending after a break leaves the next line", u"    a\n    b"_qs, {0, 6},
                     {u"a\n    b"_qs, {0, 2}}},
                    {"a line of spaces only", u"a\n  "_qs, {3, 0}, {u"a\n"_qs, {2, 0}}},
                    {"empty text", QString(), {0, 0}, {QString(), {0, 0}}},
                    {"out of range selection is clamped", u"    a"_qs, {-2, 99}, {u"a"_qs, {0, 1}}},
                });
}

// A selection whose ends lie inside the removed indentation keeps covering only what is left of its
// characters; it never stretches over characters it did not cover.
TEST(SmartEditTest, OutdentSelectionEndsInsideTheIndentation)
{
    // An offset inside the removed whitespace moves to the line start and no further. In the first
    // row the start goes from 2 to 0 and the end from 9 to 5.
    expectCases(EditorSmartEditCommand::outdent,
                {
                    {"start inside the indentation", u"    abc\ndef"_qs, {2, 7}, {u"abc\ndef"_qs, {0, 5}}},
                    {"end inside the next line's indentation", u"x\n    y"_qs, {0, 4}, {u"x\ny"_qs, {0, 2}}},
                    {"caret inside the indentation", u"      x"_qs, {2, 0}, {u"  x"_qs, {0, 0}}},
                });
}

// Indenting a selection and outdenting the result gives back the text and the selection, whatever
// the lines hold.
TEST(SmartEditTest, IndentThenOutdentRoundTrips)
{
    std::mt19937 random(20261212);
    for (int round = 0; round < 400; ++round) {
        QString text = randomLineText(random, 30);
        // Four characters go in, so the text cannot be empty and the modulo operations below have
        // a divisor above zero.
        for (int i = 0; i < 4; ++i) {
            text.insert(qsizetype(random() % unsigned(text.size() + 1)), i % 2 ? u' ' : u'\t');
        }
        const qint64 length = text.size();
        const qint64 location = qint64(random() % unsigned(length));
        // At least one unit is selected, because an empty selection would insert at the caret
        // instead of shifting lines, and outdent would not undo that.
        const EditorSelection selection(location, 1 + qint64(random() % unsigned(length - location)));
        SCOPED_TRACE(text.toStdString() + " at " + std::to_string(location) + "+" + std::to_string(selection.length));
        const TextEditResult indented = kFourSpaces.indent(TextBuffer(text), selection);
        // The selection grows only by the added units, so both sides agree once runs of four
        // spaces are gone. The expected side is stripped too, since the text may already hold such
        // runs.
        EXPECT_EQ(indented.text.mid(indented.selection.location, indented.selection.length).remove(u"    "_qs),
                  text.mid(selection.location, selection.length).remove(u"    "_qs));
        EXPECT_EQ(kFourSpaces.outdent(TextBuffer(indented.text), indented.selection), TextEditResult(text, selection));
    }
}

// Every smart edit is worked out as one replacement that stays within the lines it touches (what lets
// the editor apply it in place in a long file), and applying it gives the text `apply` gives.
TEST(SmartEditTest, EditsReplaceOnlyTheTouchedLines)
{
    std::mt19937 random(31);
    const QList<EditorSmartEditCommand> commands{EditorSmartEditCommand::newline, EditorSmartEditCommand::indent,
                                                 EditorSmartEditCommand::outdent};
    for (int round = 0; round < 600; ++round) {
        QString text;
        for (int line = 0; line < 40; ++line) {
            text += QString(qsizetype(random() % 6), random() % 3 == 0 ? u'\t' : u' ');
            // Breaks are taken out of the random body so that the line ends in just the one chosen
            // below.
            text += randomLineText(random, 6).remove(u'\n').remove(u'\r');
            text += random() % 5 == 0 ? u"\r\n"_qs : u"\n"_qs;
        }
        const TextBuffer buffer(text);
        const qint64 location = qint64(random() % unsigned(text.size() + 1));
        // About two rounds in three use a caret. The added 1 lets the length reach its bound and
        // keeps the divisor above zero at the end of the text.
        const qint64 length = random() % 3 == 0 ? qint64(random() % unsigned(std::min<qint64>(text.size() - location, 80) + 1)) : 0;
        const EditorSmartEditCommand command = commands[random() % commands.size()];
        SCOPED_TRACE(std::to_string(round));
        const EditorSmartEdit edit = kFourSpaces.edit(command, buffer, EditorSelection(location, length));
        const TextEditResult whole = kFourSpaces.apply(command, buffer, EditorSelection(location, length));
        EXPECT_EQ(TextEditResult(edit.appliedTo(text), edit.selection), whole);
        // Nothing changes when, say, outdent meets a line without indentation; there is then no
        // replacement whose bounds could be checked.
        if (!edit.changesText()) {
            EXPECT_EQ(whole.text, text);
            continue;
        }
        const qint64 firstLine = buffer.position(location).line;
        const qint64 lastLine = buffer.position(location + length).line;
        // Lines count from one but the list of offsets is indexed from zero, hence the
        // subtraction.
        EXPECT_GE(edit.location, buffer.lineStartOffsets()[firstLine - 1]);
        // Index lastLine is the start of the following line, so the bound takes in the last line's
        // own break. The buffer's last line has no such entry and uses the end of the text.
        const qint64 lastLineEnd = lastLine < buffer.lineCount() ? buffer.lineStartOffsets()[lastLine] : text.size();
        EXPECT_LE(edit.location + edit.length, lastLineEnd);
    }
}
