/*
 * Checks how accepting a completion item turns into edits, a new text and a new selection. The
 * tests follow that path: finding the identifier run at the caret, choosing the main edit,
 * applying it together with the additional edits, and placing the selection, with snippet
 * variables and the reach of additional edits at the end. Each test builds its own buffer, so none
 * depends on another. Ranges count lines and columns from 1 and exclude their end, while carets
 * and selections in the results are offsets from 0 over the whole text. The tables run under
 * SCOPED_TRACE, so a failure names its row.
 */
#include "CompletionTestSupport.h"

#include "EditorEngine/CompletionInsertion.h"

#include <gtest/gtest.h>


using namespace kestrova;

namespace {

EditorRange range(qint64 startLine, qint64 startColumn, qint64 endLine, qint64 endColumn)
{
    return EditorRange(startLine, startColumn, endLine, endColumn);
}

} // namespace

// The replacement range stretches both ways from the caret, but the query is only the part in
// front of it. In "let fooBar = 1" offset 7 stands between "foo" and "Bar": the range covers the
// whole word, columns 5 to 11, and the query is "foo".
TEST(CompletionInsertionTest, ReplacementContextTakesTheAsciiIdentifierRunAroundTheCaret)
{
    struct Case {
        const char* name;
        QString text;
        qint64 caret;
        EditorRange replacement;
        QString query;
    };
    // The caret is an offset in UTF-16 units. In the row with an accented letter inside a word,
    // that letter has offset 2, so the run around caret 4 goes back no further than offset 3 and
    // the query is "c". Caret 99 becomes 7, the length of its text, which makes all of "two" the
    // query. A caret directly after a dot, a space or an accented letter has an empty query,
    // though the range may still take in what follows.
    const Case cases[] = {
        {"caret inside a word", u"let fooBar = 1"_qs, 7, range(1, 5, 1, 11), u"foo"_qs},
        {"dollar is an identifier unit", u"x = $el"_qs, 7, range(1, 5, 1, 8), u"$el"_qs},
        {"underscore and digits", u"a _x9_ b"_qs, 4, range(1, 3, 1, 7), u"_x"_qs},
        {"after a dot: only what follows", u"obj.field"_qs, 4, range(1, 5, 1, 10), QString()},
        {"after a space at the end", u"obj "_qs, 4, range(1, 5, 1, 5), QString()},
        {"accented letter ends the run", u"caf\u00e9"_qs, 4, range(1, 5, 1, 5), QString()},
        {"accented letter inside a word", u"ab\u00e9cd"_qs, 4, range(1, 4, 1, 6), u"c"_qs},
        {"negative caret clamps to 0", u"word rest"_qs, -3, range(1, 1, 1, 5), QString()},
        {"caret past the end clamps", u"one\ntwo"_qs, 99, range(2, 1, 2, 4), u"two"_qs},
        {"line breaks stop the run", u"ab\r\ncd"_qs, 4, range(2, 1, 2, 3), QString()},
        {"empty text", QString(), 0, range(1, 1, 1, 1), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TextBuffer buffer(c.text);
        const CompletionReplacementContext context = CompletionInsertion::replacementContext(buffer, c.caret);
        EXPECT_EQ(context.replacementRange, c.replacement);
        EXPECT_EQ(context.query, c.query);
        // The query is the head of the run, so both ranges begin at the same position even when
        // the query is empty.
        EXPECT_EQ(context.queryRange.start, c.replacement.start);
        EXPECT_EQ(CompletionInsertion::replacementRange(buffer, c.caret), c.replacement);
        // The position form lands on the same offset.
        const EditorPosition caret = buffer.position(c.caret);
        EXPECT_EQ(CompletionInsertion::replacementContext(buffer, caret), context);
        EXPECT_EQ(CompletionInsertion::replacementRange(buffer, caret), c.replacement);
    }
}

// Column 8 lies in the middle of "fooBar", and still the whole word is replaced, not only the part
// typed before the caret.
TEST(CompletionInsertionTest, AcceptingAnItemReplacesTheIdentifierAroundTheCaret)
{
    const TextBuffer buffer(u"let fooBar = 1"_qs);
    const CompletionItem item = completionItem(u"1"_qs, u"fooBaz"_qs);
    const std::optional<CompletionEditApplication> application =
        CompletionInsertion::apply(item, buffer, EditorPosition(1, 8));
    ASSERT_TRUE(application);
    EXPECT_EQ(application->edits, QList<TextEdit>{TextEdit(range(1, 5, 1, 11), u"fooBaz"_qs)});
    EXPECT_EQ(application->result.text, u"let fooBaz = 1"_qs);
    // The main edit starts at offset 4 and inserts six units, so the caret lands at 10, after the
    // new word and not at its old place inside it.
    EXPECT_EQ(application->result.selection, EditorSelection(10, 0));
}

TEST(CompletionInsertionTest, MainEditRangeAndText)
{
    const TextBuffer buffer(u"alpha beta\ngamma"_qs);
    CompletionItem item = completionItem(u"1"_qs, u"label"_qs, u"call(${1:arg})$0"_qs);
    item.insertTextFormat = InsertTextFormat::snippet;
    // The text looks like a snippet placeholder but belongs to an additional edit, so its markers
    // have to come through untouched.
    const TextEdit import(range(1, 1, 1, 1), u"use ${1:x};\n"_qs);
    item.additionalTextEdits = {import};

    // Without an edit of its own: the given range, else the run at the caret; the text expanded,
    // the additional edit kept as it stands.
    EXPECT_EQ(CompletionInsertion::edits(item, buffer, EditorPosition(1, 8)),
              (QList<TextEdit>{TextEdit(range(1, 7, 1, 11), u"call(arg)"_qs), import}));
    EXPECT_EQ(CompletionInsertion::edits(item, buffer, EditorPosition(1, 8), range(2, 1, 2, 3)),
              (QList<TextEdit>{TextEdit(range(2, 1, 2, 3), u"call(arg)"_qs), import}));

    // The item's own edit wins over both, its replacement expanded too.
    item.textEdit = TextEdit(range(2, 2, 2, 4), u"${1:mm}"_qs);
    EXPECT_EQ(CompletionInsertion::edits(item, buffer, EditorPosition(1, 8), range(2, 1, 2, 3)),
              (QList<TextEdit>{TextEdit(range(2, 2, 2, 4), u"mm"_qs), import}));
    // The caret at the start of the text has no influence here, because the item brings its own
    // range.
    const std::optional<CompletionEditApplication> application =
        CompletionInsertion::apply(item, buffer, EditorPosition(1, 1));
    ASSERT_TRUE(application);
    // The main edit replaces the "am" of "gamma" with "mm". In front of the placeholder stand 12
    // units of the additional edit, 11 of the first line with its break and the "g", which makes
    // 24.
    EXPECT_EQ(application->result.text, u"use ${1:x};\nalpha beta\ngmmma"_qs);
    EXPECT_EQ(application->result.selection, EditorSelection(24, 2)); // the placeholder "mm"

    // A plain-text item keeps its markers.
    item.insertTextFormat = InsertTextFormat::plainText;
    EXPECT_EQ(CompletionInsertion::edits(item, buffer, EditorPosition(1, 1)).first().replacement, u"${1:mm}"_qs);
}

// The ranges all refer to the old text, so no edit has to allow for the shift caused by another.
// The additional edits are passed out of text order, with the one behind the main edit in the
// middle, and each still lands in its place.
TEST(CompletionInsertionTest, AdditionalEditsBeforeTheMainEditMoveTheCaret)
{
    const TextBuffer buffer(u"l1\nl2\nl3\nl4\nvalue.pri"_qs);
    const TextEdit main(range(5, 7, 5, 10), u"print"_qs);
    const TextEdit header(range(1, 1, 1, 1), u"import ab\n"_qs);  // ten units
    const TextEdit after(range(5, 10, 5, 10), u"()"_qs);         // touches the main edit's end
    const TextEdit replacedLine(range(2, 1, 2, 3), u"L"_qs);     // one unit shorter

    const std::optional<TextEditResult> result =
        CompletionInsertion::applyEdits(main, {header, after, replacedLine}, buffer);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, u"import ab\nl1\nL\nl3\nl4\nvalue.print()"_qs);
    // Main edit at 18, +10 -1 for the edits before it, +5 for "print"; the "()" after it does not count.
    EXPECT_EQ(result->selection, EditorSelection(32, 0));
}

// The main edit covers offsets 2 to 6 of the ten digits. One conflicting edit makes the whole call
// return no result; the edits that would fit are not applied on their own.
TEST(CompletionInsertionTest, OverlappingEditsAreRejected)
{
    const TextBuffer buffer(u"0123456789"_qs);
    const TextEdit main(range(1, 3, 1, 7), u"M"_qs);
    struct Case {
        const char* name;
        QList<TextEdit> additional;
        std::optional<QString> text;
    };
    // An insertion removes nothing, yet it conflicts when it falls strictly inside another edit's
    // range, as at offset 4 here or at offset 8 within 7 to 9. Sharing only a boundary is allowed:
    // edits over 0 to 2 and 6 to 7 sit directly against the main edit and give "AMB789". Two
    // insertions at offset 8 do not conflict either and keep their list order.
    const Case cases[] = {
        {"overlaps the start", {TextEdit(range(1, 1, 1, 4), u"A"_qs)}, std::nullopt},
        {"inside", {TextEdit(range(1, 4, 1, 5), u"A"_qs)}, std::nullopt},
        {"insertion inside", {TextEdit(range(1, 5, 1, 5), u"A"_qs)}, std::nullopt},
        {"two additional edits overlap", {TextEdit(range(1, 8, 1, 10), u"A"_qs), TextEdit(range(1, 9, 1, 9), u"B"_qs)}, std::nullopt},
        {"touching on both sides", {TextEdit(range(1, 1, 1, 3), u"A"_qs), TextEdit(range(1, 7, 1, 8), u"B"_qs)}, u"AMB789"_qs},
        {"several insertions at one offset, in list order", {TextEdit(range(1, 9, 1, 9), u"A"_qs), TextEdit(range(1, 9, 1, 9), u"B"_qs)}, u"01M67AB89"_qs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<TextEditResult> result = CompletionInsertion::applyEdits(main, c.additional, buffer);
        // Checked before the texts are compared, because a rejected row has no expected text to
        // dereference. A mismatch here ends the whole test, not just the row.
        ASSERT_EQ(result.has_value(), c.text.has_value());
        if (result) {
            EXPECT_EQ(result->text, *c.text);
        }
    }
    CompletionItem item = completionItem(u"1"_qs, u"x"_qs);
    item.textEdit = main;
    item.additionalTextEdits = {TextEdit(range(1, 6, 1, 9), u"A"_qs)};
    // The same refusal comes out of apply(): the additional edit over offsets 5 to 8 shares offset
    // 5 with the item's own edit.
    EXPECT_FALSE(CompletionInsertion::apply(item, buffer, EditorPosition(1, 1)));
}

// An additional insertion at the very offset where the main edit starts (an import or a keyword the
// item brings along) stands before the completed word, and the caret ends after the word; the main
// edit removes only its own range of the old text.
TEST(CompletionInsertionTest, AdditionalEditsAtTheMainEditsOffsetGoBeforeIt)
{
    const TextBuffer buffer(u"x = fooB;"_qs);
    const TextEdit main(range(1, 5, 1, 9), u"fooBar"_qs);
    const TextEdit insertion(range(1, 5, 1, 5), u"await "_qs);

    const std::optional<TextEditResult> completed = CompletionInsertion::applyEdits(main, {insertion}, buffer);
    ASSERT_TRUE(completed);
    EXPECT_EQ(completed->text, u"x = await fooBar;"_qs);
    // The word starts at 4, "await " pushes it on by six units and "fooBar" adds six more, so the
    // caret is at 16, in front of the semicolon.
    EXPECT_EQ(completed->selection, EditorSelection(16, 0));

    // At the start of the text, as an import would be, with two insertions kept in list order.
    const TextBuffer line(u"Li"_qs);
    const std::optional<TextEditResult> imported = CompletionInsertion::applyEdits(
        TextEdit(range(1, 1, 1, 3), u"List"_qs),
        {TextEdit(range(1, 1, 1, 1), u"import x;\n"_qs), TextEdit(range(1, 1, 1, 1), u"import y;\n"_qs)}, line);
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->text, u"import x;\nimport y;\nList"_qs);
    // Two imports of ten units each and the four of "List".
    EXPECT_EQ(imported->selection, EditorSelection(24, 0));

    // The roles swapped: the replacement, now additional, goes first.
    const std::optional<TextEditResult> swapped = CompletionInsertion::applyEdits(insertion, {main}, buffer);
    ASSERT_TRUE(swapped);
    // The order at a shared offset follows the role, not the kind of edit: the additional edit
    // comes first even when it is the one that removes text. The caret follows the main edit, now
    // the insertion, and so ends after "await ".
    EXPECT_EQ(swapped->text, u"x = fooBarawait ;"_qs);
    EXPECT_EQ(swapped->selection, EditorSelection(16, 0));
}

TEST(CompletionInsertionTest, EditPositionsAreClampedToTheText)
{
    const TextBuffer buffer(u"ab\r\ncd\nef"_qs);
    struct Case {
        const char* name;
        EditorRange range;
        QString text;
        qint64 caret;
    };
    const Case cases[] = {
        {"line past the last counts as the last", range(9, 2, 9, 3), u"ab\r\ncd\neX"_qs, 9},
        {"column past the content lands at its end", range(1, 9, 1, 9), u"abX\r\ncd\nef"_qs, 3},
        {"line and column below 1", EditorRange::unordered(EditorPosition::unclamped(0, -4), EditorPosition::unclamped(1, 2)), u"Xb\r\ncd\nef"_qs, 1},
        {"end before start: insertion at the start", EditorRange::unordered(EditorPosition(2, 3), EditorPosition(2, 1)), u"ab\r\ncdX\nef"_qs, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<TextEditResult> result =
            CompletionInsertion::applyEdits(TextEdit(c.range, u"X"_qs), {}, buffer);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->text, c.text);
        EXPECT_EQ(result->selection, EditorSelection(c.caret, 0));
    }
}

// A snippet item leaves its first placeholder selected wherever the item's text lands, with edits
// before it shifting the text; the variables come from the file and the line.
TEST(CompletionInsertionTest, AcceptingASnippetSelectsItsFirstPlaceholder)
{
    struct Case {
        const char* name;
        QString insertText;
        QList<TextEdit> additional;
        QString text;
        EditorSelection selection;
    };
    const TextEdit include(range(1, 1, 1, 1), u"#include <x>\n"_qs);
    // The item's text begins at offset 8, after "int v = ". "call(" takes five units, so the first
    // placeholder starts at 13 and its default "int a" gives the length 5; the 13 units of the
    // include line move it to 26. An empty stop leaves a caret at 13, chosen before the final stop
    // at 14. Without a numbered stop the caret goes to the final stop or, failing that, behind the
    // inserted text.
    const Case cases[] = {
        {"placeholder default selected", u"call(${1:int a}, ${2:int b})"_qs, {},
         u"int v = call(int a, int b);"_qs, EditorSelection(13, 5)},
        {"an edit above moves it", u"call(${1:int a})"_qs, {include},
         u"#include <x>\nint v = call(int a);"_qs, EditorSelection(26, 5)},
        {"empty stop: caret there", u"call($1)$0"_qs, {}, u"int v = call();"_qs, EditorSelection(13, 0)},
        {"only the final stop", u"call()$0;"_qs, {}, u"int v = call();;"_qs, EditorSelection(14, 0)},
        {"no stops: after the text", u"call()"_qs, {}, u"int v = call();"_qs, EditorSelection(14, 0)},
        {"variables of the file and line", u"$TM_FILENAME_BASE/${TM_LINE_NUMBER}"_qs, {},
         u"int v = main/1;"_qs, EditorSelection(14, 0)},
    };
    const TextBuffer buffer(u"int v = ca;"_qs);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompletionItem item = completionItem(u"1"_qs, u"call"_qs, c.insertText);
        item.insertTextFormat = InsertTextFormat::snippet;
        item.additionalTextEdits = c.additional;
        // Column 11 is directly after "ca", so that run is replaced and the buffer's semicolon
        // stays. This is why the row whose own text ends in a semicolon expects two.
        const EditorPosition caret(1, 11);
        const std::optional<CompletionEditApplication> application = CompletionInsertion::apply(
            item, buffer, caret, std::nullopt,
            CompletionInsertion::snippetVariables(buffer, caret, u"/src/app/main.cpp"_qs));
        ASSERT_TRUE(application);
        EXPECT_EQ(application->result.text, c.text);
        EXPECT_EQ(application->result.selection, c.selection);
    }
}

// Column 12 of the second line falls between the "wo" and the "rd" of "word". The current word is
// the whole run around the caret, not just the part before it.
TEST(CompletionInsertionTest, SnippetVariablesOfTheFileAndTheCaret)
{
    const TextBuffer buffer(u"first\n  second word\r\nthird"_qs);
    const SnippetVariables variables =
        CompletionInsertion::snippetVariables(buffer, EditorPosition(2, 12), u"/home/u/notes.v1.md"_qs);
    EXPECT_EQ(variables.value(u"TM_FILENAME"_qs), u"notes.v1.md"_qs);
    // Only the last suffix is dropped, so a name with two dots keeps its first one.
    EXPECT_EQ(variables.value(u"TM_FILENAME_BASE"_qs), u"notes.v1"_qs);
    EXPECT_EQ(variables.value(u"TM_DIRECTORY"_qs), u"/home/u"_qs);
    EXPECT_EQ(variables.value(u"TM_FILEPATH"_qs), u"/home/u/notes.v1.md"_qs);
    // The indentation is part of the line; the "\r\n" that ends it is not.
    EXPECT_EQ(variables.value(u"TM_CURRENT_LINE"_qs), u"  second word"_qs);
    EXPECT_EQ(variables.value(u"TM_CURRENT_WORD"_qs), u"word"_qs);
    // The number counts from 1 and the index from 0, so the same line gives 2 and 1.
    EXPECT_EQ(variables.value(u"TM_LINE_NUMBER"_qs), u"2"_qs);
    EXPECT_EQ(variables.value(u"TM_LINE_INDEX"_qs), u"1"_qs);
    // A document without a file names none of the file's variables.
    EXPECT_FALSE(CompletionInsertion::snippetVariables(buffer, EditorPosition(1, 1), {}).contains(u"TM_FILENAME"_qs));
}

// The lines an item's additional edits remove text from: insertions reach none, a line reached by
// two edits counts once, a removal ending at a line's start does not reach that line, and ranges are
// clamped to the text as they are when applied.
TEST(CompletionInsertionTest, AdditionalEditsReachTheLinesTheyRemoveTextFrom)
{
    const TextBuffer buffer(u"l1\nl2\nl3\nl4\nl5\nl6"_qs);
    struct Case {
        const char* name;
        QList<TextEdit> edits;
        AdditionalEditsReach reach;
    };
    const Case cases[] = {
        {"insertions only", {TextEdit(range(1, 1, 1, 1), u"import a\n"_qs), TextEdit(range(3, 2, 3, 2), u"x"_qs)}, {}},
        {"part of one line", {TextEdit(range(2, 1, 2, 2), u"L"_qs)}, {1, 2, 2}},
        {"whole lines, ending at the next line's start", {TextEdit(range(2, 1, 4, 1), QString())}, {2, 2, 3}},
        {"only a line break", {TextEdit(range(2, 3, 3, 1), QString())}, {1, 2, 2}},
        {"into the next line", {TextEdit(range(2, 2, 3, 2), QString())}, {2, 2, 3}},
        {"two edits on one line, one further down",
         {TextEdit(range(1, 1, 1, 2), QString()), TextEdit(range(1, 2, 1, 3), QString()), TextEdit(range(5, 1, 6, 1), QString())},
         {2, 1, 5}},
        {"overlapping spans", {TextEdit(range(2, 1, 4, 2), QString()), TextEdit(range(3, 1, 5, 2), QString())}, {4, 2, 5}},
        {"past the end, clamped", {TextEdit(range(5, 1, 900, 900), QString())}, {2, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompletionItem item = completionItem(u"1"_qs, u"x"_qs);
        item.additionalTextEdits = c.edits;
        EXPECT_EQ(CompletionInsertion::additionalEditsReach(item, buffer), c.reach);
    }
}
