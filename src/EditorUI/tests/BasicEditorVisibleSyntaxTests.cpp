/*
 * Checks how a plain-text editor view decides which lines to colour and in what colours. Tokens
 * come from a provider or from the standard tokenizer, may be kept in a cache keyed by language,
 * revision and line range, and then become format ranges that paint a base colour first and the
 * token colours over it. Where tokens overlap, a separate step settles which of them are drawn.
 * The remaining tests cover the arithmetic from scroll offsets and folds to lines and character
 * ranges, and the scheduler that gathers scroll checks into one queued refresh. That refresh runs
 * from the event loop, so those tests must process events before they count renders.
 */
#include "EditorUI/BasicEditorVisibleSyntaxColoring.h"
#include "EditorUI/EditorThemeMode.h"
#include "EditorUI/EditorTheme.h"

#include "EditorDomain/EditorLanguageIdentifier.h"
#include "EditorEngine/SyntaxTokenProvider.h"

#include "TestSupport/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace kestrova;

namespace {

// Answers fixed tokens and counts how often it is asked.
class CountingProvider final : public SyntaxTokenProvider {
public:
    // Mutable because tokens() is const. A cache hit shows up as a count that stays the same.
    mutable int calls = 0;
    // Returned whatever lines were asked for, so a test can hand the colouring code tokens that
    // are empty, outside the range or past the end of the text.
    QList<EditorSyntaxToken> answer;

    // The colouring request and the cache keys below carry this same identifier.
    bool supports(const QString& languageID) const override { return languageID == QStringLiteral("swift"); }
    QList<EditorSyntaxToken> tokens(const TextBuffer&, const SyntaxTokenRequest&) const override
    {
        ++calls;
        return answer;
    }
};

// Lines and columns count from 1 and the end column is exclusive: token(1, 1, 1, 4, kind) covers
// offsets 0, 1 and 2 of the first line.
EditorSyntaxToken token(qint64 line, qint64 startColumn, qint64 endLine, qint64 endColumn, EditorSyntaxTokenKind kind)
{
    return EditorSyntaxToken(EditorRange(EditorPosition(line, startColumn), EditorPosition(endLine, endColumn)), kind,
                             QString());
}

// Only the lines and the revision vary. The other fields are constant, so two calls with the same
// arguments give equal keys, and a test that needs another field to differ changes it on the
// returned key.
BasicEditorSyntaxTokenCacheKey keyForLines(qint64 first, qint64 last, qint64 revision = 1)
{
    return BasicEditorSyntaxTokenCacheKey{QStringLiteral("swift"), revision, SyntaxTokenLineRange(first, last), 100, 10};
}

QString lines(int count)
{
    QStringList result;
    for (int line = 1; line <= count; ++line) {
        result.append(QStringLiteral("l%1").arg(line, 2, 10, QLatin1Char('0')));
    }
    return result.join(QLatin1Char('\n'));
}

} // namespace

TEST(BasicEditorVisibleSyntaxTest, CacheDropsTheLeastRecentlyUsedRange)
{
    BasicEditorSyntaxTokenCache cache;
    EXPECT_EQ(cache.maximumEntryCount(), 24);
    // Stores 1-10, 11-20 and so on up to 231-240, which fills the cache exactly without pushing
    // anything out.
    for (qint64 range = 0; range < 24; ++range) {
        cache.store(keyForLines(range * 10 + 1, range * 10 + 10), {});
    }
    // Using the oldest range keeps it; the second oldest goes when the 25th arrives.
    EXPECT_TRUE(cache.lookUp(keyForLines(1, 10)).has_value());
    // This store is one over the limit. The lookup just before it made 1-10 recent, which leaves
    // 11-20 as the entry unused for longest.
    cache.store(keyForLines(1000, 1010), {});
    EXPECT_EQ(cache.count(), 24);
    EXPECT_TRUE(cache.contains(keyForLines(1, 10)));
    EXPECT_FALSE(cache.contains(keyForLines(11, 20)));
    EXPECT_TRUE(cache.contains(keyForLines(1000, 1010)));

    // Every field tells keys apart.
    EXPECT_FALSE(cache.lookUp(keyForLines(1, 10, 2)).has_value());
    BasicEditorSyntaxTokenCacheKey otherLength = keyForLines(1, 10);
    // Differs from the stored key in the buffer length alone, 101 against 100, and must still
    // miss.
    otherLength.bufferLength = 101;
    EXPECT_FALSE(cache.lookUp(otherLength).has_value());

    // Read before clearing so that the reading at the end can be compared with it.
    const quint64 ticks = cache.nextAccessTick();
    cache.removeAll();
    EXPECT_TRUE(cache.isEmpty());
    EXPECT_FALSE(cache.lookUp(keyForLines(1, 10)).has_value());
    cache.store(keyForLines(1, 10), {});
    // Clearing does not restart the access counter. Between the two readings the cache was
    // emptied, missed once and stored to once, and the counter is expected to be just one higher.
    EXPECT_EQ(cache.nextAccessTick(), ticks + 1);
}

TEST(BasicEditorVisibleSyntaxTest, ColouringReusesCachedTokensAndColoursWholeTokens)
{
    const TextBuffer buffer(QStringLiteral("let a = 1\nlet b = \"two\"\nvar c = 3\n"));
    // Shared with the pipeline, so the test can still read the call count and replace the answer
    // after the tokenizer has been built.
    auto provider = std::make_shared<CountingProvider>();
    provider->answer = {
        token(1, 1, 1, 4, EditorSyntaxTokenKind::keyword),   // 0-3: inside
        token(1, 9, 2, 4, EditorSyntaxTokenKind::comment),   // 8-13: starts inside, ends beyond the range
        token(2, 9, 2, 9, EditorSyntaxTokenKind::string),    // empty
        token(3, 1, 3, 4, EditorSyntaxTokenKind::keyword),   // 24-27: outside the range
    };
    const EditorSyntaxTokenizer tokenizer(SyntaxTokenPipeline({provider}));
    // The function needs its namespace here: the variable of the same name is already in scope in
    // its own initializer and would hide it.
    const std::unique_ptr<EditorTheme> theme = kestrova::theme(EditorThemeMode::dark, ShellColorScheme::dark);
    BasicEditorSyntaxTokenCache cache;
    const BasicEditorSyntaxColoringRequest request{QStringLiteral("swift"), 4, {1, 1},
                                                   buffer.utf16Length(), basicEditorCharacterRange(1, 1, buffer, buffer.utf16Length())};
    ASSERT_EQ(request.characterRange, (BasicEditorCharacterRange{0, 10}));

    const QList<QTextLayout::FormatRange> ranges =
        basicEditorSyntaxFormatRanges(&cache, tokenizer, buffer, request, *theme);
    ASSERT_EQ(ranges.size(), 3);
    // The base range comes first and spans all the requested characters in the plain text colour.
    // Later ranges paint over earlier ones, so in any other position it would wipe out token
    // colours.
    EXPECT_EQ(ranges[0].start, 0);
    EXPECT_EQ(ranges[0].length, 10);
    EXPECT_EQ(ranges[0].format.foreground().color(), theme->textForeground());
    EXPECT_EQ(ranges[1].start, 0);
    EXPECT_EQ(ranges[1].length, 3);
    EXPECT_EQ(ranges[1].format.foreground().color(), theme->keywordColor());
    EXPECT_EQ(ranges[2].start, 8);
    EXPECT_EQ(ranges[2].length, 5);
    EXPECT_EQ(ranges[2].format.foreground().color(), theme->commentColor());

    // An identical request is answered from the cache, so the provider's count stays at 1.
    basicEditorSyntaxFormatRanges(&cache, tokenizer, buffer, request, *theme);
    EXPECT_EQ(provider->calls, 1);
    BasicEditorSyntaxColoringRequest newer = request;
    // The revision is part of the key, so an edit makes earlier entries miss even when the lines
    // and the length are unchanged.
    newer.contentRevision = 5;
    basicEditorSyntaxFormatRanges(&cache, tokenizer, buffer, newer, *theme);
    EXPECT_EQ(provider->calls, 2);
    // Without a cache the provider is asked each time, even for a request whose tokens were stored
    // earlier.
    basicEditorSyntaxFormatRanges(nullptr, tokenizer, buffer, request, *theme);
    EXPECT_EQ(provider->calls, 3);

    // A token reaching past the text (a stale answer) is left out.
    provider->answer = {token(3, 1, 3, 40, EditorSyntaxTokenKind::keyword)};
    BasicEditorSyntaxColoringRequest wholeText = request;
    wholeText.characterRange = {0, buffer.utf16Length()};
    wholeText.storageLength = 26;
    // Only the base range is left. No cache is passed, so the provider's new answer is sure to be
    // the one used.
    EXPECT_EQ(basicEditorSyntaxFormatRanges(nullptr, tokenizer, buffer, wholeText, *theme).size(), 1);
}

TEST(BasicEditorVisibleSyntaxTest, WordsInsideCommentsAndStringsKeepTheirColour)
{
    // What the C grammar gives for these lines: the comment and the string, and the keyword and
    // type rules' matches inside them as well as outside.
    const TextBuffer buffer(QStringLiteral("// Entry for all\nint s = \"for Entry\"; // x\n"));
    const std::unique_ptr<EditorTheme> theme = kestrova::theme(EditorThemeMode::dark, ShellColorScheme::dark);
    const EditorSyntaxTokenizer tokenizer = EditorSyntaxTokenizer::standard();
    // Covers both lines in full, so the expected list below holds every token drawn in the text.
    const BasicEditorSyntaxColoringRequest request{QStringLiteral("c"), 1, {1, 2}, buffer.utf16Length(),
                                                   {0, buffer.utf16Length()}};
    QList<std::pair<QString, QColor>> coloured;
    // mid(1) skips the base range, leaving only the token ranges in the order they are painted.
    for (const QTextLayout::FormatRange& range :
         basicEditorSyntaxFormatRanges(nullptr, tokenizer, buffer, request, *theme).mid(1)) {
        coloured.append({buffer.storage().mid(range.start, range.length), range.format.foreground().color()});
    }
    // "for" and "Entry" are missing as entries of their own: inside the comment and the string
    // they must not be recoloured as keyword or type. "int" stands outside both and keeps its type
    // colour.
    const QList<std::pair<QString, QColor>> expected{
        {QStringLiteral("// Entry for all"), theme->commentColor()},
        {QStringLiteral("int"), theme->typeColor()},
        {QStringLiteral("\"for Entry\""), theme->stringColor()},
        {QStringLiteral("// x"), theme->commentColor()},
    };
    EXPECT_EQ(coloured, expected);
}

namespace {

// The kind drawn at each column of one line: "." plain, c comment, s string, k keyword, t type,
// n number, f function, p property, h heading, l link.
QString drawnKinds(const QString& languageID, const QString& line)
{
    const TextBuffer buffer(line);
    const EditorSyntaxTokenizer tokenizer = EditorSyntaxTokenizer::standard();
    const QList<EditorSyntaxToken> tokens =
        tokenizer.tokens(buffer, SyntaxTokenRequest(languageID, SyntaxTokenLineRange(1, 1)));
    // Starts out all plain, so columns that no drawn token covers keep their dot and the result is
    // always as long as the line.
    QString kinds(line.size(), QLatin1Char('.'));
    for (const BasicEditorDrawnSyntaxToken& token : basicEditorDrawnSyntaxTokens(tokens, buffer, buffer.utf16Length())) {
        // The switch has no default, so a compiler that warns about unhandled enumerators can
        // point here when a kind is added. The plain kind breaks out and takes the dot below.
        const QChar mark = [&] {
            switch (token.kind) {
            case EditorSyntaxTokenKind::comment:
                return QLatin1Char('c');
            case EditorSyntaxTokenKind::string:
                return QLatin1Char('s');
            case EditorSyntaxTokenKind::keyword:
                return QLatin1Char('k');
            case EditorSyntaxTokenKind::type:
                return QLatin1Char('t');
            case EditorSyntaxTokenKind::number:
                return QLatin1Char('n');
            case EditorSyntaxTokenKind::function:
                return QLatin1Char('f');
            case EditorSyntaxTokenKind::property:
                return QLatin1Char('p');
            case EditorSyntaxTokenKind::heading:
                return QLatin1Char('h');
            case EditorSyntaxTokenKind::link:
                return QLatin1Char('l');
            case EditorSyntaxTokenKind::plain:
                break;
            }
            return QLatin1Char('.');
        }();
        // Token bounds are storage offsets with an exclusive end. The buffer holds a single line,
        // so they serve directly as indexes into the result.
        for (qint64 column = token.start; column < token.end; ++column) {
            kinds[column] = mark;
        }
    }
    return kinds;
}

} // namespace

// Every grammar, with the overlaps its rules produce: quotes and keywords inside comments, comment
// marks inside strings, "/* */" closed on the line. The kind a token is drawn in is decided by what
// starts first; strings and comments start where the tokenizer's reading of the line finds them.
TEST(BasicEditorVisibleSyntaxTest, EachGrammarDrawsCommentsAndStringsOverWhatStartsInsideThem)
{
    // One row per line of source, with one mark in kinds for each character of line. In "x = 1; //
    // ..." the digit is at offset 4 and the comment starts at 7, which gives "....n..c" and then c
    // to the end.
    struct Case {
        const char* language;
        QString line;
        QString kinds;
    };
    const Case cases[] = {
        // clang-format off
        {"c",               u"x = 1; // the span's and the gap's end"_qs,
                            u"....n..ccccccccccccccccccccccccccccccc"_qs},
        {"cpp",             u"s = \"http://x\"; // it's"_qs,
                            u"....ssssssssss..ccccccc"_qs},
        {"cpp",             u"int a /* don't \"q\" */ = 2;"_qs,
                            u"ttt...ccccccccccccccc...n."_qs},
        {"cpp",             u"/* a */ if /* b */"_qs,
                            u"ccccccc.kk.ccccccc"_qs},
        {"cpp",             u"s = \"/* no */\";"_qs,
                            u"....ssssssssss."_qs},
        {"cpp",             u"s = \"a /* b\"; /* c */"_qs,
                            u"....ssssssss..ccccccc"_qs},
        {"javascript",      u"f('it' /* 'x' */); // `y`"_qs,
                            u"f.ssss.ccccccccc...cccccc"_qs},
        {"typescript",      u"const u = `a//b`; // don't"_qs,
                            u"kkkkk.....ssssss..cccccccc"_qs},
        {"swift",           u"let s = \"a\" /* b's */ // c"_qs,
                            u"kkk.....sss.ccccccccc.cccc"_qs},
        {"csharp",          u"var s = @\"x\"; // isn't"_qs,
                            u"kkk......sss..cccccccc"_qs},
        {"python",          u"x = 'a#b'  # it's \"q\""_qs,
                            u"....sssss..cccccccccc"_qs},
        {"shellscript",     u"echo \"a # b\" # it's"_qs,
                            u"tttt.sssssss.cccccc"_qs},
        {"json",            u"{\"a//b\": \"c /* d */\"}"_qs,
                            u".ppppppp.sssssssssss."_qs},
        {"css",             u".a { color: \"x\"; } /* it's */"_qs,
                            u"tt...ppppp..sss....cccccccccc"_qs},
        {"html",            u"<a href=\"x\"><!-- it's \"q\" --></a>"_qs,
                            u".k.pppp.sss.ccccccccccccccccc..k."_qs},
        {"markdown",        u"# it's `code`"_qs,
                            u"hhhhhhhssssss"_qs},
        // A comment begins where reading the line from its start meets its mark outside any string,
        // whatever the string held; prose apostrophes, "#" inside a word and digit separators open
        // nothing; "//" comments in the JSON and style sheet grammars (read for .jsonc and .scss).
        {"cpp",             u"p = \"file://\"; // the scheme's \"prefix\""_qs,
                            u"....sssssssss..cccccccccccccccccccccccc"_qs},
        {"javascript",      u"q = \"//\"; // it's the \"end\""_qs,
                            u"....ssss..ccccccccccccccccc"_qs},
        {"python",          u"if s.startswith(\"#\"):  # skip \"x\""_qs,
                            u"kk...ffffffffff.sss....cccccccccc"_qs},
        {"shellscript",     u"echo \"#\" # it's \"x\""_qs,
                            u"tttt.sss.cccccccccc"_qs},
        {"html",            u"It's Bob's page <!-- note -->"_qs,
                            u"................ccccccccccccc"_qs},
        {"shellscript",     u"n=${#arr[@]}"_qs,
                            u"............"_qs},
        {"shellscript",     u"url=http://x#frag"_qs,
                            u"................."_qs},
        {"shellscript",     u"echo a;# real"_qs,
                            u"tttt...cccccc"_qs},
        {"json",            u"{\"a\": 1} // it's \"x\""_qs,
                            u".pppp.n..ccccccccccc"_qs},
        {"css",             u".a { color: red; } // it's \"x\""_qs,
                            u"tt...ppppp.........ccccccccccc"_qs},
        {"cpp",             u"int n = 1'000'000;"_qs,
                            u"ttt.....nnnnnnnnn."_qs},
        {"css",             u"a { color: #fff; }"_qs,
                            u"k...ppppp..nnnn..."_qs},
        {"css",             u"#main .a { background: url(//x/a.png); }"_qs,
                            u"ttttt.tt...pppppppppp..................."_qs},
        {"html",            u"<p class='x'>Don't <!-- it's \"q\" --></p>"_qs,
                            u".k.ppppp.sss.......ccccccccccccccccc..k."_qs},
        // Regular-expression literals are read as strings where a value can start (after an
        // operator, an opening bracket or a word such as "return"); after a value, "/" divides.
        // A closing tag's "/" opens nothing.
        {"javascript",      u"s.split(/\"/); // at each \"quote\""_qs,
                            u"..fffff.sss...cccccccccccccccccc"_qs},
        {"javascript",      u"s.replace(/'/g, \"\\\\'\")"_qs,
                            u"..fffffff.ssss..sssss."_qs},
        {"typescript",      u"const re = /\\/\\//g; // two slashes"_qs,
                            u"kkkkk......sssssss..cccccccccccccc"_qs},
        {"typescript",      u"return /a\"b/.test(s); // \"q\""_qs,
                            u"kkkkkk.sssss.ffff.....cccccc"_qs},
        {"javascript",      u"s.match(/[/\"]+/g)"_qs,
                            u"..fffff.ssssssss."_qs},
        {"javascript",      u"x = a / 2 / b; // it's"_qs,
                            u"........n......ccccccc"_qs},
        {"javascript",      u"y = f(a) / g[1] / h;"_qs,
                            u"....f........n......"_qs},
        {"typescriptreact", u"const e = <p>{a}</p>; // \"x\""_qs,
                            u"kkkkk.................cccccc"_qs},
        // A shell string written $'...' takes backslash escapes; one written '...' does not.
        {"shellscript",     u"echo $'it\\'s' # it's \"x\""_qs,
                            u"tttt.ssssssss.cccccccccc"_qs},
        {"shellscript",     u"echo 'a\\' # it's"_qs,
                            u"tttt.ssss.cccccc"_qs},
        // clang-format on
    };
    for (const Case& c : cases) {
        // Adds the source line to any failure, since one language has several rows.
        SCOPED_TRACE(c.line.toStdString());
        // Compared as standard strings so that a mismatch prints both rows of marks as readable
        // text.
        EXPECT_EQ(drawnKinds(QString::fromLatin1(c.language), c.line).toStdString(), c.kinds.toStdString()) << c.language;
    }
}

// Overlapping tokens from a provider, in any order: the first to start covers what starts inside it
// when it is a comment or a string; other kinds cover nothing.
TEST(BasicEditorVisibleSyntaxTest, DrawnTokensFollowTheFirstCommentOrStringWhateverTheOrder)
{
    using K = EditorSyntaxTokenKind;
    // 20 characters, while the calls below pass 18 as the storage length, so the last two lie past
    // the end.
    const TextBuffer buffer(QStringLiteral("abcdefghijklmnopqrst"));
    // Storage offsets on the one line (columns start at 1).
    const auto on = [](qint64 start, qint64 end, K kind) { return token(1, start + 1, 1, end + 1, kind); };
    struct Case {
        const char* name;
        // Deliberately not sorted by start in some rows; the result must not depend on the
        // provider's order.
        QList<EditorSyntaxToken> tokens;
        // Expected in order of start, with offsets from 0 and exclusive ends.
        QList<BasicEditorDrawnSyntaxToken> drawn;
    };
    // A token that starts under a cover is dropped whole: the comment at 5 to 20 starts inside the
    // string at 2 to 8, and not even its part after 8 is drawn. At equal starts the longer wins,
    // so the comment 3 to 9 beats the string 3 to 5 and also hides the number at 6. A token
    // starting exactly where the cover ends, such as the number at 4 after the string 0 to 4, is
    // drawn.
    const Case cases[] = {
        {"a string inside a comment", {on(5, 9, K::string), on(2, 12, K::comment)}, {{2, 12, K::comment}}},
        {"a comment starting inside a string, reaching past it",
         {on(2, 8, K::string), on(5, 20, K::comment)},
         {{2, 8, K::string}}},
        {"a keyword over a string's start is no cover", {on(0, 4, K::keyword), on(2, 6, K::string)},
         {{0, 4, K::keyword}, {2, 6, K::string}}},
        {"the longer of two at one start", {on(3, 5, K::string), on(3, 9, K::comment), on(6, 7, K::number)},
         {{3, 9, K::comment}}},
        {"after the cover ends, drawn again", {on(0, 4, K::string), on(4, 6, K::number), on(2, 3, K::type)},
         {{0, 4, K::string}, {4, 6, K::number}}},
        {"empty and past the end are left out", {on(3, 3, K::comment), on(18, 20, K::number)}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(basicEditorDrawnSyntaxTokens(c.tokens, buffer, 18), c.drawn) << c.name;
    }
}

TEST(BasicEditorVisibleSyntaxTest, TokenKindsTakeTheirThemeColours)
{
    const std::unique_ptr<EditorTheme> theme = kestrova::theme(EditorThemeMode::solarizedLight, ShellColorScheme::light);
    // Covers the same ten kinds as drawnKinds above. Some share a colour: property and link take
    // the function colour, and heading takes the keyword colour.
    const struct {
        EditorSyntaxTokenKind kind;
        QColor color;
    } cases[] = {
        {EditorSyntaxTokenKind::keyword, theme->keywordColor()},   {EditorSyntaxTokenKind::string, theme->stringColor()},
        {EditorSyntaxTokenKind::number, theme->numberColor()},     {EditorSyntaxTokenKind::type, theme->typeColor()},
        {EditorSyntaxTokenKind::property, theme->functionColor()}, {EditorSyntaxTokenKind::function, theme->functionColor()},
        {EditorSyntaxTokenKind::comment, theme->commentColor()},   {EditorSyntaxTokenKind::heading, theme->keywordColor()},
        {EditorSyntaxTokenKind::link, theme->functionColor()},     {EditorSyntaxTokenKind::plain, theme->textForeground()},
    };
    for (const auto& row : cases) {
        // The raw value names the failing kind, which the two colours alone would not, as several
        // kinds share one.
        EXPECT_EQ(basicEditorSyntaxColor(row.kind, *theme), row.color) << rawValue(row.kind).toStdString();
    }
}

TEST(BasicEditorVisibleSyntaxTest, VisibleLinesComeFromTheScrollPosition)
{
    const QRectF clip(0, 0, 800, 360); // 20 rows
    const struct {
        QRectF visible;
        qint64 lineCount;
        BasicEditorVisibleLineRange expected;
    } cases[] = {
        {QRectF(0, 0, 800, 360), 1000, {1, 33}},
        {QRectF(0, 1800, 800, 360), 1000, {89, 133}},  // top row 100
        {QRectF(0, 1800, 800, 0), 1000, {1, 33}},      // no height: the clip bounds
        {QRectF(0, 1800, 800, 360), 50, {89, 89}},     // scrolled past the end
        {QRectF(0, 0, 800, 360), 0, {1, 1}},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(basicEditorEstimatedVisibleLineRange(row.visible, clip, 0, row.lineCount), row.expected)
            << row.visible.top() << " " << row.lineCount;
    }
    // An absurd offset gives lines past the end rather than overflowing.
    const BasicEditorVisibleLineRange far =
        basicEditorEstimatedVisibleLineRange(QRectF(0, 1e300, 800, 360), clip, 0, 1000);
    // The first line is not capped at the line count, so callers can get a range wholly past the
    // text. The offset has to be bounded before it becomes an integer, because converting an
    // out-of-range floating-point value is undefined in C++.
    EXPECT_GT(far.first, 1000);
    EXPECT_EQ(far.first, far.last);
    // The text's own top inset is not a row.
    EXPECT_EQ(basicEditorEstimatedVisibleLineRange(QRectF(0, 18, 800, 18), QRectF(0, 0, 800, 18), 18, 100, 0),
              (BasicEditorVisibleLineRange{1, 2}));
}

TEST(BasicEditorVisibleSyntaxTest, CharacterAndHiddenRangesStayInsideTheText)
{
    // The lines start at 0, 4 and 7, the first one ending in a two-character break, and the text
    // ends at 10.
    const TextBuffer buffer(QStringLiteral("ab\r\ncd\nef\n"));
    const qint64 length = buffer.utf16Length();
    const struct {
        qint64 first;
        qint64 last;
        BasicEditorCharacterRange expected;
    } cases[] = {
        {1, 1, {0, 4}}, {2, 3, {4, 6}}, {1, 99, {0, 10}}, {-4, 0, {0, 4}}, {3, 2, {7, 3}},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(basicEditorCharacterRange(row.first, row.last, buffer, length), row.expected)
            << row.first << "..." << row.last;
    }
    // A storage shorter than the buffer (the view behind the text) caps the range.
    EXPECT_EQ(basicEditorCharacterRange(2, 3, buffer, 5), (BasicEditorCharacterRange{4, 1}));

    const TextBuffer document(lines(25));
    const QList<FoldingRange> folds{FoldingRange(10, 20, FoldingRange::Kind::braces),
                                    FoldingRange(24, 40, FoldingRange::Kind::indentation),
                                    FoldingRange(5, 5, FoldingRange::Kind::braces)};
    const QList<BasicEditorCharacterRange> hidden =
        basicEditorHiddenFoldedLineRanges(folds, document, document.utf16Length());
    // Lines are 3 characters and a break: line 11 starts at 40, line 20 ends at 80; line 25 at the end.
    EXPECT_EQ(hidden, (QList<BasicEditorCharacterRange>{{40, 40}, {96, 3}}));
    // With only 50 characters of storage the first range shrinks to 40 to 50, and the second,
    // starting at 96, disappears.
    EXPECT_EQ(basicEditorHiddenFoldedLineRanges(folds, document, 50), (QList<BasicEditorCharacterRange>{{40, 10}}));
}

TEST(BasicEditorVisibleSyntaxTest, ScrollingRefreshesOncePerBlockCrossed)
{
    BasicEditorVisibleRenderScheduler scheduler;
    int renders = 0;
    // The handler holds a reference to the counter, so the counter is declared before the
    // scheduler and outlives it.
    scheduler.setVisibleRenderHandler([&renders] { ++renders; });

    // Nothing has been rendered yet, so even block 0 counts as a change and queues the first
    // refresh.
    scheduler.checkVisibleLineBucket(0);
    kestrova::testing::processEvents();
    EXPECT_EQ(renders, 1);

    // Blocks are 288 high, so 287 is still in block 0, which has already been rendered, and none
    // of these offsets queues anything.
    for (const double y : {10.0, 100.0, 287.0}) {
        scheduler.checkVisibleLineBucket(y);
    }
    kestrova::testing::processEvents();
    EXPECT_EQ(renders, 1);

    // These offsets fall in blocks 1, 1, 2 and 3. All four checks happen before events are
    // processed, so they share one queued refresh.
    for (const double y : {288.0, 400.0, 700.0, 1000.0}) {
        scheduler.checkVisibleLineBucket(y);
    }
    EXPECT_TRUE(scheduler.isVisibleRenderScheduled());
    kestrova::testing::processEvents();
    EXPECT_EQ(renders, 2);
    // The block recorded is the latest one checked, 1000 / 288 rounded down to 3, not block 1,
    // which first queued the refresh.
    EXPECT_EQ(scheduler.lastRenderedVisibleLineBucket(), 3);

    // After an edit the same block refreshes again, one turn later than the reset.
    scheduler.scheduleVisibleRender(BasicEditorVisibleRenderScheduler::Job::reset);
    scheduler.scheduleVisibleRender(BasicEditorVisibleRenderScheduler::Job::render);
    // Two passes are needed because the reset takes the first turn and the render follows in the
    // next. Both requests together add one render, from 2 to 3.
    kestrova::testing::processEvents();
    kestrova::testing::processEvents();
    EXPECT_EQ(renders, 3);
    EXPECT_FALSE(scheduler.isVisibleRenderScheduled());
}

TEST(BasicEditorVisibleSyntaxTest, QueuedRefreshDoesNotOutliveTheScheduler)
{
    // Declared outside the block so that it is still there to count a refresh that runs after the
    // scheduler is gone.
    int renders = 0;
    {
        BasicEditorVisibleRenderScheduler scheduler;
        scheduler.setVisibleRenderHandler([&renders] { ++renders; });
        // Queues a refresh, and the block ends before any events are processed, so the scheduler
        // is destroyed with the refresh still pending.
        scheduler.checkVisibleLineBucket(0);
    }
    // Gives the pending refresh its chance to run. A queued call not tied to the scheduler's
    // lifetime would reach a destroyed object here.
    kestrova::testing::processEvents();
    EXPECT_EQ(renders, 0);
}

TEST(BasicEditorVisibleSyntaxTest, StandardTokenizerColoursOnlyTheRequestedLines)
{
    QString text;
    for (int line = 1; line <= 200; ++line) {
        // arg() replaces every occurrence of %1, so one argument fills both the name and the
        // value.
        text += QStringLiteral("const value%1 = %1;\n").arg(line);
    }
    const TextBuffer buffer(text);
    const EditorSyntaxTokenizer tokenizer = EditorSyntaxTokenizer::standard();
    const std::unique_ptr<EditorTheme> theme = kestrova::theme(EditorThemeMode::dark, ShellColorScheme::dark);
    const BasicEditorVisibleLineRange lines{100, 102};
    // The character range is computed from the same three lines, since the tokenizer goes by lines
    // while the base range goes by characters.
    const BasicEditorSyntaxColoringRequest request{lspLanguageID(EditorLanguageIdentifier::typescript), 1, lines,
                                                   buffer.utf16Length(),
                                                   basicEditorCharacterRange(lines.first, lines.last, buffer,
                                                                             buffer.utf16Length())};
    const QList<QTextLayout::FormatRange> ranges =
        basicEditorSyntaxFormatRanges(nullptr, tokenizer, buffer, request, *theme);
    int keywords = 0;
    // The base range passes these bounds too, as it spans the requested characters exactly. Token
    // ranges may extend past the request when a token crosses lines, but each statement here is
    // complete on its own line.
    for (const QTextLayout::FormatRange& range : ranges) {
        EXPECT_GE(range.start, request.characterRange.location);
        EXPECT_LE(range.start + range.length, request.characterRange.end());
        if (range.format.foreground().color() == theme->keywordColor()) {
            EXPECT_EQ(text.mid(range.start, range.length), QStringLiteral("const"));
            ++keywords;
        }
    }
    EXPECT_EQ(keywords, 3);
}
