/*
 * Checks how snippet text with markers such as "$1", "${2:default}" and "${1|a,b|}" becomes plain
 * text plus a list of tab stops. Tables pair each snippet with its expected text and stops, and
 * the first table also with the initial selection. Offsets and lengths refer to the expanded text,
 * not to the snippet, and count UTF-16 units. A last test feeds in random and very large snippets,
 * for which only general rules are checked.
 */
#include "EditorEngine/SnippetExpansion.h"

#include <gtest/gtest.h>

#include <random>

using namespace kestrova;

namespace {

using Stops = QList<SnippetTabStop>;

// A length of 0 stands for a stop without default text, which marks a place and selects nothing.
SnippetTabStop stop(int number, qsizetype offset, qsizetype length = 0)
{
    return SnippetTabStop{number, offset, length};
}

} // namespace

TEST(SnippetExpansionTest, ResolvesMarkersAndRecordsTheirStops)
{
    struct Case {
        const char* name;
        QString snippet;
        QString text;
        Stops stops;
        // The selection to start with: the stop with the lowest number above 0, and its earliest
        // place when the number repeats. Stop 0 serves only when there is no other, and without
        // any stop it is an empty one at the end of the text.
        SnippetTabStop first;
    };
    // In the first case the text before stop 1 is "foo(", so it starts at 4 and covers the 5
    // characters of "int a". The ", " between puts stop 2 at 4 + 5 + 2 = 11, and stop 0 lands at
    // the end, 17. Nested stops are listed outer first, in the order in which they open, although
    // the inner one closes earlier.
    const Case cases[] = {
        {"function call", u"foo(${1:int a}, ${2:int b})$0"_qs, u"foo(int a, int b)"_qs,
         {stop(1, 4, 5), stop(2, 11, 5), stop(0, 17)}, stop(1, 4, 5)},
        {"bare and braced stops", u"if ($1) {\n\t${2}\n}$0"_qs, u"if () {\n\t\n}"_qs,
         {stop(1, 4), stop(2, 9), stop(0, 11)}, stop(1, 4)},
        {"lowest number first, wherever it stands", u"${2:b} ${1:a} ${1:a}"_qs, u"b a a"_qs,
         {stop(2, 0, 1), stop(1, 2, 1), stop(1, 4, 1)}, stop(1, 2, 1)},
        {"only the final stop", u"return $0;"_qs, u"return ;"_qs, {stop(0, 7)}, stop(0, 7)},
        {"no stops: the end", u"plain text"_qs, u"plain text"_qs, {}, stop(0, 10)},
        {"nested placeholders", u"${1:foo(${2:bar})}x"_qs, u"foo(bar)x"_qs, {stop(1, 0, 8), stop(2, 4, 3)},
         stop(1, 0, 8)},
        {"doubly nested", u"${1:a${2:b${3:c}}}"_qs, u"abc"_qs, {stop(1, 0, 3), stop(2, 1, 2), stop(3, 2, 1)},
         stop(1, 0, 3)},
        {"choice: its first option", u"${1|one,two,three|}!"_qs, u"one!"_qs, {stop(1, 0, 3)}, stop(1, 0, 3)},
        {"choice with escapes", u"${1|a\\,b,c\\|d|}"_qs, u"a,b"_qs, {stop(1, 0, 3)}, stop(1, 0, 3)},
        {"escapes", u"\\$1 \\} \\\\ \\n"_qs, u"$1 } \\ \\n"_qs, {}, stop(0, 9)},
        {"escaped brace inside a default", u"${1:a\\}b}"_qs, u"a}b"_qs, {stop(1, 0, 3)}, stop(1, 0, 3)},
        {"multi-digit numbers", u"${12:x}$3"_qs, u"x"_qs, {stop(12, 0, 1), stop(3, 1)}, stop(3, 1)},
        {"stop transform read, not applied", u"${1:name} ${1/(.*)/${1:/upcase}/g}"_qs, u"name "_qs,
         {stop(1, 0, 4), stop(1, 5)}, stop(1, 0, 4)},
        // What reads as no marker stays as written.
        {"lone dollar and trailing dollar", u"a $ b $"_qs, u"a $ b $"_qs, {}, stop(0, 7)},
        {"dollar before punctuation", u"$( ${ ${} ${:x} ${-1}"_qs, u"$( ${ ${} ${:x} ${-1}"_qs, {}, stop(0, 21)},
        {"unclosed placeholder", u"f(${1:a"_qs, u"f(${1:a"_qs, {}, stop(0, 7)},
        {"unclosed around a closed one", u"${1:x ${2:y}"_qs, u"${1:x y"_qs, {stop(2, 6, 1)}, stop(2, 6, 1)},
        {"stray closing brace", u"a}b${1:c}}"_qs, u"a}bc}"_qs, {stop(1, 3, 1)}, stop(1, 3, 1)},
        {"unfinished choice", u"${1|a,b"_qs, u"${1|a,b"_qs, {}, stop(0, 7)},
        {"choice bar not followed by a brace", u"${1|a|b}"_qs, u"${1|a|b}"_qs, {}, stop(0, 8)},
        {"non-ASCII digits are no number", u"$\u0661 ${\u0661:a}"_qs, u"$\u0661 ${\u0661:a}"_qs, {}, stop(0, 9)},
        {"surrogate pairs kept", u"\U0001F600${1:\U0001F600}"_qs, u"\U0001F600\U0001F600"_qs, {stop(1, 2, 2)},
         stop(1, 2, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ExpandedSnippet expanded = SnippetExpansion::expand(c.snippet);
        EXPECT_EQ(expanded.text, c.text);
        EXPECT_EQ(expanded.tabStops, c.stops);
        EXPECT_EQ(expanded.initialSelection(), c.first);
    }
}

TEST(SnippetExpansionTest, VariablesTakeTheirValueElseTheirDefaultElseNothing)
{
    // EMPTY is in the map and so counts as known: "${EMPTY:default}" must not fall back to its
    // default, while UNKNOWN, which is not in the map, must.
    const SnippetVariables variables{{u"TM_FILENAME"_qs, u"main.cpp"_qs}, {u"EMPTY"_qs, QString()}};
    struct Case {
        QString snippet;
        QString text;
        Stops stops;
    };
    const Case cases[] = {
        {u"// $TM_FILENAME"_qs, u"// main.cpp"_qs, {}},
        {u"${TM_FILENAME}!"_qs, u"main.cpp!"_qs, {}},
        {u"$UNKNOWN|${UNKNOWN}|"_qs, u"||"_qs, {}},
        // A known value replaces the default along with the stops inside it.
        {u"${TM_FILENAME:${1:x}}$2"_qs, u"main.cpp"_qs, {stop(2, 8)}},
        {u"${EMPTY:default}"_qs, QString(), {}},
        {u"${UNKNOWN:${1:fallback}}"_qs, u"fallback"_qs, {stop(1, 0, 8)}},
        {u"${TM_FILENAME/(.*)\\..*/$1/}"_qs, u"main.cpp"_qs, {}},
        {u"$TM_FILENAME_BASE"_qs, QString(), {}}, // the whole name, not a prefix of it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.snippet.toStdString());
        const ExpandedSnippet expanded = SnippetExpansion::expand(c.snippet, variables);
        EXPECT_EQ(expanded.text, c.text);
        EXPECT_EQ(expanded.tabStops, c.stops);
    }
}

// Every recorded stop lies inside the text, in text order, whatever the input; unclosed openers and
// long runs, the inputs on which a reader that retries from every "$" turns quadratic, stay fast.
TEST(SnippetExpansionTest, ArbitraryAndLargeInputs)
{
    // Mostly the characters that have a meaning in snippets, so that random joins often produce
    // broken, nested and escaped markers.
    static const QString pieces[] = {u"$"_qs, u"{"_qs, u"}"_qs, u":"_qs, u"1"_qs, u"23"_qs, u"x"_qs, u"|"_qs,
                                     u","_qs, u"/"_qs, u"\\"_qs, u"A"_qs, u"\n"_qs};
    // The seed is fixed, so a run repeats the same 4000 snippets and a failure can be reproduced
    // from its message.
    std::mt19937 random(20261212);
    for (int round = 0; round < 4000; ++round) {
        QString snippet;
        const int count = int(random() % 20);
        for (int i = 0; i < count; ++i) {
            snippet += pieces[random() % std::size(pieces)];
        }
        const ExpandedSnippet expanded = SnippetExpansion::expand(snippet);
        // Starting at 0 also rules out a negative first offset. Equal offsets are allowed, since
        // in "${1:${2:x}}" both stops start at 0.
        qsizetype previous = 0;
        for (const SnippetTabStop& s : expanded.tabStops) {
            ASSERT_GE(s.offset, previous) << snippet.toStdString();
            ASSERT_LE(s.offset + s.length, expanded.text.size()) << snippet.toStdString();
            previous = s.offset;
        }
    }

    // None of the 100000 openers is closed, so the whole input has to come back as written.
    const QString unclosed = u"${1:"_qs.repeated(100000);
    EXPECT_EQ(SnippetExpansion::expand(unclosed).text, unclosed);
    const QString choices = u"${1|"_qs.repeated(100000);
    EXPECT_EQ(SnippetExpansion::expand(choices).text, choices);
    // Each piece opens a transform with another opener inside its replacement, and a single brace
    // follows at the end. Only the length is compared: 50000 times 8 characters plus 1.
    const QString transforms = u"${A/b/${"_qs.repeated(50000) + u"}"_qs;
    EXPECT_EQ(SnippetExpansion::expand(transforms).text.size(), transforms.size());
    // Properly closed this time: 50000 levels of empty defaults give no text but one stop per
    // level. A reader that calls itself for each level would need as many nested calls.
    const QString deep = u"${1:"_qs.repeated(50000) + u"}"_qs.repeated(50000);
    const ExpandedSnippet nested = SnippetExpansion::expand(deep);
    EXPECT_TRUE(nested.text.isEmpty());
    EXPECT_EQ(nested.tabStops.size(), 50000);
    // A number far too long for an int must still be read as one marker; which number it gets is
    // left open.
    EXPECT_EQ(SnippetExpansion::expand(u"$"_qs + u"7"_qs.repeated(200000)).tabStops.size(), 1);
}
