/*
 * Pins down how the JsonFun helpers treat input of the wrong type, which is to give an empty value
 * instead of failing. The tests go from single typed reads through parsing and writing text to
 * lists, and end with a record class that fills itself by way of the virtual FromJsonObject and
 * ToJsonObject. Callers get no signal for a wrong type, so a missing key and a mistyped one look
 * alike.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <gtest/gtest.h>

#include "JsonFun.h"

using dq::JsonFun;

namespace {

// Text that does not parse, or is no object, gives an empty object, so a slip in a test's literal
// looks like missing keys.
QJsonObject parse(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

struct IntCase
{
    const char *json;
    int expected;
};

class JsonGetIntTest : public ::testing::TestWithParam<IntCase>
{
};

// 2.9 gives 2 and -2.9 gives -2. Strings, booleans, null and missing keys give 0, and so does
// 1e12, which does not fit an int and is not clamped to its limits.
TEST_P(JsonGetIntTest, ReadsOnlyNumbersTruncatedTowardZero)
{
    EXPECT_EQ(JsonFun::GetInt(parse(GetParam().json), QStringLiteral("code")), GetParam().expected) << GetParam().json;
}

INSTANTIATE_TEST_SUITE_P(Values, JsonGetIntTest,
                         ::testing::Values(IntCase{R"({"code":2})", 2}, IntCase{R"({"code":2.9})", 2},
                                           IntCase{R"({"code":-2.9})", -2}, IntCase{R"({"code":"2"})", 0},
                                           IntCase{R"({"code":true})", 0}, IntCase{R"({"code":null})", 0},
                                           IntCase{R"({"other":5})", 0}, IntCase{R"({"code":1e12})", 0},
                                           IntCase{R"({"code":-1e12})", 0}));

TEST(JsonFunTest, TypedReadsGiveTheEmptyValueOfTheWrongType)
{
    const QJsonObject o = parse(R"({"s":"text","n":1.5,"b":true,"o":{"k":1},"a":[1,2],"data":{"x":1}})");
    EXPECT_EQ(JsonFun::GetString(o, "s"), "text");
    // A number is not turned into text: 1.5 reads as an empty string.
    EXPECT_EQ(JsonFun::GetString(o, "n"), "");
    EXPECT_EQ(JsonFun::GetString(o, "data"), "");
    EXPECT_DOUBLE_EQ(JsonFun::GetDouble(o, "n"), 1.5);
    EXPECT_DOUBLE_EQ(JsonFun::GetDouble(o, "s"), 0.0);
    EXPECT_TRUE(JsonFun::GetBool(o, "b"));
    EXPECT_FALSE(JsonFun::GetBool(o, "n"));
    EXPECT_EQ(JsonFun::GetObject(o, "o").value("k").toInt(), 1);
    EXPECT_TRUE(JsonFun::GetObject(o, "a").isEmpty());
    EXPECT_EQ(JsonFun::GetArray(o, "a").size(), 2);
    EXPECT_TRUE(JsonFun::GetArray(o, "o").isEmpty());
}

TEST(JsonFunTest, StringToObjectAcceptsOnlyAnObject)
{
    // The error object is optional, as the calls without it show. "[1,2]" is valid JSON and is
    // still refused, because the top level must be an object.
    QJsonParseError error;
    EXPECT_EQ(JsonFun::StringToObject(R"({"code":0,"data":"x"})", true, &error).value("data").toString(), "x");
    EXPECT_EQ(error.error, QJsonParseError::NoError);
    EXPECT_TRUE(JsonFun::StringToObject("[1,2]", true).isEmpty());
    EXPECT_TRUE(JsonFun::StringToObject("", true).isEmpty());
    EXPECT_TRUE(JsonFun::StringToObject("<html>", true, &error).isEmpty());
    EXPECT_NE(error.error, QJsonParseError::NoError);
    EXPECT_EQ(JsonFun::StringToObject(QString::fromUtf8(R"({"name":"照片"})"), true).value("name").toString(),
              QString::fromUtf8("照片"));
}

TEST(JsonFunTest, AnEmptyObjectWritesAsNothing)
{
    // An empty object gives no text at all, not "{}", whether compact or indented.
    EXPECT_TRUE(JsonFun::ObjectToString(QJsonObject(), false).isEmpty());
    EXPECT_TRUE(JsonFun::ObjectToBytes(QJsonObject(), true).isEmpty());
    EXPECT_EQ(JsonFun::ObjectToString(QJsonObject{{"a", 1}}, false), R"({"a":1})");
    EXPECT_TRUE(JsonFun::ObjectToString(QJsonObject{{"a", 1}}, true).contains('\n'));
}

TEST(JsonFunTest, ArraysConvertElementByElement)
{
    // Of these five elements three are objects, one of them empty. Two come out, as the empty
    // object is dropped along with the number and the string.
    const QJsonArray mixed{QJsonObject{{"a", 1}}, 3, QJsonObject(), "x", QJsonObject{{"b", 2}}};
    const QList<QJsonObject> objects = JsonFun::ArrayToObjects(mixed);
    ASSERT_EQ(objects.size(), 2);
    EXPECT_EQ(objects.at(1).value("b").toInt(), 2);
    EXPECT_EQ(JsonFun::ArrayToObjects(QJsonObject{{"list", mixed}}, "list").size(), 2);
    // Lists of numbers and strings keep their length, unlike the object lists above: an element of
    // the wrong type leaves 0 or an empty string in its place, so positions still match the
    // source.
    EXPECT_EQ(JsonFun::ArrayToIntList(QJsonArray{1, "2", 3.7}), (QList<int>{1, 0, 3}));
    EXPECT_EQ(JsonFun::ArrayToStringList(QJsonArray{"a", 1, "c"}), (QStringList{"a", "", "c"}));
    EXPECT_EQ(JsonFun::ArrayToIntList(JsonFun::IntListToArray({4, -5})), (QList<int>{4, -5}));
    EXPECT_EQ(JsonFun::ArrayToStringList(JsonFun::StringListToArray({"x", "y"})), (QStringList{"x", "y"}));
}

// A record that reads itself from JSON text.
class Named : public JsonFun
{
public:
    // A starting value that differs from the empty string GetString gives for a missing name, so
    // the test can tell "not read" from "read and empty".
    QString name = QStringLiteral("unset");
    void FromJsonObject(const QJsonObject &json) override { name = GetString(json, "name"); }
    QJsonObject ToJsonObject() override { return QJsonObject{{"name", name}}; }
};

TEST(JsonFunTest, FromJsonStringIgnoresTextThatIsNoObject)
{
    Named named;
    named.FromJsonString("");
    named.FromJsonString("[\"name\"]");
    EXPECT_EQ(named.name, "unset");
    named.FromJsonString(R"({"name":"a"})");
    EXPECT_EQ(named.name, "a");
    EXPECT_EQ(named.ToJsonString(false), R"({"name":"a"})");
}

} // namespace
