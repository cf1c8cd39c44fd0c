/*
 * Checks the framing of messages by a Content-Length header: writing it, reading the length out of
 * a header block, and cutting a body out of a buffer. Fixed tables pin down the accepted spellings
 * and limits, and a randomized loop then holds decode() against contentLength() on buffers glued
 * together from header fragments.
 */
#include "TestSupport/QtPrinters.h"

#include "LSPInfrastructure/LSPMessageFramer.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>

using namespace kestrova;

TEST(LSPMessageFramerTest, EncodeAnnouncesTheByteCount)
{
    EXPECT_EQ(LSPMessageFramer::encode("{}"), QByteArray("Content-Length: 2\r\n\r\n{}"));
    EXPECT_EQ(LSPMessageFramer::encode(QByteArray()), QByteArray("Content-Length: 0\r\n\r\n"));
    // One character of three UTF-8 bytes.
    EXPECT_EQ(LSPMessageFramer::encode("\xe2\x82\xac"), QByteArray("Content-Length: 3\r\n\r\n\xe2\x82\xac"));
    // The explicit size of 6 is needed because the bytes begin with a zero, where a plain C string
    // would end. The body also holds a blank line of its own, which must not be mistaken for the
    // end of the header.
    const QByteArray binary("\0\r\n\r\n\xff", 6);
    EXPECT_EQ(LSPMessageFramer::decode(LSPMessageFramer::encode(binary)), binary);
}

TEST(LSPMessageFramerTest, HeaderLengthTable)
{
    struct Case {
        const char* header;
        std::optional<qint64> length;
    };
    // The name matches in any case, and blanks and tabs around the number are dropped. The number
    // must be a whole, non-negative value that fits qint64: 9223372036854775807 passes, one more
    // gives nothing. Of two length lines the first counts, even when it is unreadable and the
    // second is fine.
    const Case cases[] = {
        {"Content-Length: 12\r\n\r\n", 12},
        {"content-LENGTH:12\r\n\r\n", 12},
        {"Content-Length: \t 7 \t\r\n\r\n", 7},
        {"Content-Length: +5\r\n\r\n", 5},
        {"Content-Length: 0\r\n\r\n", 0},
        {"Content-Type: application/vscode-jsonrpc; charset=utf-8\r\nContent-Length: 4\r\n\r\n", 4},
        {"Content-Length: 4\r\nContent-Type: x\r\n\r\n", 4},
        {"Content-Length: 4\r\nContent-Length: 9\r\n\r\n", 4},
        {"Content-Length: x\r\nContent-Length: 9\r\n\r\n", std::nullopt}, // the first decides
        {"Content-Length : 4\r\n\r\n", std::nullopt}, // a blank before the colon: not a length line
        {"Content-Length:\r\n\r\n", std::nullopt},
        {"Content-Length:   \r\n\r\n", std::nullopt},
        {"Content-Length: abc\r\n\r\n", std::nullopt},
        {"Content-Length: 12abc\r\n\r\n", std::nullopt},
        {"Content-Length: -1\r\n\r\n", std::nullopt},
        {"Content-Length: -9223372036854775808\r\n\r\n", std::nullopt},
        {"Content-Length: 9223372036854775807\r\n\r\n", 9223372036854775807},
        {"Content-Length: 9223372036854775808\r\n\r\n", std::nullopt},
        {"Content-Type: x\r\n\r\n", std::nullopt},
        {"Content-Length: 4\xff\r\n\r\n", std::nullopt}, // not UTF-8
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LSPMessageFramer::contentLength(QByteArrayView(c.header)), c.length) << c.header;
    }
}

TEST(LSPMessageFramerTest, DecodeNeedsTheWholeBodyAndTakesNoMore)
{
    // Only three of the five announced bytes have arrived, so there is no body yet.
    EXPECT_EQ(LSPMessageFramer::decode("Content-Length: 5\r\n\r\nabc"), std::nullopt);
    EXPECT_EQ(LSPMessageFramer::decode("Content-Length: 5\r\n\r\nabcdeContent-Length: 1"), QByteArray("abcde"));
    EXPECT_EQ(LSPMessageFramer::decode("Content-Length: 5\r\n"), std::nullopt);
    // An empty body is still a body: the result holds an empty array and is not nullopt.
    EXPECT_EQ(LSPMessageFramer::decode("Content-Length: 0\r\n\r\n"), QByteArray());
    EXPECT_EQ(LSPMessageFramer::decode("Content-Length: -3\r\n\r\nabc"), std::nullopt);
    // This length fits qint64, so it is the missing bytes that give nothing here, and the
    // comparison with the buffer size has to cope with so large a number.
    EXPECT_EQ(LSPMessageFramer::decode("Content-Length: 99999999999999999\r\n\r\nabc"), std::nullopt);
}

TEST(LSPMessageFramerTest, RandomBytesNeverMisframe)
{
    // The fixed seed makes every run build the same buffers, so a failure can be repeated.
    std::mt19937 random(61);
    const QByteArray pieces[] = {"Content-Length", "content-length", ":", " ", "\t", "+", "-", "0", "7", "99999999999999999999",
                                 "\r\n", "\r\n\r\n", "\xff", "\xc3", "x", "{}"};
    for (int round = 0; round < 5000; ++round) {
        QByteArray buffer;
        // Between 1 and 12 pieces are joined, enough for a complete header with a body now and
        // then.
        const int count = 1 + static_cast<int>(random() % 12);
        for (int i = 0; i < count; ++i) {
            buffer += pieces[random() % std::size(pieces)];
        }
        const std::optional<QByteArray> body = LSPMessageFramer::decode(buffer);
        if (body) {
            // A body is only ever the announced number of bytes right after the header.
            const qsizetype headerEnd = buffer.indexOf("\r\n\r\n") + 4;
            const auto length = LSPMessageFramer::contentLength(QByteArrayView(buffer).first(headerEnd));
            // Must stop the test here, because the next check dereferences the length.
            ASSERT_TRUE(length.has_value()) << buffer.toStdString();
            EXPECT_EQ(body->size(), *length);
            EXPECT_EQ(*body, buffer.mid(headerEnd, body->size()));
        }
    }
}
