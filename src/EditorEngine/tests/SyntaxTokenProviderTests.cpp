/*
 * Follows syntax tokens from regex rules to the pipeline that serves them. Most tests build a
 * small registry, run the provider over a text buffer and compare tokens written out as strings.
 * The others look at the pieces around it: the shared cache of compiled rules, the choice of
 * provider in the pipeline, the equality of requests and the filter that lets a line skip a rule.
 * Lines and columns count from 1, end columns are exclusive, and columns count UTF-16 units. The
 * cache lives as long as the process and is shared between tests, so tests that count its entries
 * or race on them use identifiers of their own.
 */
#include "TestSupport/QtPrinters.h"

#include "EditorEngine/RegexFallbackSyntaxProvider.h"
#include "EditorEngine/RegexSyntaxCompilationCache.h"
#include "EditorEngine/RegexSyntaxPattern.h"
#include "EditorEngine/SyntaxTokenPipeline.h"
#include "EditorEngine/TextBuffer.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace kestrova;

namespace {

using K = EditorSyntaxTokenKind;

// "line:start-end kind text", one string per token, in the order given.
QStringList describe(const QList<EditorSyntaxToken>& tokens)
{
    QStringList lines;
    for (const EditorSyntaxToken& token : tokens) {
        // "let" at the start of a text becomes "1:1-4 keyword let". The kind and the token text go
        // in with a single call, so a "%" in the token text is not taken for a place marker.
        lines.append(QStringLiteral("%1:%2-%3 %4 %5")
                         .arg(token.range.start.line)
                         .arg(token.range.start.column)
                         .arg(token.range.end.column)
                         .arg(rawValue(token.kind), token.text));
        // The string shows only the start line, so a token that ran on to another line would go
        // unseen without this check. It is not a fatal assertion, because those work only in
        // functions that return void.
        EXPECT_EQ(token.range.start.line, token.range.end.line);
    }
    return lines;
}

// Without a line range the whole text is read.
QStringList standardTokens(const QString& languageID, const QString& text,
                           std::optional<SyntaxTokenLineRange> lines = std::nullopt)
{
    return describe(RegexFallbackSyntaxProvider().tokens(TextBuffer(text), SyntaxTokenRequest(languageID, lines)));
}

// A registry with one grammar under "test" (and a unique identifier per call, so each gets a cache
// entry of its own when that matters).
RegexFallbackSyntaxProvider providerWith(const QList<RegexSyntaxRule>& rules, const QString& languageID = u"test"_qs,
                                         qint64 limit = 2000)
{
    return RegexFallbackSyntaxProvider(RegexSyntaxRegistry({RegexSyntaxGrammar({languageID}, rules)}), limit);
}

QStringList tokensWith(const QList<RegexSyntaxRule>& rules, const QString& text)
{
    // The calls share the identifier "test" but bring different rules, so these tests also depend
    // on the cache not handing one rule list the compiled form of another.
    return describe(providerWith(rules).tokens(TextBuffer(text), SyntaxTokenRequest(u"test"_qs)));
}

// A provider that answers for every language with a fixed list.
class FixedProvider final : public SyntaxTokenProvider {
public:
    FixedProvider(bool supported, QList<EditorSyntaxToken> tokens)
        : m_supported(supported)
        , m_tokens(std::move(tokens))
    {
    }
    bool supports(const QString&) const override { return m_supported; }
    QList<EditorSyntaxToken> tokens(const TextBuffer&, const SyntaxTokenRequest&) const override
    {
        // Counting happens in a const method, hence the mutable counter. It tells a provider that
        // was asked and had nothing apart from one that was never asked.
        ++calls;
        return m_tokens;
    }
    mutable int calls = 0;

private:
    bool m_supported;
    QList<EditorSyntaxToken> m_tokens;
};

} // namespace

TEST(RegexSyntaxProviderTest, ColoursTheStandardGrammars)
{
    struct Case {
        const char* name;
        QString languageID;
        QString text;
        QStringList tokens;
    };
    // Tokens may overlap, and each rule adds its own: "Count(" gives a type for its capital letter
    // and a function for the parenthesis, and a JSON key is both a string and a property. Rules
    // see one line at a time, so a CSS comment that is still open at the line's end gives no token
    // on either line.
    const Case cases[] = {
        {"swift let", u"swift"_qs, u"let x = 1"_qs, {u"1:1-4 keyword let"_qs, u"1:9-10 number 1"_qs}},
        // The keyword and the call share a range; rule order decides.
        {"c if call", u"c"_qs, u"if (x)"_qs, {u"1:1-3 keyword if"_qs, u"1:1-3 function if"_qs}},
        {"cpp mixed",
         u"cpp"_qs,
         u"std::size_t n = Count(\"a\\\"b\"); // done"_qs,
         {u"1:1-4 type std"_qs, u"1:6-12 type size_t"_qs, u"1:17-22 type Count"_qs, u"1:17-22 function Count"_qs,
          u"1:23-29 string \"a\\\"b\""_qs, u"1:32-39 comment // done"_qs}},
        {"json key",
         u"json"_qs,
         u"{\"key\" : -1.5, \"on\": true}"_qs,
         // No word boundary before "-" after a space, so the number starts at the digit.
         {u"1:2-7 string \"key\""_qs, u"1:2-9 property \"key\" :"_qs, u"1:11-14 number 1.5"_qs,
          u"1:16-20 string \"on\""_qs, u"1:16-21 property \"on\":"_qs, u"1:22-26 keyword true"_qs}},
        {"css selector", u"css"_qs, u".card-x {"_qs, {u"1:1-8 type .card-x"_qs}},
        {"css line", u"css"_qs, u"a { color: #fff; width: 10px } /* c */"_qs,
         // A colour in a declaration is no id selector.
         {u"1:1-2 keyword a"_qs, u"1:5-10 property color"_qs, u"1:12-16 number #fff"_qs,
          u"1:18-23 property width"_qs, u"1:25-29 number 10px"_qs, u"1:32-39 comment /* c */"_qs}},
        {"css open comment", u"css"_qs, u"/* starts\nends */"_qs, {}},
        {"html tag", u"html"_qs, u"<a href=\"x\">"_qs,
         {u"1:2-3 keyword a"_qs, u"1:4-8 property href"_qs, u"1:9-12 string \"x\""_qs}},
        {"html doctype any case", u"html"_qs, u"<!doctype HTML>"_qs, {u"1:1-16 comment <!doctype HTML>"_qs}},
        {"markdown", u"markdown"_qs, u"# Title\n- **b** `c` [l](u)"_qs,
         {u"1:1-8 heading # Title"_qs, u"2:1-3 number - "_qs, u"2:3-8 keyword **b**"_qs, u"2:9-12 string `c`"_qs,
          u"2:13-19 link [l](u)"_qs}},
        {"python comment", u"python"_qs, u"def f(): # x"_qs,
         {u"1:1-4 keyword def"_qs, u"1:5-6 function f"_qs, u"1:10-13 comment # x"_qs}},
        {"no grammar", u"kotlin"_qs, u"fun main() {}"_qs, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(standardTokens(c.languageID, c.text), c.tokens) << c.name;
    }
}

TEST(RegexSyntaxProviderTest, RequestedLinesAreClampedToTheBuffer)
{
    const QString text = u"a1\nb2\nc3\nd4\ne5"_qs;
    // The pattern matches once on each line of the text, so the list of line numbers shows exactly
    // which lines were read.
    const QList<RegexSyntaxRule> rules = {{"\\w\\d", K::number}};
    const RegexFallbackSyntaxProvider provider = providerWith(rules);
    const auto lines = [&](std::optional<SyntaxTokenLineRange> range) {
        QList<qint64> numbers;
        for (const EditorSyntaxToken& token : provider.tokens(TextBuffer(text), SyntaxTokenRequest(u"test"_qs, range))) {
            numbers.append(token.range.start.line);
        }
        return numbers;
    };
    EXPECT_EQ(lines(std::nullopt), QList<qint64>({1, 2, 3, 4, 5}));
    EXPECT_EQ(lines(SyntaxTokenLineRange(0, 0)), QList<qint64>());
    EXPECT_EQ(lines(SyntaxTokenLineRange(-5, 1)), QList<qint64>({1}));
    EXPECT_EQ(lines(SyntaxTokenLineRange(10, 20)), QList<qint64>());
    EXPECT_EQ(lines(SyntaxTokenLineRange(3, 50)), QList<qint64>({3, 4, 5}));
    EXPECT_EQ(lines(SyntaxTokenLineRange(4, 2)), QList<qint64>({2, 3, 4}));
    // Line breaks of every kind; the break never belongs to a token.
    EXPECT_EQ(tokensWith({{"\\S+$", K::plain}}, u"ab\r\ncd\ref\n"_qs),
              QStringList({u"1:1-3 plain ab"_qs, u"2:1-3 plain cd"_qs, u"3:1-3 plain ef"_qs}));
}

TEST(RegexSyntaxProviderTest, LongLinesAreNotColoured)
{
    const QList<RegexSyntaxRule> rules = {{"x", K::keyword}};
    // One token per "x", so the count shows whether a line was coloured at all.
    const auto count = [&](qint64 limit, const QString& line) {
        return providerWith(rules, u"test"_qs, limit).tokens(TextBuffer(line), SyntaxTokenRequest(u"test"_qs)).size();
    };
    // The limit itself is still allowed. One unit more and the line gets no tokens, not even for
    // its first 2000 units.
    EXPECT_EQ(count(2000, QString(2000, u'x')), 2000);
    EXPECT_EQ(count(2000, QString(2001, u'x')), 0);
    // A character outside the BMP counts two units.
    EXPECT_EQ(count(3, u"\U0001F600x"_qs), 1);
    EXPECT_EQ(count(2, u"\U0001F600x"_qs), 0);
    // Limits below 1 become 1.
    EXPECT_EQ(providerWith(rules, u"test"_qs, 0).maxHighlightedLineUTF16Length(), 1);
    EXPECT_EQ(providerWith(rules, u"test"_qs, -7).maxHighlightedLineUTF16Length(), 1);
    // With the limit raised to 1, the line "x" is coloured and "xx" is skipped, which leaves one
    // token.
    EXPECT_EQ(count(-7, u"x\nxx"_qs), 1);
    // Only over-long lines are skipped, not the lines after them.
    EXPECT_EQ(count(2, u"xxx\nxx\n\nx"_qs), 3);
}

TEST(RegexSyntaxProviderTest, CaptureGroupsAndMatches)
{
    struct Case {
        const char* name;
        QList<RegexSyntaxRule> rules;
        QString text;
        QStringList tokens;
    };
    // A group number is cut down to the number of groups in the pattern: 5 becomes 2 for "(a)(b)",
    // and 1 becomes 0, the whole match, for "ab". A negative number also means the whole match. In
    // "(a)|b" on "ba" the match at "b" leaves group 1 unset and gives nothing, so the only token
    // is the "a" at column 2.
    const Case cases[] = {
        {"group 1 without groups takes the whole match", {{"ab", K::keyword, 0, 1}}, u"ab"_qs, {u"1:1-3 keyword ab"_qs}},
        {"group past the last takes the last", {{"(a)(b)", K::keyword, 0, 5}}, u"ab"_qs, {u"1:2-3 keyword b"_qs}},
        {"negative group takes the whole match", {{"(a)b", K::keyword, 0, -1}}, u"ab"_qs, {u"1:1-3 keyword ab"_qs}},
        {"group not taking part yields nothing", {{"(a)|b", K::keyword, 0, 1}}, u"ba"_qs, {u"1:2-3 keyword a"_qs}},
        {"empty matches yield nothing", {{"\\b(?:)\\b", K::keyword}, {"x*", K::string}}, u"ab x"_qs,
         {u"1:4-5 string x"_qs}},
        // After an empty match the search moves one character on, as ICU does; a lazy pattern does
        // not get a second, non-empty try at the same place.
        {"after an empty match", {{"a??", K::keyword}}, u"aa"_qs, {}},
        {"bad pattern dropped, others kept", {{"(", K::keyword}, {"[", K::type}, {"b", K::string}}, u"ab"_qs,
         {u"1:2-3 string b"_qs}},
        {"case-insensitive option", {{"ab", K::keyword, RegexSyntaxRule::caseInsensitive}}, u"Ab aB"_qs,
         {u"1:1-3 keyword Ab"_qs, u"1:4-6 keyword aB"_qs}},
        {"sorted by start then end, rule order among equals",
         {{"bc", K::string}, {"abc", K::keyword}, {"ab", K::number}, {"ab", K::type}},
         u"abc"_qs,
         {u"1:1-3 number ab"_qs, u"1:1-3 type ab"_qs, u"1:1-4 keyword abc"_qs, u"1:2-4 string bc"_qs}},
        {"empty line", {{".*", K::keyword}}, u""_qs, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tokensWith(c.rules, c.text), c.tokens) << c.name;
    }
}

// Patterns mean what ICU makes of them on any text, not only on ASCII.
TEST(RegexSyntaxProviderTest, UnicodeTextMatchesWithIcuMeanings)
{
    // Five units, the last a combining accent. It belongs to the word, so the token runs from
    // column 1 to 6.
    const QString decomposed = u"cafe\u0301"_qs;
    struct Case {
        const char* name;
        QList<RegexSyntaxRule> rules;
        QString text;
        QStringList tokens;
    };
    const Case cases[] = {
        {"\\w takes non-ASCII letters", {{"\\w+", K::plain}}, u"caf\u00e9 \u6587\u5b57"_qs,
         {u"1:1-5 plain caf\u00e9"_qs, u"1:6-8 plain \u6587\u5b57"_qs}},
        {"\\w takes combining marks", {{"\\w+", K::plain}}, decomposed, {u"1:1-6 plain "_qs + decomposed}},
        {"no boundary before a combining mark", {{"\\bif\\b", K::keyword}}, u"if\u0301 (if)"_qs,
         {u"1:6-8 keyword if"_qs}},
        {"boundary looks through the marks before it", {{"\\bx", K::keyword}}, u"\u0301x a\u0301x"_qs,
         {u"1:2-3 keyword x"_qs}},
        {"\\b between non-ASCII words", {{"\\b\\w", K::plain}}, u"\u00e9t\u00e9 \u00e0"_qs,
         {u"1:1-2 plain \u00e9"_qs, u"1:5-6 plain \u00e0"_qs}},
        {"\\d takes other decimal digits", {{"\\b\\d+\\b", K::number}}, u"x \u0661\u0662 3"_qs,
         {u"1:3-5 number \u0661\u0662"_qs, u"1:6-7 number 3"_qs}},
        {"\\s takes a no-break space", {{"\\w+(?=\\s*\\()", K::function}}, u"f\u00a0(\u00e9)"_qs,
         {u"1:1-2 function f"_qs}},
        {". stops at a line separator, $ before a final one", {{"//.*$", K::comment}}, u"a // b\u2028"_qs,
         {u"1:3-7 comment // b"_qs}},
        {"no comment when text follows the separator", {{"//.*$", K::comment}}, u"// b\u2028c"_qs, {}},
        {"columns after a surrogate pair", {{"x", K::plain}}, u"\U0001F600x"_qs, {u"1:3-4 plain x"_qs}},
        {"case-insensitive on non-ASCII", {{"\u00e9t\u00e9", K::plain, RegexSyntaxRule::caseInsensitive}},
         u"\u00c9T\u00c9"_qs, {u"1:1-4 plain \u00c9T\u00c9"_qs}},
        {"ICU code point escapes", {{"\\u00e9+", K::plain}}, u"a\u00e9\u00e9"_qs, {u"1:2-4 plain \u00e9\u00e9"_qs}},
        {"an inline (?s) keeps . matching separators", {{"(?s)a.b", K::plain}}, u"a\u2028b"_qs,
         {u"1:1-4 plain a\u2028b"_qs}},
        {"\\b inside a look-behind", {{"(?<=\\bx)y", K::plain}}, u"\u00e9 xy \u00e9xy"_qs, {u"1:4-5 plain y"_qs}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tokensWith(c.rules, c.text), c.tokens) << c.name;
    }
}

// Qt's engine refuses text with an unpaired surrogate outright; such a line must still be coloured,
// with the unit itself left as it is in the token texts.
TEST(RegexSyntaxProviderTest, UnpairedSurrogatesDoNotSilenceTheLine)
{
    QString line = u"if (x) \"a?\" // c"_qs;
    line[9] = QChar(0xD800);
    const QStringList tokens = standardTokens(u"c"_qs, line);
    // The expected token text is built in the same way, with the "?" at index 2, because the
    // output must hold the original unit and no replacement character.
    QString string = u"\"a?\""_qs;
    string[2] = QChar(0xD800);
    EXPECT_EQ(tokens, QStringList({u"1:1-3 keyword if"_qs, u"1:1-3 function if"_qs, u"1:8-12 string "_qs + string,
                                   u"1:13-17 comment // c"_qs}));

    // A low surrogate without a high one before it, here at the very start of the line.
    QString lowFirst = u"?x"_qs;
    lowFirst[0] = QChar(0xDC00);
    // The lone unit counts as one character for "." but not as a word character for "\w". Column 2
    // is matched by both rules and keeps their order.
    EXPECT_EQ(tokensWith({{"\\w", K::plain}, {".", K::string}}, lowFirst),
              QStringList({u"1:1-2 string "_qs + lowFirst.left(1), u"1:2-3 plain x"_qs, u"1:2-3 string x"_qs}));
}

TEST(RegexSyntaxProviderTest, LineTokensOfOneLine)
{
    const RegexFallbackSyntaxProvider provider;
    const TextBuffer buffer(u"x\nreturn 0;"_qs);
    // The tokens carry the line number from the line info, 2, although the provider sees just that
    // one line.
    EXPECT_EQ(describe(provider.lineTokens(buffer.lineInfo(2), u"cpp"_qs)),
              QStringList({u"2:1-7 keyword return"_qs, u"2:8-9 number 0"_qs}));
    // A language without a grammar gives an empty list, the same answer as a line without matches;
    // supports tells the two apart.
    EXPECT_TRUE(provider.lineTokens(buffer.lineInfo(2), u"java"_qs).isEmpty());
    EXPECT_TRUE(provider.supports(u"shell"_qs));
    EXPECT_FALSE(provider.supports(u"plaintext"_qs));
}

TEST(RegexSyntaxCompilationCacheTest, CompilesEachRuleListOncePerLanguage)
{
    RegexSyntaxCompilationCache& cache = RegexSyntaxCompilationCache::shared();
    // The middle pattern does not compile, and the last rule names a group that its pattern does
    // not have. Both are there on purpose.
    const QList<RegexSyntaxRule> rules = {{"a", K::keyword}, {"(", K::type}, {"b", K::string, 1, 2}};
    // Pattern, kind, options and group are joined with 0x1F, and rules with 0x1E. The literal is
    // broken before "0", "1", "2" and "b" because a hex escape swallows any hex digits that follow
    // it: "\x1F0" would be one character.
    EXPECT_EQ(RegexSyntaxCompilationCache::signature(rules),
              u"a\x1Fkeyword\x1F" u"0\x1F" u"0\x1E(\x1Ftype\x1F" u"0\x1F" u"0\x1E" u"b\x1Fstring\x1F" u"1\x1F" u"2"_qs);
    EXPECT_EQ(RegexSyntaxCompilationCache::signature({}), QString());

    // Other tests fill the same cache, so only the growth from here on can be checked. That needs
    // identifiers no earlier test has used.
    const qsizetype before = cache.entryCount();
    const QList<CompiledRegexSyntaxRule> compiled = cache.compiledRules(u"cache-test"_qs, rules);
    // The broken rule is dropped, so the third rule moves to index 1. The kind and group have to
    // travel with each compiled rule, as its index no longer leads back to the source list.
    ASSERT_EQ(compiled.size(), 2);
    EXPECT_EQ(compiled[1].kind, K::string);
    // The group is stored as given, although "b" has no groups at all.
    EXPECT_EQ(compiled[1].captureGroup, 2);
    EXPECT_EQ(cache.entryCount(), before + 1);
    // The same identifier and rules again must find the existing entry and add none.
    cache.compiledRules(u"cache-test"_qs, rules);
    EXPECT_EQ(cache.entryCount(), before + 1);
    // The identifier is part of the key: equal rules under another name get an entry of their own.
    cache.compiledRules(u"cache-test-2"_qs, rules);
    EXPECT_EQ(cache.entryCount(), before + 2);
}

// A standard rule that failed to compile would vanish without a word; each must compile in both forms.
TEST(RegexSyntaxCompilationCacheTest, EveryStandardRuleCompiles)
{
    for (const RegexSyntaxGrammar& grammar : RegexSyntaxRegistry::defaultGrammars()) {
        const QList<CompiledRegexSyntaxRule> compiled =
            RegexSyntaxCompilationCache::shared().compiledRules(grammar.languageIDs.first(), grammar.rules);
        // Rules that fail to compile are left out of the result, so equal sizes mean that none was
        // lost. Only then do the two lists line up index by index below.
        ASSERT_EQ(compiled.size(), grammar.rules.size()) << grammar.languageIDs.first().toStdString();
        for (qsizetype i = 0; i < compiled.size(); ++i) {
            // This form must keep the pattern just as the grammar has it.
            EXPECT_EQ(compiled[i].asciiRegex.pattern(), grammar.rules[i].pattern);
            EXPECT_EQ(compiled[i].kind, grammar.rules[i].kind);
        }
    }
}

TEST(RegexSyntaxCompilationCacheTest, ConcurrentTokenizingAgrees)
{
    QString text;
    for (int i = 0; i < 200; ++i) {
        text += u"int f%1(int x) { return x + %1; } // caf\u00e9\n"_qs.arg(i);
    }
    const TextBuffer buffer(text);
    // Its own identifier, so the threads race to compile the entry.
    const RegexFallbackSyntaxProvider provider(
        RegexSyntaxRegistry({RegexSyntaxGrammar({u"concurrent-cpp"_qs}, RegexSyntaxRegistry::standard().grammar(u"cpp"_qs)->rules)}));
    const SyntaxTokenRequest request(u"concurrent-cpp"_qs);
    // Sized before the threads start, so each thread writes to its own element without a lock.
    // Growing the vector while they run would move the elements under them.
    std::vector<QList<EditorSyntaxToken>> results(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < results.size(); ++i) {
        // The index is captured by value because the loop goes on changing it. The buffer,
        // provider and request are shared by reference, so they have to outlive the threads.
        threads.emplace_back([&, i] { results[i] = provider.tokens(buffer, request); });
    }
    // The results may be read only after the joins. A thread that is still joinable when destroyed
    // ends the program, so no fatal assertion may stand between start and join.
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Per line: return, int twice, the number, the call and the comment.
    EXPECT_EQ(results[0].size(), 200 * 6);
    // Equal lists also mean equal order, so the race must not change how tokens with the same
    // range are sorted.
    for (const QList<EditorSyntaxToken>& result : results) {
        EXPECT_EQ(result, results[0]);
    }
}

TEST(SyntaxTokenPipelineTest, FirstSupportingProviderAnswers)
{
    const TextBuffer buffer(u"x"_qs);
    const SyntaxTokenRequest request(u"any"_qs);
    const QList<EditorSyntaxToken> fixed = {EditorSyntaxToken(EditorRange(1, 1, 1, 2), K::keyword, u"x"_qs)};

    // Held as shared pointers to the concrete class, so the call counters can still be read after
    // the pipeline has taken the providers.
    auto unsupported = std::make_shared<FixedProvider>(false, fixed);
    auto emptyAnswer = std::make_shared<FixedProvider>(true, QList<EditorSyntaxToken>());
    auto later = std::make_shared<FixedProvider>(true, fixed);
    // The first provider that supports the language has the last word. Its empty answer is final,
    // so the third provider is not asked, and the first is never asked for tokens because it does
    // not support the language.
    const SyntaxTokenPipeline pipeline({unsupported, emptyAnswer, later});
    EXPECT_TRUE(pipeline.tokens(buffer, request).isEmpty());
    EXPECT_EQ(unsupported->calls, 0);
    EXPECT_EQ(emptyAnswer->calls, 1);
    EXPECT_EQ(later->calls, 0);

    // With the empty answer out of the way, the search passes over the unsupported provider and
    // reaches the one with tokens.
    EXPECT_EQ(SyntaxTokenPipeline({unsupported, later}).tokens(buffer, request), fixed);
    // Having no provider that supports the language, or no provider at all, gives an empty list
    // and not an error.
    EXPECT_TRUE(SyntaxTokenPipeline({unsupported}).tokens(buffer, request).isEmpty());
    EXPECT_TRUE(SyntaxTokenPipeline().tokens(buffer, request).isEmpty());
    EXPECT_EQ(EditorSyntaxTokenizer(SyntaxTokenPipeline({later})).tokens(buffer, request), fixed);

    const EditorSyntaxTokenizer standard = EditorSyntaxTokenizer::standard();
    // Asserted, since the next line takes the first provider by index.
    ASSERT_EQ(standard.pipeline().providers().size(), 1);
    // The cast gives null if the standard tokenizer is ever built on another provider class, and
    // the assertion below stops the test before the pointer is used.
    const auto* regex = dynamic_cast<const RegexFallbackSyntaxProvider*>(standard.pipeline().providers()[0].get());
    ASSERT_NE(regex, nullptr);
    EXPECT_EQ(regex->maxHighlightedLineUTF16Length(), 2000);
    EXPECT_EQ(regex->registry(), RegexSyntaxRegistry::standard());
    EXPECT_EQ(describe(standard.tokens(TextBuffer(u"echo hi"_qs), SyntaxTokenRequest(u"shell"_qs))),
              QStringList({u"1:1-5 type echo"_qs}));
}

TEST(SyntaxTokenPipelineTest, RequestEquality)
{
    EXPECT_EQ(SyntaxTokenRequest(u"c"_qs), SyntaxTokenRequest(u"c"_qs));
    // The order of the two bounds makes no difference: 3 and 1 name the same lines as 1 and 3.
    EXPECT_EQ(SyntaxTokenRequest(u"c"_qs, SyntaxTokenLineRange(1, 3)),
              SyntaxTokenRequest(u"c"_qs, SyntaxTokenLineRange(3, 1)));
    // A request without a range asks for the whole text and is never equal to one with a range,
    // however small.
    EXPECT_NE(SyntaxTokenRequest(u"c"_qs), SyntaxTokenRequest(u"c"_qs, SyntaxTokenLineRange(1, 1)));
    EXPECT_NE(SyntaxTokenRequest(u"c"_qs, SyntaxTokenLineRange(1, 2)),
              SyntaxTokenRequest(u"c"_qs, SyntaxTokenLineRange(1, 3)));
    EXPECT_NE(SyntaxTokenRequest(u"c"_qs), SyntaxTokenRequest(u"cpp"_qs));
}

// Lines without any of a rule's required characters skip the rule; the set must never leave out a
// character a match could start with.
TEST(RegexSyntaxPatternTest, RequiredCharactersOnlyWhenEveryMatchHasOne)
{
    struct Case {
        QString pattern;
        bool caseInsensitive;
        // An empty set means that nothing is known about the first character, so the rule must be
        // tried on every line.
        QString required;
    };
    // Each top-level alternative adds the literal it must start with, and one alternative without
    // such a literal empties the whole set. In "(?<=a|b)x|\by" the look-behind and "\b" take up no
    // text, and the "|" inside the look-behind splits nothing, which leaves x and y. A quantifier
    // that allows zero, as in "a{0,2}b", lets a match begin with b, so a alone would be wrong;
    // "a{1,2}b" always begins with a.
    const Case cases[] = {
        {u"\"(?:\\\\.|[^\"\\\\])*\"|'(?:\\\\.|[^'\\\\])*'|`(?:\\\\.|[^`\\\\])*`"_qs, false, u"\"'`"_qs},
        {u"//.*$"_qs, false, u"/"_qs},
        {u"^#{1,6}\\s.*$"_qs, false, u"#"_qs},
        {u"\\*\\*[^*]+\\*\\*"_qs, false, u"*"_qs},
        {u"(?<=a|b)x|\\by"_qs, false, u"xy"_qs},
        {u"[|]x|z"_qs, false, QString()},     // a class first
        {u"a?b"_qs, false, QString()},        // optional first character
        {u"a*b"_qs, false, QString()},
        {u"a{0,2}b"_qs, false, QString()},
        {u"a{1,2}b"_qs, false, u"a"_qs},
        {u"x|\\w"_qs, false, QString()},      // one alternative unknown
        {u"\\b(?:if|else)\\b"_qs, false, QString()},
        {u"\\.5"_qs, false, u"."_qs},
        {u"\\d"_qs, false, QString()},
        {u"<!DOCTYPE"_qs, true, QString()},   // case-insensitive
        {u"(?i)k"_qs, false, QString()},
        {u"(a|b)c"_qs, false, QString()},     // the "|" inside a group is not top-level
        {u"ab|"_qs, false, QString()},        // an empty alternative matches anywhere
    };
    for (const Case& c : cases) {
        EXPECT_EQ(editor::requiredCharacters(c.pattern, c.caseInsensitive), c.required) << c.pattern.toStdString();
    }
}
