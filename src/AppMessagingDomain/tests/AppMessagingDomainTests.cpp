/*
 * Checks the message metadata and its identifiers, command dispatch results, timestamps and
 * performance lines through their public functions. The JSON tests compare exact text for the
 * written form, then decode text again to check the reading side. Most metadata cases start from
 * one shared sample and change a single field, so a failure points at that field.
 */
#include "AppMessagingDomain/AppCommand.h"
#include "AppMessagingDomain/AppMessage.h"
#include "AppMessagingDomain/PerformanceLog.h"

#include <gtest/gtest.h>

#include <clocale>

using namespace kestrova;

TEST(AppCommandDispatchResultTest, ClampsNegativeMatchedHandlersToZero)
{
    struct Case {
        qint64 given;
        qint64 stored;
    };
    // Covers a value below zero, zero itself and values above it: only -3 changes, to 0.
    for (const Case c : {Case{-3, 0}, Case{0, 0}, Case{1, 1}, Case{42, 42}}) {
        const AppCommandDispatchResult result(c.given, AppCommandHandlingResult::handled);
        EXPECT_EQ(result.matchedHandlers, c.stored) << c.given;
    }
    EXPECT_EQ(AppCommandDispatchResult::unhandledResult(),
              AppCommandDispatchResult(0, AppCommandHandlingResult::unhandled));
}

namespace {

// The fraction .5 is exact in binary, so the sample's timestamp can be compared both as text and
// as a double without a tolerance.
AppMessageMetadata sampleMetadata()
{
    return AppMessageMetadata{AppMessageID{QUuid("{6f9619ff-8b86-d011-b42d-00cf4fc964ff}")},
                              AppMessageSource{QStringLiteral("terminal")}, Timestamp{123456.5}, std::nullopt};
}

} // namespace

TEST(AppMessageMetadataTest, WritesKeysInOrderAndLeavesOutAbsentCorrelation)
{
    AppMessageMetadata metadata = sampleMetadata();
    // Comparing bytes rather than parsed objects fixes the key order and the upper-case UUID, and
    // shows that an absent correlation writes no key, not even a null.
    EXPECT_EQ(metadata.toJson().toJsonText(),
              QByteArray(R"({"id":{"rawValue":"6F9619FF-8B86-D011-B42D-00CF4FC964FF"},)"
                         R"("source":"terminal","timestamp":123456.5})"));

    // Once set, the correlation comes last, wrapped in a rawValue object like the id.
    metadata.correlationID = AppMessageID{QUuid("{00000000-0000-4000-8000-00000000000a}")};
    EXPECT_EQ(metadata.toJson().toJsonText(),
              QByteArray(R"({"id":{"rawValue":"6F9619FF-8B86-D011-B42D-00CF4FC964FF"},)"
                         R"("source":"terminal","timestamp":123456.5,)"
                         R"("correlationID":{"rawValue":"00000000-0000-4000-8000-00000000000A"}})"));
}

TEST(AppMessageMetadataTest, RoundTripsWithAndWithoutCorrelation)
{
    AppMessageMetadata without = sampleMetadata();
    AppMessageMetadata with = sampleMetadata();
    with.correlationID = AppMessageID{QUuid::createUuid()};
    for (const auto& metadata : {without, with}) {
        // Goes all the way through text, so number printing and parsing are tested along with the
        // field mapping.
        const auto decoded = AppMessageMetadata::fromJson(json::parse(metadata.toJson().toJsonText()));
        EXPECT_EQ(decoded, metadata);
    }
    // A null correlation reads as absent.
    const auto decoded = AppMessageMetadata::fromJson(json::parse(
        R"({"id":{"rawValue":"6F9619FF-8B86-D011-B42D-00CF4FC964FF"},"source":"x","timestamp":1,"correlationID":null})"));
    EXPECT_FALSE(decoded.correlationID.has_value());
}

TEST(AppMessageMetadataTest, EqualityLooksAtEveryField)
{
    AppMessageMetadata other = sampleMetadata();
    // Near 123456.5 a double still resolves far smaller steps than 0.001, so the addition really
    // changes the value.
    other.timestamp.secondsSinceReferenceDate += 0.001;
    EXPECT_NE(sampleMetadata(), other);
    other = sampleMetadata();
    // Reuses the sample's own id as the correlation: the two values then differ only in whether a
    // correlation is present.
    other.correlationID = sampleMetadata().id;
    EXPECT_NE(sampleMetadata(), other);
}

TEST(AppMessageMetadataTest, RejectsMalformedForms)
{
    // Each text spoils one field and keeps the others valid. The last two have a number as source
    // and no timestamp.
    const char* bad[] = {
        R"({"source":"x","timestamp":1})",                                      // no id
        R"({"id":{"rawValue":"not-a-uuid"},"source":"x","timestamp":1})",      // bad UUID
        R"({"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","source":"x","timestamp":1})", // id as bare string
        R"({"id":{"rawValue":"6F9619FF-8B86-D011-B42D-00CF4FC964FF"},"source":3,"timestamp":1})",
        R"({"id":{"rawValue":"6F9619FF-8B86-D011-B42D-00CF4FC964FF"},"source":"x"})",
    };
    for (const char* text : bad) {
        EXPECT_THROW(AppMessageMetadata::fromJson(json::parse(text)), JsonDecodingError) << text;
    }
}

TEST(AppMessageIdentifiersTest, IdIsAnObjectWhileSourceIsABareString)
{
    const QUuid uuid = QUuid::createUuid();
    // The UUID is random, so the expected text is built with json::uuidText instead of being
    // written out.
    EXPECT_EQ(AppMessageID{uuid}.toJson().toJsonText(),
              QByteArray("{\"rawValue\":\"") + json::uuidText(uuid).toUtf8() + "\"}");
    EXPECT_EQ(AppMessageSource::unknown().toJson().toJsonText(), QByteArray("\"unknown\""));
    EXPECT_EQ(AppMessageSource::fromJson(QJsonValue(QStringLiteral("palette"))).rawValue, QStringLiteral("palette"));
}

TEST(TimestampTest, ConvertsBetweenReferenceDateAndUnixTime)
{
    EXPECT_DOUBLE_EQ(Timestamp::fromUnixSeconds(978307200.0).secondsSinceReferenceDate, 0.0);
    // QTime(0, 1) is one minute past midnight, hence the 60 seconds expected below.
    const QDateTime date = QDateTime(QDate(2001, 1, 1), QTime(0, 1), Qt::UTC);
    EXPECT_DOUBLE_EQ(Timestamp::fromDateTime(date).secondsSinceReferenceDate, 60.0);
    EXPECT_EQ(Timestamp{60.0}.toDateTime(), date);
}

TEST(PerformanceLogTest, FormatsIndependentlyOfTheProcessLocale)
{
    // A null locale name only queries the current setting. The returned text may be overwritten by
    // the next setlocale call, so it is copied into a string first.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    // A locale with a decimal comma, when the machine has one.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    // If the locale is not installed, setlocale changes nothing and this still checks the format.
    // The double nearest 12.345 lies slightly above it, so two decimals give 12.35.
    EXPECT_EQ(formatPerformanceLine(QStringLiteral("pty.start"), 12.345, QStringLiteral("path=/tmp/a b")),
              QStringLiteral("event=pty.start durationMs=12.35 path=/tmp/a b"));
    EXPECT_EQ(formatPerformanceLine(QStringLiteral("x"), 0.0), QStringLiteral("event=x durationMs=0.00 "));
    // The locale belongs to the whole process, so later tests would inherit it. The EXPECT checks
    // above do not end the test on a mismatch, so this line is still reached.
    std::setlocale(LC_NUMERIC, saved.c_str());
}
