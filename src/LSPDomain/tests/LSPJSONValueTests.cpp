/*
 * Checks how LSPJSONValue compares and how a map of such values becomes Qt JSON. The first test
 * builds pairs of values and settles which differences count: the case held and the order of array
 * elements do, the order in which object keys were given does not. The second passes a nested map
 * through foundationObject and compares the serialized text.
 */
#include "TestSupport/QtPrinters.h"

#include "LSPDomain/LSPJSONValue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <limits>

using namespace kestrova;

TEST(LSPJSONValueTest, EqualityNeedsTheSameCase)
{
    // The case is compared before the quantity: an integer 1 and a number 1.0 stay different.
    EXPECT_NE(LSPJSONValue::integer(1), LSPJSONValue::number(1.0));
    EXPECT_EQ(LSPJSONValue::number(1.5), LSPJSONValue::number(1.5));
    const LSPJSONValue nan = LSPJSONValue::number(std::numeric_limits<double>::quiet_NaN());
    // NaN follows floating-point rules, so a value holding it is unequal even to itself.
    EXPECT_NE(nan, nan);
    EXPECT_EQ(LSPJSONValue::null(), LSPJSONValue());
    EXPECT_NE(LSPJSONValue::null(), LSPJSONValue::boolean(false));
    // A null QString still makes a value of the string case.
    EXPECT_NE(LSPJSONValue::string(QString()), LSPJSONValue::null());

    const LSPJSONValue a = LSPJSONValue::object({{QStringLiteral("x"), LSPJSONValue::integer(1)},
                                                 {QStringLiteral("y"), LSPJSONValue::array({LSPJSONValue::boolean(true)})}});
    const LSPJSONValue b = LSPJSONValue::object({{QStringLiteral("y"), LSPJSONValue::array({LSPJSONValue::boolean(true)})},
                                                 {QStringLiteral("x"), LSPJSONValue::integer(1)}});
    EXPECT_EQ(a, b);
    EXPECT_NE(a, LSPJSONValue::object({{QStringLiteral("x"), LSPJSONValue::integer(1)}}));
    EXPECT_NE(LSPJSONValue::array({LSPJSONValue::integer(1), LSPJSONValue::integer(2)}),
              LSPJSONValue::array({LSPJSONValue::integer(2), LSPJSONValue::integer(1)}));
}

TEST(LSPJSONValueTest, FoundationObjectConvertsEveryCaseRecursively)
{
    // The integer is 2^53 + 1, which a double cannot hold: a detour through one would print
    // 9007199254740992.
    const LSPJSONObject options{
        {QStringLiteral("name"), LSPJSONValue::string(QStringLiteral("clang \"x\""))},
        {QStringLiteral("ratio"), LSPJSONValue::number(0.25)},
        {QStringLiteral("big"), LSPJSONValue::integer(9007199254740993)},
        {QStringLiteral("on"), LSPJSONValue::boolean(true)},
        {QStringLiteral("none"), LSPJSONValue::null()},
        {QStringLiteral("list"), LSPJSONValue::array({LSPJSONValue::integer(1), LSPJSONValue::object({})})},
    };
    const QJsonObject object = foundationObject(options);
    // QJsonObject keeps its keys sorted, so "big" comes first although "name" was listed first.
    EXPECT_EQ(QJsonDocument(object).toJson(QJsonDocument::Compact),
              QByteArray(R"({"big":9007199254740993,"list":[1,{}],"name":"clang \"x\"","none":null,"on":true,"ratio":0.25})"));
    // A missing key would give an undefined value, for which isNull() is false, so this proves the
    // key was kept.
    EXPECT_TRUE(object.value(QLatin1String("none")).isNull());
}
