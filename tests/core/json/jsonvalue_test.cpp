/*
 * Tests JsonValue parsing, its forgiving readers, and how it builds and shares values. A failed
 * parse, null, or the wrong kind reads as empty values, not errors. Tables pin how strings and
 * numbers convert to text, 32- and 64-bit integers, and bool. Further tests show that objects keep
 * insertion order, copies share one underlying value while a move empties its source, and members
 * stay valid after their container is gone.
 */
#include "core/json/jsonvalue.h"

#include <gtest/gtest.h>

namespace {

TEST(JsonValue, ParseFailuresGiveNoneAndReadersGiveEmptyValues) {
    // Empty text, unclosed containers and bare words all fail to parse.
    for (const char* text : {"", "{", "[1,", "nonsense"}) {
        const JsonValue v = JsonValue::parse(text);
        EXPECT_TRUE(v.isNone()) << text;
        EXPECT_EQ(v.toString(), "");
        EXPECT_EQ(v.toInt(), 0);
        EXPECT_EQ(v.toInt64(), 0);
        EXPECT_FALSE(v.toBool());
        EXPECT_EQ(v.length(), 0);
        EXPECT_EQ(v.toJsonString(), "");
        EXPECT_TRUE(v.get("x").isNone());
        EXPECT_TRUE(v.at(0).isNone());
    }
    // A bare scalar at top level parses too, and toString gives its digits.
    const JsonValue five = JsonValue::parse("5");
    EXPECT_EQ(five.toInt(), 5);
    EXPECT_EQ(five.toString(), "5");
}

// One row per (JSON text of the value, expected readings).
struct ConversionCase {
    const char* json;
    const char* text;
    int32_t i32;
    int64_t i64;
    bool flag;
};

TEST(JsonValue, ConversionTable) {
    // Strings are read by their leading number after optional spaces and sign ("42abc" gives 42).
    // A value too big for 32 bits gives 0 there but still fits 64 bits. Too big for both gives 0
    // everywhere. As bool, only "0" or a false in any case is false. Doubles truncate toward zero.
    // A 64-bit integer's text and toInt clamp to the 32-bit limits.
    const ConversionCase cases[] = {
        {R"("42abc")", "42abc", 42, 42, true},
        {R"("abc")", "abc", 0, 0, true},
        {R"("99999999999")", "99999999999", 0, 99999999999, true},
        {R"("99999999999999999999")", "99999999999999999999", 0, 0, true},
        {R"("  -17")", "  -17", -17, -17, true},
        {R"("+8")", "+8", 8, 8, true},
        {R"("")", "", 0, 0, true},
        {R"("FALSE")", "FALSE", 0, 0, false},
        {R"("False")", "False", 0, 0, false},
        {R"("0")", "0", 0, 0, false},
        {R"("no")", "no", 0, 0, true},
        {R"("00")", "00", 0, 0, true},
        {R"(" 0")", " 0", 0, 0, true},
        {"3.9", "3.900000", 3, 3, true},
        {"-3.9", "-3.900000", -3, -3, true},
        {"0.0", "0.000000", 0, 0, false},
        {"true", "true", 1, 1, true},
        {"false", "false", 0, 0, false},
        {"0", "0", 0, 0, false},
        {"5000000000", "2147483647", 2147483647, 5000000000, true},
        {"-5000000000", "-2147483648", -2147483648, -5000000000, true},
        {"null", "", 0, 0, false},
        {"{}", "", 0, 0, false},
        {"[1]", "", 0, 0, false},
    };
    for (const ConversionCase& c : cases) {
        // Each value is wrapped as member "v" and read back, so every kind is tested as a member.
        const JsonValue v = JsonValue::parse(std::string("{\"v\": ") + c.json + "}").get("v");
        EXPECT_EQ(v.toString(), c.text) << c.json;
        EXPECT_EQ(v.toInt(), c.i32) << c.json;
        EXPECT_EQ(v.toInt64(), c.i64) << c.json;
        EXPECT_EQ(v.toBool(), c.flag) << c.json;
    }
}

TEST(JsonValue, LengthAndAtByKind) {
    const JsonValue obj = JsonValue::parse(R"({"a":1,"b":2,"c":3})");
    EXPECT_EQ(obj.length(), 3);
    // An object has a length but no positions: every index, in range or not, gives None.
    for (int i = -1; i < 4; ++i) {
        EXPECT_TRUE(obj.at(i).isNone()) << i;
    }
    const JsonValue arr = JsonValue::parse(R"([10, "x", null])");
    EXPECT_EQ(arr.length(), 3);
    EXPECT_EQ(arr.at(0).toInt(), 10);
    EXPECT_EQ(arr.at(1).toString(), "x");
    // A null element reads as None, the same as an index out of range.
    EXPECT_TRUE(arr.at(2).isNone());
    EXPECT_TRUE(arr.at(3).isNone());
    EXPECT_TRUE(arr.at(-1).isNone());
    EXPECT_EQ(JsonValue::parse(R"("text")").length(), 0);
}

TEST(JsonValue, SetKeepsInsertionOrderAndReplacesInPlace) {
    JsonValue obj = JsonValue::newObject();
    obj.setString("uid", "u");
    obj.setString("name", "a/b");
    obj.setInt("port", 1);
    obj.setInt("uid", 7);
    obj.set("nothing", JsonValue());
    // Re-setting "uid" keeps its first position, "/" is written as "\/", and an empty JsonValue is
    // written as null.
    EXPECT_EQ(obj.toJsonString(), R"({ "uid": 7, "name": "a\/b", "port": 1, "nothing": null })");
    EXPECT_EQ(JsonValue::newObject().toJsonString(), "{ }");
}

TEST(JsonValue, SetOnArrayAndAppendOnObjectChangeNothing) {
    JsonValue arr = JsonValue::newArray();
    // setString on an array is ignored, just as append on an object is below.
    arr.setString("k", "v");
    EXPECT_EQ(arr.toJsonString(), "[ ]");
    arr.append(JsonValue::fromInt(1));
    arr.append(JsonValue());
    arr.append(JsonValue::fromBool(true));
    EXPECT_EQ(arr.toJsonString(), "[ 1, null, true ]");

    JsonValue obj = JsonValue::newObject();
    obj.append(JsonValue::fromInt(1));
    EXPECT_EQ(obj.toJsonString(), "{ }");
}

TEST(JsonValue, MembersOutliveTheirContainer) {
    JsonValue member;
    {
        const JsonValue obj = JsonValue::parse(R"({"inner": {"x": "kept"}})");
        // get returns a handle that keeps the member alive after obj is destroyed.
        member = obj.get("inner");
    }
    EXPECT_EQ(member.get("x").toString(), "kept");
}

TEST(JsonValue, CopiesShareAndMovesEmptyTheSource) {
    JsonValue a = JsonValue::newObject();
    JsonValue b = a;
    // b is a copy of a, yet the write shows through a, so copies share one object.
    b.setInt("n", 1);
    EXPECT_EQ(a.get("n").toInt(), 1);
    JsonValue c = std::move(a);
    EXPECT_TRUE(a.isNone());  // NOLINT(bugprone-use-after-move): moved-from state is specified
    EXPECT_EQ(c.get("n").toInt(), 1);
    // release empties only this handle; b still holds the shared object.
    c.release();
    EXPECT_TRUE(c.isNone());
    EXPECT_EQ(b.get("n").toInt(), 1);
}

TEST(JsonValue, StringsKeepEmbeddedBytes) {
    const std::string withNul("a\0b", 3);
    JsonValue obj = JsonValue::newObject();
    obj.setString("s", withNul);
    EXPECT_EQ(obj.get("s").toString(), withNul);
    // The NUL byte survives both member access and a serialize-then-parse round trip.
    EXPECT_EQ(JsonValue::parse(obj.toJsonString()).get("s").toString(), withNul);
}

}  // namespace
