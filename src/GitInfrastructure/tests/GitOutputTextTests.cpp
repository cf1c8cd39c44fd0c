/*
 * Checks the text helpers in gitoutput with tables of input and expected result: quoting and
 * unquoting of paths, strict reading of decimals, and splitting into lines and fields. Paths are
 * tested in each direction and then as a round trip, which must hold even for names that are not
 * UTF-8. Lines come back as views, so the text they were split from has to outlive them.
 */
#include "TestSupport/QtPrinters.h"

#include "GitInfrastructure/GitOutputText.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kestrova;
using namespace kestrova::gitoutput;

TEST(GitOutputTextTest, UnquotesCQuotedPaths)
{
    struct Case {
        const char* printed;
        QString expected;
    };
    // Octal escapes are bytes, so they must be gathered before decoding: \303\251 is C3 A9, one
    // character, U+00E9. A byte that is not UTF-8 becomes 0xDC00 plus its value, so \377 (FF)
    // gives 0xDCFF. Among the rejected inputs, \400 is 256 and exceeds a byte, 9 is no octal
    // digit, and in "trailing\" the last quote is escaped, so nothing closes the string.
    const Case cases[] = {
        {"plain name.txt", QStringLiteral("plain name.txt")},
        {R"("h\303\251llo.txt")", QStringLiteral("h\u00e9llo.txt")},
        {R"("tab\there\nnl \"q\" back\\slash")", QStringLiteral("tab\there\nnl \"q\" back\\slash")},
        {R"("\a\b\v\f\r")", QStringLiteral("\a\b\v\f\r")},
        {R"("\360\237\230\200")", QString::fromUtf8("\xf0\x9f\x98\x80")}, // four bytes, one emoji
        // Not UTF-8: the byte is kept as its escape, apart from a name that holds U+FFFD itself.
        {R"("bad\377byte")", QStringLiteral("bad") + QChar(0xDCFF) + QStringLiteral("byte")},
        {R"("bad\357\277\275byte")", QStringLiteral("bad\ufffdbyte")},
        {"\"raw \xc3\xa9 utf8\"", QStringLiteral("raw \u00e9 utf8")}, // quotePath=false leaves UTF-8 as is
        // Not one well-formed quoted string: returned as printed.
        {R"("unterminated)", QStringLiteral("\"unterminated")},
        {R"("a" => "b")", QStringLiteral("\"a\" => \"b\"")},
        {R"("trailing\")", QStringLiteral("\"trailing\\\"")},
        {R"("bad\q")", QStringLiteral("\"bad\\q\"")},
        {R"("octal\49")", QStringLiteral("\"octal\\49\"")},
        {R"("\400")", QStringLiteral("\"\\400\"")},
        {R"(")", QStringLiteral("\"")},
        {R"("")", QString()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(unquotePath(QString::fromUtf8(c.printed)), c.expected) << c.printed;
    }
}

TEST(GitOutputTextTest, QuotingRoundTrips)
{
    const QString names[] = {
        QStringLiteral("simple/path.c"), QStringLiteral("with space"), QStringLiteral("quo\"te"),
        QStringLiteral("back\\slash"), QStringLiteral("new\nline"), QStringLiteral("h\u00e9llo"),
        QStringLiteral("del\x7f"), QString::fromUtf8("\xf0\x9f\x98\x80"), QStringLiteral("\u2028sep"),
        QStringLiteral("not utf8 ") + QChar(0xDCFF) + QChar(0xDC80),
    };
    for (const QString& name : names) {
        EXPECT_EQ(unquotePath(quotePath(name)), name) << name.toStdString();
        // The name must survive with either value of the second argument.
        EXPECT_EQ(unquotePath(quotePath(name, false)), name) << name.toStdString();
    }
    // A space alone does not call for quotes.
    EXPECT_EQ(quotePath(u"with space"), QStringLiteral("with space"));
    EXPECT_EQ(quotePath(u"h\u00e9"), QStringLiteral("\"h\\303\\251\""));
    EXPECT_EQ(quotePath(QStringLiteral("a") + QChar(0xDCFF)), QStringLiteral("\"a\\377\""));
}

TEST(GitOutputTextTest, ParseDecimalIsStrictAndNeverOverflows)
{
    struct Case {
        const char* text;
        std::optional<qint64> expected;
    };
    // The lowest value has a magnitude one above the highest, so it cannot be read as a positive
    // number and then negated. One step past the top gives no value instead of wrapping round.
    const Case cases[] = {
        {"0", 0},
        {"42", 42},
        {"+7", 7},
        {"-3", -3},
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"9223372036854775808", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1x", std::nullopt},
        {"0x10", std::nullopt},
        {"\xd9\xa3", std::nullopt}, // an Arabic-Indic digit is not ASCII
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseDecimal(QString::fromUtf8(c.text)), c.expected) << c.text;
    }
    EXPECT_EQ(saturatingIncrement(std::numeric_limits<qint64>::max()), std::numeric_limits<qint64>::max());
}

TEST(GitOutputTextTest, LinesEndAtLineFeedOnly)
{
    const QString text = QStringLiteral("a\r\n\nb\u2028c\u0085d\fe\rf\n");
    const QList<QStringView> lines = splitLines(text);
    // The carriage returns, form feed, U+0085 and U+2028 stay inside their lines. The final line
    // feed closes the third line and does not open a fourth.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], u"a\r");
    EXPECT_EQ(lines[1], u"");
    EXPECT_EQ(lines[2], QStringView(u"b\u2028c\u0085d\fe\rf"));
    EXPECT_TRUE(splitLines(u"").isEmpty());
    EXPECT_EQ(splitLines(u"\n").size(), 1);

    // Runs of spaces are skipped between the early fields, but only one space is taken before the
    // last, so the second space after "N..." stays in the rest.
    const Fields fields = splitFields(u"1  .M N...  x   rest  of line", 4);
    ASSERT_EQ(fields.size(), 4);
    EXPECT_EQ(fields[2], u"N...");
    EXPECT_EQ(fields[3], u" x   rest  of line"); // the rest keeps its spaces
    ASSERT_EQ(splitFields(u"a b", 1).size(), 1);
    EXPECT_EQ(splitFields(u"a b", 1)[0], u"a b");
    EXPECT_EQ(splitFields(u"   ", 3).size(), 0);
}
