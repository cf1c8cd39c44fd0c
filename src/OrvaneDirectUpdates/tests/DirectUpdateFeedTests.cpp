/*
 * Checks feed parsing, the choice of the newest item and the refusal of malformed signature input,
 * using in-memory data and no network. A bad item is skipped while its neighbours survive, but a
 * feed of the wrong shape or size throws as a whole.
 */
#include "OrvaneDirectUpdates/DirectUpdateFeed.h"
#include "OrvaneDirectUpdates/DirectUpdateSignature.h"

#include <gtest/gtest.h>

using namespace kestrova;

TEST(DirectUpdateFeed, ReadsItemsSkipsBadOnesAndPicksTheNewest)
{
    const QUrl feedURL(QStringLiteral("https://updates.example/kestrova/feed.json"));
    // Three of the seven entries survive. The others fail for an unreadable version, a missing URL
    // without informationOnly, a signature that is not Base64, and not being an object.
    const QByteArray data = R"({"items": [
        {"version": "1.2.0", "url": "kestrova-1.2.0", "length": 10, "signature": "AAEC"},
        {"version": "1.10.0", "displayVersion": "1.10", "url": "https://cdn.example/k-1.10"},
        {"version": "not a version", "url": "x"},
        {"version": "2.0.0"},
        {"version": "3.0.0", "url": "y", "signature": "***"},
        {"version": "1.9.0", "informationOnly": true},
        "not an object"
    ]})";
    const QList<DirectUpdateItem> items = DirectUpdateFeed::parse(data, feedURL);
    ASSERT_EQ(items.size(), 3);
    // A relative URL replaces the last segment of the feed's own address.
    EXPECT_EQ(items[0].downloadURL, QUrl("https://updates.example/kestrova/kestrova-1.2.0"));
    EXPECT_EQ(items[0].displayVersion, "1.2.0");
    // The explicit length is needed because the first byte is zero.
    EXPECT_EQ(items[0].signature, QByteArray("\x00\x01\x02", 3));
    EXPECT_EQ(items[1].displayVersion, "1.10");
    EXPECT_TRUE(items[2].isInformationOnly);

    // Versions compare by number: 1.10 beats 1.9, which a text comparison would rank higher.
    EXPECT_EQ(DirectUpdateFeed::bestItem(items, QVersionNumber(1, 0))->displayVersion, "1.10");
    EXPECT_EQ(DirectUpdateFeed::bestItem(items, QVersionNumber(1, 10)), std::nullopt);
    // QVersionNumber ranks 1.10 below 1.10.0, so trailing zeros must not count, or the installed
    // version would be offered again.
    EXPECT_EQ(DirectUpdateFeed::bestItem(items, QVersionNumber(1, 10, 0)), std::nullopt);
}

TEST(DirectUpdateFeed, AFeedThatIsNotAnItemListFails)
{
    for (const char* text : {"", "[]", "{\"items\": 3}", "{\"items\": [", "<rss/>"}) {
        EXPECT_THROW(DirectUpdateFeed::parse(QByteArray(text), QUrl("https://x/")), DirectUpdateFeedError) << text;
    }
    EXPECT_THROW(DirectUpdateFeed::parse(QByteArray(DirectUpdateFeed::maximumFeedBytes + 1, ' '), QUrl("https://x/")),
                 DirectUpdateFeedError);
}

TEST(DirectUpdateSignature, MalformedKeysAndSignaturesNeverVerify)
{
    const QByteArray key(32, 'k');
    const QByteArray signature(64, 's');
    // Here the sizes are right and only the content fails to match; the cases below have a wrong
    // size.
    EXPECT_FALSE(DirectUpdateSignature::verify("data", signature, key));
    EXPECT_FALSE(DirectUpdateSignature::verify("data", QByteArray(), key));
    EXPECT_FALSE(DirectUpdateSignature::verify("data", signature, QByteArray()));
    EXPECT_FALSE(DirectUpdateSignature::verify("data", signature.left(63), key));
}
