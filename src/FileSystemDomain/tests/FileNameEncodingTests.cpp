#include "FileSystemDomain/FileNameEncoding.h"

#include <gtest/gtest.h>

#include <random>

using namespace kestrova;

TEST(FileNameEncodingTest, ValidatesUtf8)
{
    struct Case {
        QByteArray bytes;
        bool valid;
    };
    const Case cases[] = {
        {"plain ascii, long enough to take the eight-byte path", true},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", true},
        {"\xc0\xaf", false},             // overlong "/"
        {"\xe0\x80\xaf", false},         // overlong, three bytes
        {"\xed\xa0\x80", false},         // a UTF-16 surrogate
        {"\xf4\x90\x80\x80", false},     // past U+10FFFF
        {"abcdefgh\xc3", false},         // cut short at the end
        {"\xff", false},
        {"\x80" "abc", false},          // a lone continuation byte
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fileNameEncoding::isValidUtf8(c.bytes.constData(), size_t(c.bytes.size())), c.valid)
            << c.bytes.toHex().constData();
    }
}

TEST(FileNameEncodingTest, DecodingAndEncodingAreInverse)
{
    // Valid names decode as usual; invalid bytes become escapes that encode back to themselves.
    EXPECT_EQ(fileNameEncoding::decode("caf\xc3\xa9"), QStringLiteral("caf\u00e9"));
    EXPECT_EQ(fileNameEncoding::decode("a\xe9z"), QStringLiteral("a") + QChar(0xDCE9) + QStringLiteral("z"));
    // A real character whose low surrogate lies in the escape range is not taken for an escape.
    const QString supplementary = QString::fromUcs4(U"\U0001F080x");
    EXPECT_EQ(fileNameEncoding::encode(supplementary + QChar(0xDCFF)), supplementary.toUtf8() + "\xff");

    // A byte-order mark is part of a name, at its start or after a stray byte.
    for (const QByteArray& bytes : {QByteArray("\xef\xbb\xbf" "a"), QByteArray("\xc0\xef\xbb\xbf")}) {
        EXPECT_EQ(fileNameEncoding::encode(fileNameEncoding::decode(bytes)), bytes) << bytes.toHex().constData();
    }

    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        QByteArray bytes;
        const int length = int(random() % 12);
        for (int i = 0; i < length; ++i) {
            // Mostly bytes that form or break UTF-8 sequences.
            const unsigned pick = random() % 4;
            bytes.append(char(pick == 0 ? 'a' + random() % 26 : 0x80 + random() % 0x80));
        }
        EXPECT_EQ(fileNameEncoding::encode(fileNameEncoding::decode(bytes)), bytes) << bytes.toHex().constData();
    }
}
