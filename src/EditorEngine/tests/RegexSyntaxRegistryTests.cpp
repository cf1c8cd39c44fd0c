/*
 * Pins down the regex grammars that the registry hands out and the way it looks them up. One group
 * of tests checks lookup by language identifier and equality; the other checks the rule lists
 * themselves, as exact patterns or as word counts with the first and last words. Grammars built
 * from the common rules are taken apart with wordsOf and rebuilt through commonRules, so the two
 * must stay in step. Several tests index the default grammars and their rules by position, so
 * reordering either list breaks them even when the colouring stays the same.
 */
#include "TestSupport/QtPrinters.h"

#include "EditorEngine/RegexSyntaxRegistry.h"

#include <gtest/gtest.h>

using namespace kestrova;

namespace {

using K = EditorSyntaxTokenKind;

// The words of a "\b(?:a|b|c)\b" pattern.
QStringList wordsOf(const QString& pattern)
{
    // For "\b(?:if|else)\b" the prefix takes 5 characters and the suffix 3, which leaves the 7
    // characters "if|else" and so two words.
    const QString prefix = QStringLiteral("\\b(?:");
    const QString suffix = QStringLiteral(")\\b");
    // A pattern of another shape comes back as a single marked entry, so the caller's count or
    // word comparison fails with the pattern in its message.
    if (!pattern.startsWith(prefix) || !pattern.endsWith(suffix)) {
        return {QStringLiteral("<not a word pattern: ") + pattern + u'>'};
    }
    // Splitting an empty group gives one empty string, not an empty list, so a list without words
    // would count as 1.
    return pattern.mid(prefix.size(), pattern.size() - prefix.size() - suffix.size()).split(u'|');
}

} // namespace

TEST(RegexSyntaxRegistryTest, StandardRegistryFindsGrammarsByServerIdentifierOnly)
{
    const RegexSyntaxRegistry& registry = RegexSyntaxRegistry::standard();
    // The keys are identifiers, not grammars: the ten default grammars answer to fifteen of them.
    // Both lists are sorted, so the order in which the registry gives its keys does not matter.
    QStringList keys = registry.grammars().keys();
    keys.sort();
    QStringList expected = {u"javascript"_qs, u"javascriptreact"_qs, u"typescript"_qs, u"typescriptreact"_qs,
                            u"swift"_qs,      u"python"_qs,          u"c"_qs,          u"cpp"_qs,
                            u"csharp"_qs,     u"json"_qs,            u"css"_qs,        u"html"_qs,
                            u"markdown"_qs,   u"shellscript"_qs,     u"shell"_qs};
    expected.sort();
    EXPECT_EQ(keys, expected);

    EXPECT_EQ(registry.grammar(u"shell"_qs), registry.grammar(u"shellscript"_qs));
    // Asserted rather than expected, because the next check dereferences the result.
    ASSERT_TRUE(registry.grammar(u"javascriptreact"_qs));
    // A grammar found through one identifier still carries the whole list it was declared with, in
    // declaration order.
    EXPECT_EQ(registry.grammar(u"javascriptreact"_qs)->languageIDs,
              QStringList({u"javascript"_qs, u"javascriptreact"_qs, u"typescript"_qs, u"typescriptreact"_qs}));
    EXPECT_EQ(registry.grammar(u"cpp"_qs), registry.grammar(u"c"_qs));

    // Lookup is exact and case-sensitive, so "Python" and "javascriptReact" find nothing although
    // their lower-case forms do. The two lookup methods must agree on a miss.
    for (const QString& missing : {u"kotlin"_qs, u"java"_qs, u"plaintext"_qs, u"javascriptReact"_qs, u"Python"_qs,
                                   QString()}) {
        EXPECT_FALSE(registry.grammar(missing)) << missing.toStdString();
        EXPECT_EQ(registry.findGrammar(missing), nullptr) << missing.toStdString();
    }
    // Compares addresses: repeated calls must return the same registry object, not an equal copy.
    EXPECT_EQ(&RegexSyntaxRegistry::standard(), &registry);
}

TEST(RegexSyntaxRegistryTest, CommonRulesAreTheSevenSharedRules)
{
    const QList<RegexSyntaxRule> rules =
        RegexSyntaxRegistry::commonRules({u"if"_qs, u"else"_qs}, {u"int"_qs}, u"--.*$"_qs);
    // Each entry holds the pattern, kind, options and capture group, in that order. The position
    // of a rule counts as well: other tests rely on keywords at 0 and types at 1, and the provider
    // lists tokens with equal ranges in rule order.
    const QList<RegexSyntaxRule> expected = {
        {"\\b(?:if|else)\\b", K::keyword, 0, 0},
        {"\\b(?:int)\\b", K::type, 0, 0},
        {"\\b[A-Z][A-Za-z0-9_]*\\b", K::type, 0, 0},
        {"\\b-?\\d+(?:\\.\\d+)?\\b", K::number, 0, 0},
        {"\\b([A-Za-z_$][\\w$]*)(?=\\s*\\()", K::function, 0, 1},
        {"\"(?:\\\\.|[^\"\\\\])*\"|'(?:\\\\.|[^'\\\\])*'|`(?:\\\\.|[^`\\\\])*`", K::string, 0, 0},
        {"--.*$", K::comment, 0, 0},
    };
    EXPECT_EQ(rules, expected);

    // Words go in unescaped; an empty list leaves an empty group.
    EXPECT_EQ(RegexSyntaxRegistry::commonRules({u"a.b"_qs}, {}, u"#"_qs)[0].pattern, u"\\b(?:a.b)\\b"_qs);
    // This pattern can match only the empty string at a word boundary, and empty matches yield no
    // token, so a language without types needs no special case.
    EXPECT_EQ(RegexSyntaxRegistry::commonRules({}, {}, u"#"_qs)[1].pattern, u"\\b(?:)\\b"_qs);
}

TEST(RegexSyntaxRegistryTest, StandardGrammarsOfTheCommonRules)
{
    struct Case {
        QStringList languageIDs;
        int keywordCount;
        int typeCount;
        QString lineComment;
        QString firstKeyword;
        QString lastType;
    };
    // The words themselves are not repeated here. Their number and one end of each list catch most
    // accidental edits, while the C and C++ lists are spelled out in full further down.
    const Case cases[] = {
        {{u"javascript"_qs, u"javascriptreact"_qs, u"typescript"_qs, u"typescriptreact"_qs}, 34, 17, u"//.*$"_qs,
         u"as"_qs, u"window"_qs},
        {{u"swift"_qs}, 35, 10, u"//.*$"_qs, u"actor"_qs, u"View"_qs},
        {{u"python"_qs}, 35, 11, u"#.*$"_qs, u"and"_qs, u"tuple"_qs},
        {{u"c"_qs, u"cpp"_qs}, 34, 12, u"//.*$"_qs, u"auto"_qs, u"true"_qs},
        {{u"csharp"_qs}, 47, 11, u"//.*$"_qs, u"abstract"_qs, u"Task"_qs},
        {{u"shellscript"_qs, u"shell"_qs}, 13, 8, u"#.*$"_qs, u"case"_qs, u"swift"_qs},
    };
    const QList<RegexSyntaxGrammar>& grammars = RegexSyntaxRegistry::defaultGrammars();
    // The positions used below run up to 9, so the test must stop here if the list has another
    // length.
    ASSERT_EQ(grammars.size(), 10);
    // Positions 5 to 8 are JSON, CSS, HTML and Markdown, which have rules of their own and are
    // covered by the next test.
    const int listPosition[] = {0, 1, 2, 3, 4, 9};
    for (int i = 0; i < 6; ++i) {
        const Case& c = cases[i];
        const RegexSyntaxGrammar& grammar = grammars[listPosition[i]];
        SCOPED_TRACE(c.languageIDs.join(u',').toStdString());
        EXPECT_EQ(grammar.languageIDs, c.languageIDs);
        // The languages with "//" comments also have "/* */" comments closed on the line.
        const bool blockComments = c.lineComment == u"//.*$"_qs;
        // C and C++ add long numbers with digit separators.
        const bool digitSeparators = c.languageIDs.contains(u"cpp"_qs);
        // Python has 7 rules, Swift 8 with its block comments, and C and C++ 9 with the digit
        // separators on top. The assertion guards the indexing below.
        ASSERT_EQ(grammar.rules.size(), (blockComments ? 8 : 7) + (digitSeparators ? 1 : 0));
        const QStringList keywords = wordsOf(grammar.rules[0].pattern);
        const QStringList types = wordsOf(grammar.rules[1].pattern);
        EXPECT_EQ(keywords.size(), c.keywordCount);
        EXPECT_EQ(types.size(), c.typeCount);
        EXPECT_EQ(keywords.first(), c.firstKeyword);
        EXPECT_EQ(types.last(), c.lastType);
        // The words read from rules 0 and 1 go back into commonRules, and the result must equal
        // the first seven rules. This proves the other five patterns and their order without
        // writing them out for each language.
        EXPECT_EQ(grammar.rules.mid(0, 7), RegexSyntaxRegistry::commonRules(keywords, types, c.lineComment));
        if (blockComments) {
            EXPECT_EQ(grammar.rules[7], RegexSyntaxRule(u"/\\*.*?\\*/"_qs, K::comment));
        }
    }

    // The C and C++ keywords, exactly.
    EXPECT_EQ(grammars[3].rules[0].pattern,
              u"\\b(?:auto|break|case|class|const|continue|default|delete|do|else|enum|extern|for|if|inline|"
              "namespace|new|private|protected|public|return|sizeof|static|struct|switch|template|typedef|"
              "typename|union|using|virtual|void|volatile|while)\\b"_qs);
    // The literals true, false and nullptr are coloured as types here, as is std; the twelve words
    // match the type count in the table above.
    EXPECT_EQ(grammars[3].rules[1].pattern,
              u"\\b(?:bool|char|double|false|float|int|long|nullptr|short|size_t|std|true)\\b"_qs);
}

TEST(RegexSyntaxRegistryTest, StandardGrammarsWithTheirOwnRules)
{
    const QList<RegexSyntaxGrammar>& grammars = RegexSyntaxRegistry::defaultGrammars();
    // A backslash takes the next character with it, so "a\"b" is one string and its inner quote
    // does not end it. Without a closing quote there is no match.
    const QString doubleQuoted = u"\"(?:\\\\.|[^\"\\\\])*\""_qs;
    const QString singleQuoted = u"'(?:\\\\.|[^'\\\\])*'"_qs;

    // The rules; how each line's strings and comments are read is the drawn-colour table's to show.
    EXPECT_EQ(grammars[5].rules, RegexSyntaxGrammar({u"json"_qs}, {
                                                                {doubleQuoted + u"\\s*:"_qs, K::property},
                                                                {doubleQuoted, K::string},
                                                                {"\\b(?:true|false|null)\\b", K::keyword},
                                                                {"\\b-?\\d+(?:\\.\\d+)?\\b", K::number},
                                                            }).rules);
    // The first rule takes "#" or "." names as selectors. Its look-behinds refuse a name right
    // after ":" or ": ", and its look-ahead refuses one followed by ";" or "}" before any "{". So
    // ".card-x {" is a selector, while "#fff" in "color: #fff;" is left to the number rule. In the
    // element rule, group 1 keeps the leading indentation out of the token.
    EXPECT_EQ(grammars[6].rules,
              RegexSyntaxGrammar({u"css"_qs},
                                 {
                                     {"(?<!:)(?<!:\\s)([#.][A-Za-z_][\\w-]*)(?![^{]*[;}])", K::type},
                                     {"([A-Za-z-]+)(?=\\s*:)", K::property},
                                     {"#[0-9A-Fa-f]{3,8}\\b", K::number},
                                     {"\\b-?\\d+(?:\\.\\d+)?(?:px|rem|em|vh|vw|%|s|ms)?\\b", K::number},
                                     {doubleQuoted + u'|' + singleQuoted, K::string},
                                     {"^\\s*([A-Za-z][\\w-]*)\\b(?=[^{]*\\{)", K::keyword, 0, 1},
                                     {"/\\*.*?\\*/", K::comment},
                                 }).rules);
    // Group 1 leaves "<" or "</" out of the tag token and the leading space out of the attribute
    // token. The doctype rule sets its option so that "<!doctype HTML>" matches too.
    EXPECT_EQ(grammars[7].rules, RegexSyntaxGrammar({u"html"_qs}, {
                                                                {"<!--.*?-->", K::comment},
                                                                {"</?([A-Za-z][\\w:-]*)", K::keyword, 0, 1},
                                                                {"\\s([A-Za-z_:][\\w:.-]*)(?=\\=)", K::property, 0, 1},
                                                                {doubleQuoted + u'|' + singleQuoted, K::string},
                                                                {"<!DOCTYPE\\s+html>", K::comment, 1, 0},
                                                            }).rules);
    // Compared as a whole grammar, so the identifier list is checked along with the rules; the
    // three checks above look at the rules alone.
    EXPECT_EQ(grammars[8], RegexSyntaxGrammar({u"markdown"_qs}, {
                                                                    {"^#{1,6}\\s.*$", K::heading},
                                                                    {"`[^`]+`", K::string},
                                                                    {"\\*\\*[^*]+\\*\\*", K::keyword},
                                                                    {"^\\s*[-*+]\\s", K::number},
                                                                    {"\\[[^\\]]+\\]\\([^)]+\\)", K::link},
                                                                }));
}

TEST(RegexSyntaxRegistryTest, ConstructionAndEquality)
{
    const RegexSyntaxGrammar first({u"a"_qs, u"b"_qs}, {{"x", K::keyword, 0, 1}});
    const RegexSyntaxGrammar second({u"c"_qs}, {{"y", K::string}});
    const RegexSyntaxRegistry registry({first, second});
    EXPECT_EQ(registry, RegexSyntaxRegistry({first, second}));
    // Two grammars give three entries, because each identifier has its own: a and b share the
    // first grammar, c has the second.
    EXPECT_EQ(registry.grammars().size(), 3);
    EXPECT_EQ(registry.grammar(u"b"_qs), first);

    // A copy that differs in one field must break equality, or a change of group or option could
    // pass unnoticed in the comparisons above.
    RegexSyntaxGrammar otherGroup = first;
    otherGroup.rules[0].captureGroup = 0;
    EXPECT_NE(registry, RegexSyntaxRegistry({otherGroup, second}));
    RegexSyntaxGrammar otherOptions = first;
    otherOptions.rules[0].options = RegexSyntaxRule::caseInsensitive;
    EXPECT_NE(otherOptions, first);
    // The order of the identifiers is part of a grammar's value.
    EXPECT_NE(RegexSyntaxGrammar({u"b"_qs, u"a"_qs}, first.rules), first);
    EXPECT_NE(registry, RegexSyntaxRegistry({first}));

    // An identifier listed twice keeps its first grammar.
    const RegexSyntaxGrammar shadowing({u"c"_qs, u"d"_qs}, {{"z", K::comment}});
    // The third grammar loses only the shared identifier c and still answers for d.
    const RegexSyntaxRegistry shared({first, second, shadowing});
    EXPECT_EQ(shared.grammar(u"c"_qs), second);
    EXPECT_EQ(shared.grammar(u"d"_qs), shadowing);
}
