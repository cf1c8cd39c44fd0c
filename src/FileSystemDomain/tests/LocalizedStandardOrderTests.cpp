#include "FileSystemDomain/LocalizedStandardOrder.h"

#include <QLocale>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace kestrova;

namespace {

QStringList sorted(QStringList names)
{
    std::sort(names.begin(), names.end(), LocalizedStandardOrder());
    return names;
}

class DefaultLocaleGuard {
public:
    explicit DefaultLocaleGuard(const QLocale& locale) { QLocale::setDefault(locale); }
    ~DefaultLocaleGuard() { QLocale::setDefault(m_saved); }

private:
    QLocale m_saved = QLocale();
};

} // namespace

TEST(LocalizedStandardOrderTest, FileBrowserOrder)
{
    struct Case {
        QStringList input;
        QStringList expected;
    };
    const Case cases[] = {
        {{"b", "a10", "a2", "z"}, {"a2", "a10", "b", "z"}},
        {{"Zeta", "alpha", "Beta"}, {"alpha", "Beta", "Zeta"}},             // case ignored
        {{"file100", "file20", "File3"}, {"File3", "file20", "file100"}},   // digit runs by value
        {{"zebra", "\u00e4pple", "apple", "\u00e9t\u00e9", "ete"}, {"apple", "\u00e4pple", "ete", "\u00e9t\u00e9", "zebra"}},
        // names the collation holds equal are ordered by code units, whatever order they came in
        {{"a", "A"}, {"A", "a"}},
        {{"A", "a"}, {"A", "a"}},
        {{"a2", "a02"}, {"a02", "a2"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sorted(c.input), c.expected) << c.input.join(QLatin1Char(',')).toStdString();
    }
    EXPECT_EQ(localizedStandardCompare(u"same", u"same"), 0);
}

TEST(LocalizedStandardOrderTest, IgnoresTheProcessLocale)
{
    // Swedish sorts "ä" after "z"; the order must not follow the process's locale.
    const QStringList names{"zebra", "\u00e4pple", "apple"};
    const QStringList expected{"apple", "\u00e4pple", "zebra"};
    DefaultLocaleGuard guard(QLocale(QLocale::Swedish, QLocale::Sweden));
    EXPECT_EQ(sorted(names), expected);

    // Another thread builds its own collator and agrees.
    QStringList fromThread;
    std::thread([&] { fromThread = sorted(names); }).join();
    EXPECT_EQ(fromThread, expected);
}

// Sort keys order plain texts as the comparison does: over every printable ASCII character, numbers
// with and without leading zeros, of different lengths, at the start, middle and end, and texts that
// are the start of others. Equal keys leave only the code units to tell the texts apart.
TEST(LocalizedStandardOrderTest, PlainSortKeysOrderAsTheComparison)
{
    QStringList texts{"", "a", "A", "a0", "a00", "a1", "a01", "a10", "a9", "a9b", "a09b", "a9B", "10", "9", "0",
                      "007", "7", "x7y", "x7", "x07", " ", "_a", "-a", ".a", "a.b", "a_b", "a-b", "Name12_3",
                      "Name12_10", "name12_3", "Name1_23", "ab", "aB", "Ab", "a b", "z", "Z", "~", "99999999999999999999",
                      "100000000000000000000"};
    for (char16_t c = 0x20; c <= 0x7E; ++c) {
        texts.append(QString(QChar(c)));
        texts.append(QStringLiteral("a") + QChar(c) + QStringLiteral("1"));
        texts.append(QStringLiteral("1") + QChar(c));
    }
    const auto sign = [](int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); };
    for (const QString& a : std::as_const(texts)) {
        ASSERT_TRUE(isPlainStandardOrderText(a)) << a.toStdString();
        const std::string keyA = plainStandardOrderKey(a);
        for (const QString& b : std::as_const(texts)) {
            const int byKey = sign(keyA.compare(plainStandardOrderKey(b)));
            const int byUnits = sign(a.compare(b, Qt::CaseSensitive));
            EXPECT_EQ(byKey != 0 ? byKey : byUnits, sign(comparePlainStandardOrder(a, b)))
                << a.toStdString() << " vs " << b.toStdString();
        }
    }
}

// Keys appended one after another to one string: each text's key in its place when the text is
// plain, and the string left exactly as it was when a character or a run of digits makes it not plain.
TEST(LocalizedStandardOrderTest, AppendedKeysAreTheKeysOfPlainTextsOnly)
{
    const QString longestNumber(200, QLatin1Char('7'));
    const QString tooLongNumber(201, QLatin1Char('7'));
    const QStringList texts{"",
                            "a",
                            "file10.txt",
                            "007",
                            "x" + longestNumber + "y",
                            "x" + tooLongNumber,
                            tooLongNumber + "y",
                            "a" + longestNumber + "b" + longestNumber,
                            QString::fromUtf8("caf\xC3\xA9"),
                            "tab\there",
                            "delete\x7F",
                            QString::fromUtf8("\xC3\xA9" "a1"),
                            "~} ",
                            "9"};
    std::string keys = "prefix";
    for (const QString& text : texts) {
        const std::string before = keys;
        const bool plain = appendPlainStandardOrderKey(text, keys);
        EXPECT_EQ(plain, isPlainStandardOrderText(text)) << text.toStdString();
        EXPECT_EQ(keys, plain ? before + plainStandardOrderKey(text) : before) << text.toStdString();
    }
}
