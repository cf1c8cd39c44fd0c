/*
 * Pins down how Markdown text is cut into lines and turned into blocks, mostly through tables of
 * small inputs with their expected results. Text goes through a new parser per call in blocksOf,
 * which keeps ids and ranges, or through kindsOf, which drops them where just the content matters.
 * Database fences get their own group, since such a fence changes a table elsewhere in the block
 * list and then leaves the list. Those rules are written a second time in naiveDatabasePass, and
 * random documents compare the two. The last test guards the cost of parsing by feeding in very
 * large texts.
 */
#include "MarkdownTestSupport.h"

#include "EditorEngine/MarkdownLineScanner.h"
#include "EditorEngine/MarkdownProjectionParser.h"

#include <gtest/gtest.h>

#include <QSet>

#include <random>

using namespace kestrova;

namespace {

using K = MarkdownBlockKind;

QList<MarkdownBlock> blocksOf(const QString& text)
{
    return MarkdownProjectionParser().parse(text).blocks;
}

// Ids and ranges are dropped here, so a wrong offset goes unnoticed by tests built on this helper;
// use blocksOf where positions matter.
QList<MarkdownBlockKind> kindsOf(const QString& text)
{
    QList<MarkdownBlockKind> kinds;
    for (const MarkdownBlock& block : blocksOf(text))
        kinds.append(block.kind);
    return kinds;
}

// The id is computed from the location, so comparing whole blocks also checks that the parser
// derives ids from where a block starts.
MarkdownBlock block(qint64 location, qint64 length, MarkdownBlockKind kind)
{
    return MarkdownBlock{MarkdownBlock::idForLocation(location), std::move(kind), EditorTextRange{location, length}};
}

MarkdownTable table(QStringList header, QList<QStringList> rows = {})
{
    return MarkdownTable{std::move(header), std::move(rows)};
}

// ---- Line scanner ---------------------------------------------------------------------------------------

TEST(MarkdownLineScannerTest, CutsAtEveryKindOfLineBreakWithoutAnEmptyLastLine)
{
    // A line's text leaves out its break but its range, written as location and length, includes
    // it. For "a\r\nb\rc" that gives {0, 3}, {3, 2} and {5, 1}: the two-character break counts in
    // full and the last line has none.
    struct Case {
        QString text;
        QList<MarkdownLine> lines;
    };
    // A break ends a line and does not open another, so "\n\n" is two empty lines rather than
    // three, and an empty text has no lines at all.
    const QList<Case> cases = {
        {QString(), {}},
        {QStringLiteral("a\n"), {{QStringLiteral("a"), {0, 2}}}},
        {QStringLiteral("a\n\nb"), {{QStringLiteral("a"), {0, 2}}, {QString(), {2, 1}}, {QStringLiteral("b"), {3, 1}}}},
        {QStringLiteral("a\r\nb\rc"), {{QStringLiteral("a"), {0, 3}}, {QStringLiteral("b"), {3, 2}}, {QStringLiteral("c"), {5, 1}}}},
        // CR CR LF: a lone CR, then one CR LF break.
        {QStringLiteral("x\r\r\ny"), {{QStringLiteral("x"), {0, 2}}, {QString(), {2, 2}}, {QStringLiteral("y"), {4, 1}}}},
        {QStringLiteral("a\u0085b\u2028c\u2029"),
         {{QStringLiteral("a"), {0, 2}}, {QStringLiteral("b"), {2, 2}}, {QStringLiteral("c"), {4, 2}}}},
        {QStringLiteral("\n\n"), {{QString(), {0, 1}}, {QString(), {1, 1}}}},
        // A form feed or vertical tab is content, not a break.
        {QStringLiteral("a\fb\v"), {{QStringLiteral("a\fb\v"), {0, 4}}}},
    };
    for (const Case& c : cases) {
        const MarkdownLineScanner scanner(c.text);
        EXPECT_EQ(scanner.lines(), c.lines) << c.text.toStdString();
        EXPECT_EQ(scanner.endIndex() - scanner.startIndex(), c.lines.size());
        // An empty text has no last line to index, hence the guard. For the others, the last range
        // must end exactly at the text's size, which shows that no trailing characters were lost.
        if (!c.lines.isEmpty()) {
            EXPECT_EQ(scanner[scanner.count() - 1].range.end(), c.text.size()) << c.text.toStdString();
        }
    }
}

// ---- Blocks -----------------------------------------------------------------------------------------------

TEST(MarkdownProjectionParserTest, ReadsADocumentOfEveryBlockKindWithRangesAndIds)
{
    // The offsets on the right are what the expected ranges are built from, so changing a line
    // means recounting those below it. A block's range includes its final line break: the heading
    // is 8 characters long, and the paragraph is 10 + 15 = 25. The blank lines at 8 and 76 belong
    // to no block.
    const QString text = QStringLiteral("# Title\n"                  // 0..8
                                        "\n"                         // 8
                                        "Some text\n"                // 9..19
                                        "  wrapped here\n"           // 19..34
                                        "- one\n"                    // 34..40
                                        "  * two\n"                  // 40..48
                                        "1. first\n"                 // 48..57
                                        "> quoted\n"                 // 57..66
                                        ">> deeper\n"                // 66..76
                                        "\n"                         // 76
                                        "> [!note] Heads up\n"       // 77..96
                                        "> body\n"                   // 96..103
                                        "```shell \n"                // 103..113
                                        "  let x = 1\n"              // 113..125
                                        "```end\n"                   // 125..132
                                        "| A | B |\n"                // 132..142
                                        "|:--|--:|\n"                // 142..152
                                        "| 1 | 2 |\n"                // 152..162
                                        "---");                      // 162..165
    // Several rules meet here. The indented "* two" joins the list begun with "-", ">> deeper"
    // loses one ">" and keeps the other, and "```end" closes the fence despite its extra word. The
    // callout is a block of its own because a blank line cuts it off from the quote above. The
    // final "---" stays a paragraph, as there is no rule-line block among these results.
    const QList<MarkdownBlock> expected = {
        block(0, 8, K::heading(1, QStringLiteral("Title"))),
        block(9, 25, K::paragraph(QStringLiteral("Some text wrapped here"))),
        block(34, 14, K::unorderedList({QStringLiteral("one"), QStringLiteral("two")})),
        block(48, 9, K::orderedList({QStringLiteral("first")})),
        block(57, 19, K::blockquote(QStringLiteral("quoted\n> deeper"))),
        block(77, 26, K::callout(QStringLiteral("NOTE"), QStringLiteral("Heads up"), QStringLiteral("body"))),
        block(103, 29, K::codeFence(QStringLiteral("shell"), QStringLiteral("  let x = 1"))),
        block(132, 30, K::table(table({QStringLiteral("A"), QStringLiteral("B")}, {{QStringLiteral("1"), QStringLiteral("2")}}))),
        block(162, 3, K::paragraph(QStringLiteral("---"))),
    };
    EXPECT_EQ(blocksOf(text), expected);
    // The other ids come from idForLocation on both sides of the comparison, so this literal is
    // what pins the format itself.
    EXPECT_EQ(blocksOf(text).first().id, QStringLiteral("md-0"));
}

TEST(MarkdownProjectionParserTest, EmptyAndBlankTextsHaveNoBlocks)
{
    EXPECT_TRUE(blocksOf(QString()).isEmpty());
    // The no-break space and the ideographic space count as blank too, so a line made up of them
    // yields no paragraph.
    EXPECT_TRUE(blocksOf(QStringLiteral("\n  \n\t\n\u00a0\u3000\r\n")).isEmpty());
}

TEST(MarkdownProjectionParserTest, HeadingsNeedOneToSixHashesAndASpace)
{
    struct Case {
        QString line;
        MarkdownBlockKind kind;
    };
    // The hashes must be followed by a space; a tab, a letter or the end of the line makes the
    // line a paragraph. Leading spaces are allowed and the title is trimmed, but closing hashes
    // are kept, so "###### Six ##" has the title "Six ##".
    const QList<Case> cases = {
        {QStringLiteral("# Word"), K::heading(1, QStringLiteral("Word"))},
        {QStringLiteral("###   Word  "), K::heading(3, QStringLiteral("Word"))},
        {QStringLiteral("  ###### Six ##"), K::heading(6, QStringLiteral("Six ##"))},
        {QStringLiteral("####### Seven"), K::paragraph(QStringLiteral("####### Seven"))},
        {QStringLiteral("#Word"), K::paragraph(QStringLiteral("#Word"))},
        {QStringLiteral("#"), K::paragraph(QStringLiteral("#"))},
        {QStringLiteral("#\tTabbed"), K::paragraph(QStringLiteral("#\tTabbed"))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kindsOf(c.line), QList<MarkdownBlockKind>{c.kind}) << c.line.toStdString();
}

TEST(MarkdownProjectionParserTest, TablesNeedAHeaderRowAndAValidSeparator)
{
    struct Case {
        const char* name;
        QString text;
        QList<MarkdownBlockKind> kinds;
    };
    const QStringList ab = {QStringLiteral("a"), QStringLiteral("b")};
    // A header needs at least two cells and a valid separator right below it, otherwise its line
    // falls through to a paragraph and is joined with the lines after it. The separator is judged
    // cell by cell: each needs a hyphen, so ":" and an empty cell fail, while a bare "---" passes
    // without pipes. Its cell count is not held against the header's, and neither is that of body
    // rows.
    const QList<Case> cases = {
        {"header on the last line", QStringLiteral("x\n\n| a | b |"), {K::paragraph("x"), K::paragraph("| a | b |")}},
        {"no separator: a paragraph until a block start",
         QStringLiteral("| a | b |\n| c | d |\ntext\n# H"),
         {K::paragraph("| a | b | | c | d | text"), K::heading(1, "H")}},
        {"one-cell header", QStringLiteral("| a |\n|---|"), {K::paragraph("| a | |---|")}},
        {"hyphens alone are a separator", QStringLiteral("|a|b|\n---"), {K::table(table(ab))}},
        {"alignment colons", QStringLiteral("|a|b|\n| :-: | --: |\n|1|2|"),
         {K::table(table(ab, {{QStringLiteral("1"), QStringLiteral("2")}}))}},
        {"a cell of colons only", QStringLiteral("|a|b|\n|:|---|"), {K::paragraph("|a|b| |:|---|")}},
        {"an empty separator cell", QStringLiteral("|a|b|\n|---||"), {K::paragraph("|a|b| |---||")}},
        {"separator width is not compared", QStringLiteral("|a|b|\n|-|-|-|-|"), {K::table(table(ab))}},
        {"empty cells between pipes", QStringLiteral("||b|\n|-|-|\n| | |"),
         {K::table(table({QString(), QStringLiteral("b")}, {{QString(), QString()}}))}},
        {"short and long rows are kept as written; a one-cell row ends the table",
         QStringLiteral("|a|b|\n|-|-|\n|1|2|3|\n|x||\n| y |\n- item"),
         {K::table(table(ab, {{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")},
                              {QStringLiteral("x"), QString()}})),
          K::paragraph("| y |"), K::unorderedList({QStringLiteral("item")})}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kindsOf(c.text), c.kinds) << c.name;
}

TEST(MarkdownProjectionParserTest, ListsAreFlatAndSplitByFamily)
{
    struct Case {
        QString text;
        QList<MarkdownBlockKind> kinds;
    };
    // The marker's family decides where a list ends, not its indentation: "    - nested" continues
    // "* a" as a plain item, while "2. b" opens an ordered list. The numbers themselves are
    // dropped, so 1 and 7 sit side by side. A blank line or an unmarked line also ends the list,
    // and a marker without a space after it is ordinary text, as in "1.5 apples".
    const QList<Case> cases = {
        {QStringLiteral("1. a\n7. b\n- c"),
         {K::orderedList({QStringLiteral("a"), QStringLiteral("b")}), K::unorderedList({QStringLiteral("c")})}},
        {QStringLiteral("* a\n    - nested\n2. b"),
         {K::unorderedList({QStringLiteral("a"), QStringLiteral("nested")}), K::orderedList({QStringLiteral("b")})}},
        // Arabic-Indic and full-width numerals count as numbers.
        {QStringLiteral("\u0661\u0662. one\n\uFF13. two"), {K::orderedList({QStringLiteral("one"), QStringLiteral("two")})}},
        {QStringLiteral("+ plus"), {K::paragraph("+ plus")}},
        {QStringLiteral("-"), {K::paragraph("-")}},
        {QStringLiteral("1.5 apples"), {K::paragraph("1.5 apples")}},
        {QStringLiteral("a. letter"), {K::paragraph("a. letter")}},
        {QStringLiteral(". dot"), {K::paragraph(". dot")}},
        {QStringLiteral("- a\n\n- b"), {K::unorderedList({QStringLiteral("a")}), K::unorderedList({QStringLiteral("b")})}},
        {QStringLiteral("- a\ntext"), {K::unorderedList({QStringLiteral("a")}), K::paragraph("text")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kindsOf(c.text), c.kinds) << c.text.toStdString();
}

TEST(MarkdownProjectionParserTest, CalloutsAndQuotes)
{
    struct Case {
        QString text;
        QList<MarkdownBlockKind> kinds;
    };
    // A callout is recognised just on the first line of a quote, and there with a space before the
    // bracket, so the "[!note] x" on the second line is body text and ">[!note] tight" is a plain
    // quote. The type is trimmed and put in upper case, and a missing title is nullopt rather than
    // an empty string. Later lines lose one ">" and their surrounding spaces, which is why ">> b"
    // leaves "> b".
    const QList<Case> cases = {
        {QStringLiteral("> [!warning] Careful now\n> first\n>second\nafter"),
         {K::callout(QStringLiteral("WARNING"), QStringLiteral("Careful now"), QStringLiteral("first\nsecond")),
          K::paragraph("after")}},
        {QStringLiteral("> [!]"), {K::callout(QString(), std::nullopt, QString())}},
        {QStringLiteral("> [! tip ]\n> [!note] x"), {K::callout(QStringLiteral("TIP"), std::nullopt, QStringLiteral("[!note] x"))}},
        {QStringLiteral("> [!note without bracket\n> more"), {K::blockquote(QStringLiteral("[!note without bracket\nmore"))}},
        {QStringLiteral(">[!note] tight"), {K::blockquote(QStringLiteral("[!note] tight"))}},
        {QStringLiteral("  >  a  \n>\n>> b"), {K::blockquote(QStringLiteral("a\n\n> b"))}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kindsOf(c.text), c.kinds) << c.text.toStdString();
}

TEST(MarkdownProjectionParserTest, CodeFences)
{
    struct Case {
        QString text;
        QList<MarkdownBlock> blocks;
    };
    // The opener takes exactly three backticks, so the fourth in "```` js" becomes part of the
    // language, and a line of three still closes that fence. The closing line may be indented and
    // carry text. Code lines are joined without their own breaks, so the "\r\n" after "\ta" is
    // gone from the code yet still counts in the range: 4 + 4 + 12 = 20.
    const QList<Case> cases = {
        // Unclosed: every later line, blank ones and block starts included.
        {QStringLiteral("```\n# not a heading\n\n  - x"),
         {block(0, 26, K::codeFence(std::nullopt, QStringLiteral("# not a heading\n\n  - x")))}},
        {QStringLiteral("```"), {block(0, 3, K::codeFence(std::nullopt, QString()))}},
        {QStringLiteral("  ```` js\n```\nafter"),
         {block(0, 14, K::codeFence(QStringLiteral("` js"), QString())), block(14, 5, K::paragraph("after"))}},
        {QStringLiteral("```\n\ta\r\n  ```python\n"), {block(0, 20, K::codeFence(std::nullopt, QStringLiteral("\ta")))}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(blocksOf(c.text), c.blocks) << c.text.toStdString();
}

TEST(MarkdownProjectionParserTest, ParagraphsContinueUntilABlankLineOrABlockStart)
{
    struct Case {
        QString text;
        QList<MarkdownBlockKind> kinds;
    };
    // Continuation lines are trimmed and joined with one space, so four spaces of indentation do
    // not make code. A pipe row interrupts the paragraph if a separator follows, which takes a
    // look at the line after it. In the last case "---" could serve as a separator, but "***"
    // above it has a single cell and so is no header.
    const QList<Case> cases = {
        {QStringLiteral("one\n    two\nthree"), {K::paragraph("one two three")}},
        {QStringLiteral("one\n# h"), {K::paragraph("one"), K::heading(1, "h")}},
        {QStringLiteral("one\n#h"), {K::paragraph("one #h")}},
        {QStringLiteral("one\n3. x"), {K::paragraph("one"), K::orderedList({QStringLiteral("x")})}},
        {QStringLiteral("one\n```"), {K::paragraph("one"), K::codeFence(std::nullopt, QString())}},
        {QStringLiteral("one\n> q"), {K::paragraph("one"), K::blockquote("q")}},
        {QStringLiteral("one\n|a|b|\n|-|-|"), {K::paragraph("one"), K::table(table({QStringLiteral("a"), QStringLiteral("b")}))}},
        {QStringLiteral("one\n|a|b|\nnot a separator"), {K::paragraph("one |a|b| not a separator")}},
        {QStringLiteral("one\n***\n---"), {K::paragraph("one *** ---")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kindsOf(c.text), c.kinds) << c.text.toStdString();
}

// ---- Databases ---------------------------------------------------------------------------------------------

TEST(MarkdownProjectionParserTest, DatabaseFenceTurnsItsTableIntoADatabaseAndDisappears)
{
    // The table takes 18 + 10 + 15 = 43 characters, the blank line one more, and the fence runs
    // from 44 to 98.
    const QString text = QStringLiteral("| Name | Status |\n"
                                        "|---|---|\n"
                                        "| Ada | Done |\n"
                                        "\n"
                                        "```Tavik-Database\n"
                                        "primary: Name\n"
                                        "- board by Status\n"
                                        "```\n"
                                        "tail");
    const MarkdownTable expectedTable =
        table({QStringLiteral("Name"), QStringLiteral("Status")}, {{QStringLiteral("Ada"), QStringLiteral("Done")}});
    const MarkdownDatabaseConfiguration configuration(std::nullopt, QStringLiteral("Name"),
                                                      {MarkdownDatabaseView::board(QStringLiteral("Status"))});
    // The database keeps the table's id and range, and the fence's span from 44 to 98 is covered
    // by no block. Code that maps positions to blocks has to cope with that gap.
    const QList<MarkdownBlock> expected = {
        block(0, 43, K::database(MarkdownDatabase{expectedTable, configuration})),
        block(98, 4, K::paragraph("tail")),
    };
    EXPECT_EQ(blocksOf(text), expected);
}

TEST(MarkdownProjectionParserTest, DatabaseFencesFindTheirTable)
{
    // Both tables have a "Key" column, so a search for it could match either one, and the
    // differing first header cell tells which was taken.
    const QString tableA = QStringLiteral("| A | Key |\n|-|-|\n");
    const QString tableB = QStringLiteral("| B | Key |\n|-|-|\n");
    auto fence = [](const QString& code) { return QStringLiteral("```tavik-database\n") + code + QStringLiteral("\n```\n"); };
    const QString gallery = QStringLiteral("- gallery");
    const QString key = QStringLiteral("primary: Key");

    struct Case {
        const char* name;
        QString text;
        // Per surviving block: the first header cell of a database, "T:" + first cell of a table, or "fence".
        QStringList shape;
    };
    // Without a primary column, a fence takes the nearest free table above it, or failing that the
    // first free one below. With one, the first free table in the document that has the column is
    // taken, wherever the fence stands. The name is compared with its case, so "primary: key"
    // misses "Key", and there is then no falling back to a nearby table. A fence that gets no
    // table stays in the list as code.
    const QList<Case> cases = {
        {"nearest table before the fence", tableA + QStringLiteral("\n") + tableB + fence(gallery), {"T:A", "B"}},
        {"first table after when none is before", fence(gallery) + tableA + QStringLiteral("\n") + tableB, {"A", "T:B"}},
        {"before wins over after", tableA + fence(gallery) + tableB, {"A", "T:B"}},
        {"primary searches the whole document from the start", fence(key) + tableA + QStringLiteral("\n") + tableB,
         {"A", "T:B"}},
        {"a taken table is skipped by the next fence", tableA + fence(key) + fence(key) + tableB, {"A", "B"}},
        {"two fences, one table: the second stays a fence", tableA + fence(key) + fence(key), {"A", "fence"}},
        {"a primary nobody has", tableA + fence(QStringLiteral("primary: key")), {"T:A", "fence"}},
        {"an empty configuration", tableA + fence(QStringLiteral("hello\n-table")), {"T:A", "fence"}},
        {"no table at all", fence(gallery), {"fence"}},
        {"a taken table before falls back to the one after",
         tableA + fence(QStringLiteral("primary: A")) + fence(gallery) + tableB, {"A", "B"}},
    };
    for (const Case& c : cases) {
        QStringList shape;
        for (const MarkdownBlock& b : blocksOf(c.text)) {
            if (const auto* database = b.kind.as<MarkdownDatabase>())
                shape.append(database->table.header.first());
            else if (const auto* t = b.kind.as<MarkdownTable>())
                shape.append(QStringLiteral("T:") + t->header.first());
            else if (b.kind.is<K::CodeFence>())
                shape.append(QStringLiteral("fence"));
            else
                shape.append(QStringLiteral("?"));
        }
        EXPECT_EQ(shape, c.shape) << c.name;
    }
}

TEST(MarkdownProjectionParserTest, DatabaseConfigurationLines)
{
    using V = MarkdownDatabaseView;
    struct Case {
        QString code;
        std::optional<MarkdownDatabaseConfiguration> configuration;
    };
    // Recognised lines are matched by their exact spelling and the others ignored; a code without
    // any gives nullopt, not a default. A repeated key takes its last value, so "source:b"
    // replaces "a". After "- board by " the rest is kept as it stands, which leaves the space in "
    // Two words", while "- board by" with no column is dropped. "primary:" alone gives an empty
    // name, which differs from having none.
    const QList<Case> cases = {
        {QString(), std::nullopt},
        {QStringLiteral("Source: x\n- Table\n-table\nview: board"), std::nullopt},
        {QStringLiteral("- gallery"), MarkdownDatabaseConfiguration(std::nullopt, std::nullopt, {V::gallery()})},
        {QStringLiteral("source: ./data.csv"),
         MarkdownDatabaseConfiguration(QStringLiteral("./data.csv"), std::nullopt, {V::table()})},
        {QStringLiteral("primary:"), MarkdownDatabaseConfiguration(std::nullopt, QString(), {})},
        {QStringLiteral("  source: a\nsource:b  \n- board by  Two words\n- gallery by Kind\n- board by\n- table\n- list"),
         MarkdownDatabaseConfiguration(QStringLiteral("b"), std::nullopt,
                                       {V::board(QStringLiteral(" Two words")), V::gallery(QStringLiteral("Kind")),
                                        V::table()})},
    };
    for (const Case& c : cases) {
        const auto configuration = MarkdownProjectionParser::databaseConfiguration(c.code);
        // This has to be an ASSERT: it ends the test on a mismatch, so the expected value is not
        // dereferenced below when it is missing.
        ASSERT_EQ(configuration.has_value(), c.configuration.has_value()) << c.code.toStdString();
        if (configuration) {
            EXPECT_EQ(*configuration, *c.configuration) << c.code.toStdString();
        }
    }
    EXPECT_EQ(MarkdownDatabaseConfiguration().views(), QList<V>{V::table()});
}

TEST(MarkdownProjectionParserTest, DatabaseViewsHashByCaseAndPayload)
{
    using V = MarkdownDatabaseView;
    // Nine entries collapse to six: the repeated table, the repeated board "S" and the second
    // spelling of "é" drop out. For the last one the hash must treat both spellings alike, not
    // just the comparison, or the set could keep both.
    const QSet<V> views = {V::table(), V::table(), V::board(QStringLiteral("S")), V::board(QStringLiteral("S")),
                           V::board(QStringLiteral("T")), V::gallery(), V::gallery(QStringLiteral("S")),
                           // "é" precomposed and decomposed are one column name.
                           V::gallery(QStringLiteral("\u00e9")), V::gallery(QStringLiteral("e\u0301"))};
    EXPECT_EQ(views.size(), 6);
    EXPECT_NE(V::board(QStringLiteral("S")), V::gallery(QStringLiteral("S")));
    // A gallery without a column and a gallery with an empty column name are different views.
    EXPECT_NE(V::gallery(), V::gallery(QString()));
}

// The database pass written out plainly, searching the block list for every fence.
QList<MarkdownBlock> naiveDatabasePass(QList<MarkdownBlock> blocks)
{
    // Used fences are noted by index and dropped at the end. Taking them out at once would shift
    // the list under i, j and target.
    QSet<qsizetype> removed;
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const auto* fence = blocks[i].kind.as<K::CodeFence>();
        // The language is compared in lower case, so "TAVIK-database" counts as well. A fence
        // without a language is passed over before the optional is read.
        if (!fence || !fence->language || fence->language->toLower() != QStringLiteral("tavik-database"))
            continue;
        const auto configuration = MarkdownProjectionParser::databaseConfiguration(fence->code);
        if (!configuration)
            continue;
        std::optional<qsizetype> target;
        if (configuration->primary()) {
            // The search starts at the top of the document, not at the fence, and stops at the
            // first hit. If no table has the column, target stays empty and the fence is kept; the
            // nearest table is not tried instead.
            for (qsizetype j = 0; j < blocks.size() && !target; ++j) {
                const auto* t = blocks[j].kind.as<MarkdownTable>();
                if (t && t->header.contains(*configuration->primary()))
                    target = j;
            }
        } else {
            // Counting down from the fence finds the nearest table first. The loop below repeats
            // the target check in its condition, so it does nothing once a table above was found.
            for (qsizetype j = i - 1; j >= 0 && !target; --j) {
                if (blocks[j].kind.is<MarkdownTable>())
                    target = j;
            }
            for (qsizetype j = i + 1; j < blocks.size() && !target; ++j) {
                if (blocks[j].kind.is<MarkdownTable>())
                    target = j;
            }
        }
        if (!target)
            continue;
        // As the block now holds a database, the table checks above no longer match it, which is
        // what stops a second fence from taking the same table. The block's id and range stay as
        // they were.
        blocks[*target].kind = K::database({*blocks[*target].kind.as<MarkdownTable>(), *configuration});
        removed.insert(i);
    }
    QList<MarkdownBlock> kept;
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        if (!removed.contains(i))
            kept.append(blocks[i]);
    }
    return kept;
}

TEST(MarkdownProjectionParserTest, DatabasePassMatchesAPlainSearchOnRandomDocuments)
{
    // The fixed seed makes a failing document come up again on the next run of the same build.
    std::mt19937 random(20261212);
    const QStringList names = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    for (int round = 0; round < 300; ++round) {
        QString text;
        // Gives 0 to 11 pieces, so the empty document is covered too.
        const int pieces = int(random() % 12);
        for (int p = 0; p < pieces; ++p) {
            switch (random() % 4) {
            case 0:
            case 1:
                // Two of the four cases lead here, making about half the pieces tables. With just
                // three names, tables often share a column and fences compete for them. The blank
                // line at the end matters: without it the next table's header would be read as
                // another body row of this one.
                text += QStringLiteral("| %1 | %2 |\n|-|-|\n| x | y |\n\n")
                            .arg(names[random() % 3], names[random() % 3]);
                break;
            case 2:
                // Covers both ways of choosing a table, and the upper-case spelling checks that
                // the language is matched regardless of case.
                text += random() % 2 ? QStringLiteral("```tavik-database\n- table\n```\n")
                                     : QStringLiteral("```TAVIK-database\nprimary: %1\n```\n").arg(names[random() % 3]);
                break;
            default:
                text += QStringLiteral("words\n\n");
            }
        }
        // The same document with the fence languages disguised (keeping every offset) gives the blocks
        // before the pass.
        QString disguised = text;
        // One letter is swapped for another, so the length and with it each range and id stay the
        // same. The letter's case is kept, which lets the loop below restore the exact language.
        disguised.replace(QStringLiteral("```tavik"), QStringLiteral("```xavik"))
            .replace(QStringLiteral("```TAVIK"), QStringLiteral("```XAVIK"));
        QList<MarkdownBlock> before = blocksOf(disguised);
        for (MarkdownBlock& b : before) {
            // The fences in these documents all come from the two templates above, so each has a
            // language beginning with x or X, and indexing its first letter is valid.
            if (const auto* fence = b.kind.as<K::CodeFence>(); fence && fence->language) {
                QString language = *fence->language;
                language[0] = language[0] == u'x' ? u't' : u'T';
                b.kind = K::codeFence(language, fence->code);
            }
        }
        // The first difference ends the test and prints the document that caused it, which can be
        // turned into a case of its own.
        ASSERT_EQ(blocksOf(text), naiveDatabasePass(before)) << text.toStdString();
    }
}

// ---- Large and hostile input -------------------------------------------------------------------------------

TEST(MarkdownProjectionParserTest, LargeGeneratedDocumentsParseInLinearTime)
{
    struct Case {
        const char* name;
        QString text;
        qsizetype blocks;
    };
    // Divisible by four, so that n / 2 and n / 4 below are exact counts.
    const int n = 40000;
    QString quotes;
    // The depth runs from 1 to 200 and starts over. Since just one ">" is taken from a line, all
    // of these are a single quote.
    for (int i = 0; i < n; ++i)
        quotes += QString(i % 200 + 1, u'>') + QStringLiteral(" q\n");
    QString fences;
    // The lines pair up as opener and closer, giving n / 2 = 20000 empty code blocks.
    for (int i = 0; i < n; ++i)
        fences += QStringLiteral("```\n");
    QString databases;
    // There are 20000 fences and, after them, 10000 tables. Each fence takes one table, half of
    // them by position and half by column, until none is left. That leaves 10000 databases and
    // 10000 fences that found nothing, the n / 4 + n / 4 expected below. Searching the list anew
    // for each fence would make this quadratic.
    for (int i = 0; i < n / 4; ++i)
        databases += QStringLiteral("```tavik-database\n- table\n```\n```tavik-database\nprimary: K\n```\n");
    for (int i = 0; i < n / 4; ++i)
        databases += QStringLiteral("| K | V |\n|-|-|\n\n");
    // A row of 400000 pipes has 399999 empty cells between them, and the hyphens below it are a
    // separator without needing pipes.
    QString pipes = QString(400000, u'|') + QStringLiteral("\n") + QString(400000, u'-');
    QString paragraph;
    // Each line looks like a table header, so the parser has reason to check the next one for a
    // separator at every step, and none ever comes.
    for (int i = 0; i < n; ++i)
        paragraph += QStringLiteral("| a | b |\n");
    QString list;
    // The indentation varies from 0 to 49 spaces, but lists are flat, so the result is one block.
    for (int i = 0; i < n; ++i)
        list += QString(i % 50, u' ') + QStringLiteral("- item\n");

    const QList<Case> cases = {
        {"nested quotes", quotes, 1},
        {"unclosed and paired fences", fences, n / 2},
        {"many database fences over many tables", databases, n / 4 + n / 4},
        {"one huge pipe row", pipes, 1},
        {"table rows without a separator", paragraph, 1},
        {"one long list", list, 1},
        {"one long line of hashes", QString(1000000, u'#'), 1},
    };
    // A linear parse of these takes moments even with sanitizers; a quadratic one would run into
    // the test's time limit.
    for (const Case& c : cases) {
        const MarkdownProjection projection = MarkdownProjectionParser().parse(c.text);
        // The count is enough here; the content of these kinds is compared in the tests above.
        EXPECT_EQ(projection.blocks.size(), c.blocks) << c.name;
    }
}

} // namespace
