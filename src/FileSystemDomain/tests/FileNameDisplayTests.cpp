/*
 * Puts a table of file names through visibleText and compares each with the text a user should
 * see. Control characters, line separators, direction controls and bytes that are not UTF-8 must
 * come out as backslash escapes, while the accented and Hebrew letters stay as they are. The shown
 * texts are also gathered in a set, to prove that different names stay different on screen.
 */
#include "FileSystemDomain/FileNameDisplay.h"
#include "FileSystemDomain/FileNameEncoding.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace kestrova;

TEST(FileNameDisplayTest, NamesThatLookAlikeAreShownApart)
{
    struct Case {
        QString name;
        QString shown;
    };
    const Case cases[] = {
        {QStringLiteral("plain name.txt"), QStringLiteral("plain name.txt")},
        {QStringLiteral("caf\u00e9 \u05e9\u05dc\u05d5\u05dd.txt"), QStringLiteral("caf\u00e9 \u05e9\u05dc\u05d5\u05dd.txt")},
        {QStringLiteral("two\nlines"), QStringLiteral("two\\nlines")},
        {QStringLiteral("two lines"), QStringLiteral("two lines")},
        {QStringLiteral("cr\r tab\t"), QStringLiteral("cr\\r tab\\t")},
        {QStringLiteral("\x1b[31mred"), QStringLiteral("\\x1B[31mred")},
        {QStringLiteral("del\x7f nul") + QChar(0), QStringLiteral("del\\x7F nul\\x00")},
        {QStringLiteral("next\u0085line\u2028sep"), QStringLiteral("next\\u0085line\\u2028sep")},
        // Reads "exe.txt" when drawn with the override.
        {QStringLiteral("\u202etxt.exe"), QStringLiteral("\\u202Etxt.exe")},
        {QStringLiteral("a\u2066b\u2069\u200fc"), QStringLiteral("a\\u2066b\\u2069\\u200Fc")},
        {fileNameEncoding::decode("notes\xff.txt"), QStringLiteral("notes\\xFF.txt")},
        {fileNameEncoding::decode("notes\xef\xbf\xbd.txt"), QStringLiteral("notes\ufffd.txt")},
        // A character past U+FFFF keeps its pair, even when its low half is in the escape range.
        {QString::fromUcs4(U"\U0001F0FF x"), QString::fromUcs4(U"\U0001F0FF x")},
    };
    QSet<QString> shown;
    for (const Case& c : cases) {
        EXPECT_EQ(fileNameDisplay::visibleText(c.name), c.shown) << c.name.toStdString();
        shown.insert(fileNameDisplay::visibleText(c.name));
    }
    // The set drops duplicates, so the sizes agree only if no two rows are shown alike. A new row
    // needs a shown text of its own.
    EXPECT_EQ(shown.size(), qsizetype(std::size(cases)));
}
