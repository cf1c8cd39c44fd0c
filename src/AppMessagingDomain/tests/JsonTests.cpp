/*
 * Checks the JSON layer from both ends: the text that JsonValue writes, and the strictness of the
 * json helpers that read values back. Writer tests compare exact bytes, because key order, escapes
 * and number forms are part of the result. Reader tests pair accepted input with close variants
 * that must throw JsonDecodingError, such as a fraction where an integer is required.
 */
#include "AppMessagingDomain/Json.h"

#include <gtest/gtest.h>

using namespace kestrova;

TEST(JsonValueTest, KeepsInsertionOrderAndEscapesText)
{
    JsonObject object;
    // Inserted before alpha on purpose: a writer that sorted its keys would put alpha first and
    // fail the comparison.
    object.insert(QStringLiteral("zeta"), 1);
    object.insert(QStringLiteral("alpha"), QStringLiteral("quote\" back\\ nl\n ctl\x01 é"));
    object.insert(QStringLiteral("mid"), JsonArray{true, nullptr, 2.5});
    object.insert(QStringLiteral("zeta"), 3); // replaced in place
    EXPECT_EQ(JsonValue(object).toJsonText(),
              QByteArray("{\"zeta\":3,\"alpha\":\"quote\\\" back\\\\ nl\\n ctl\\u0001 \xc3\xa9\",\"mid\":[true,null,2.5]}"));

    // The text is valid JSON that reads back to the same values.
    const QJsonValue parsed = json::parse(JsonValue(object).toJsonText());
    // Compared as Qt values because QJsonObject does not keep insertion order; the order was
    // already checked on the text above.
    EXPECT_EQ(JsonValue::fromQJsonValue(parsed).toQJsonValue(), JsonValue(object).toQJsonValue());
}

TEST(JsonValueTest, WritesNumbersLikeTheStandardEncoder)
{
    struct Case {
        JsonValue value;
        const char* text;
    };
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so it prints correctly only if
    // integers are kept apart from doubles. The whole double 1.0 prints without a decimal point.
    const Case cases[] = {
        {JsonValue(0.1), "0.1"},
        {JsonValue(1.0), "1"},
        {JsonValue(-2.5e-7), "-2.5e-07"},
        {JsonValue(qint64(9007199254740993LL)), "9007199254740993"},
        {JsonValue(123456789.125), "123456789.125"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.toJsonText(), QByteArray(c.text));
    }
}

TEST(JsonDecodeTest, EnumerationWithPayloadNeedsExactlyOneCaseKey)
{
    const QStringList cases{QStringLiteral("split"), QStringLiteral("focus")};
    struct Case {
        const char* text;
        const char* expectedCase; // nullptr: must fail
    };
    // What counts is the number of keys that match a known case: one is accepted, none or two are
    // refused.
    const Case table[] = {
        {R"({"split":{"_0":1}})", "split"},
        {R"({"focus":{},"unrelated":5})", "focus"}, // keys naming no case are ignored
        {R"({})", nullptr},
        {R"({"unrelated":{}})", nullptr},
        {R"({"split":{},"focus":{}})", nullptr},
    };
    for (const auto& c : table) {
        const QJsonValue value = json::parse(c.text);
        if (c.expectedCase) {
            EXPECT_EQ(json::decodeCase(value, cases, u"Command").name, QLatin1String(c.expectedCase)) << c.text;
        } else {
            try {
                json::decodeCase(value, cases, u"Command");
                // Reached only when decodeCase returns without throwing, which is itself the
                // failure.
                ADD_FAILURE() << "accepted " << c.text;
            } catch (const JsonDecodingError& error) {
                // The wording is compared exactly, so changing the message in the decoder breaks
                // this test.
                EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.");
            }
        }
    }
    // An array holds no keys at all and is refused as well.
    EXPECT_THROW(json::decodeCase(json::parse("[1]"), cases, u"Command"), JsonDecodingError);
}

TEST(JsonDecodeTest, OptionalsAndRequiredFields)
{
    const QJsonObject object = json::parse(R"({"a":null,"b":"text","n":3,"f":2.5})").toObject();
    // An explicit null and a missing key both read as an absent optional.
    EXPECT_FALSE(json::optionalString(object, QStringLiteral("a")).has_value());
    EXPECT_FALSE(json::optionalString(object, QStringLiteral("missing")).has_value());
    EXPECT_EQ(json::optionalString(object, QStringLiteral("b")), QStringLiteral("text"));
    EXPECT_EQ(json::requiredInt(object, QStringLiteral("n")), 3);
    // 2.5 is a number but not a whole one, so it is refused rather than rounded. Likewise the
    // number 3 below is not turned into text.
    EXPECT_THROW(json::requiredInt(object, QStringLiteral("f")), JsonDecodingError);
    EXPECT_THROW(json::requiredString(object, QStringLiteral("n")), JsonDecodingError);
    EXPECT_THROW(json::requiredString(object, QStringLiteral("missing")), JsonDecodingError);
    EXPECT_THROW(json::parse("{not json"), JsonDecodingError);
}

TEST(JsonDecodeTest, UuidWrapperIsUpperCaseAndStrict)
{
    const QUuid uuid("{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}");
    EXPECT_EQ(json::encodeUuidWrapper(uuid).toJsonText(), QByteArray(R"({"rawValue":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"})"));
    // Reading accepts lower case although writing produces upper case.
    EXPECT_EQ(json::decodeUuidWrapper(json::parse(R"({"rawValue":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"})"), u"id"), uuid);
    // The refused forms are a UUID in braces, text that is no UUID, a wrong key name and a bare
    // string without the wrapper object.
    for (const char* bad : {R"({"rawValue":"{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}"})", R"({"rawValue":"zz"})",
                            R"({"value":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"})", R"("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d")"}) {
        // Each text is placed in an array and taken out again, so the bare string can be passed in
        // without relying on parse to accept a string at the top level.
        EXPECT_THROW(json::decodeUuidWrapper(json::parse(QByteArray("[") + bad + "]").toArray().at(0), u"id"),
                     JsonDecodingError)
            << bad;
    }
}

namespace {
enum class Mode { light, dark };
// One table serves both directions: encoding looks up the name for a value, decoding the value for
// a name.
constexpr std::pair<Mode, const char*> kModes[] = {{Mode::light, "light"}, {Mode::dark, "dark"}};
} // namespace

TEST(JsonDecodeTest, RawValueEnumerations)
{
    EXPECT_EQ(json::encodeRawValue(Mode::dark, kModes), QStringLiteral("dark"));
    EXPECT_EQ(json::decodeRawValue(QJsonValue(QStringLiteral("light")), kModes, u"Mode"), Mode::light);
    // Names are matched with their case, so a capital letter is enough to be refused.
    EXPECT_THROW(json::decodeRawValue(QJsonValue(QStringLiteral("Light")), kModes, u"Mode"), JsonDecodingError);
}

TEST(JsonDecodeTest, SixtyFourBitIntegersKeepEveryDigit)
{
    // The first four values are representable as qint64, with 3.0 counting as whole. The rest are
    // not: 9223372036854775808 is one above the maximum, 1e19 is larger still, and 2.5 has a
    // fraction.
    const QJsonArray values =
        json::parse("[9223372036854775807,-9223372036854775808,9007199254740993,3.0,9223372036854775808,1e19,2.5]")
            .toArray();
    // As doubles, this maximum and the refused value one above it would both be 2^63, so the
    // reader can tell them apart only by keeping the integer digits.
    EXPECT_EQ(json::toInt64(values.at(0), u"n"), std::numeric_limits<qint64>::max());
    EXPECT_EQ(json::toInt64(values.at(1), u"n"), std::numeric_limits<qint64>::min());
    EXPECT_EQ(json::toInt64(values.at(2), u"n"), 9007199254740993LL);
    EXPECT_EQ(json::toInt64(values.at(3), u"n"), 3);
    for (int i = 4; i < values.size(); ++i) {
        EXPECT_THROW(json::toInt64(values.at(i), u"n"), JsonDecodingError) << i;
    }
    // What the writer writes, the reader reads back.
    const qint64 extreme = std::numeric_limits<qint64>::min();
    // The minimum is the hardest value to carry: its magnitude, 2^63, does not fit in a qint64, so
    // reading the digits first and negating afterwards would overflow.
    EXPECT_EQ(json::toInt64(json::parse("[" + JsonValue(extreme).toJsonText() + "]").toArray().at(0), u"n"), extreme);
}
