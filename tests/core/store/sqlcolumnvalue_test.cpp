#include "core/store/sqlcolumnvalue.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

template <typename T>
std::string bytesOf(T value) {
    std::string bytes(sizeof(T), '\0');
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

SqlColumnValue doubleValue(double value) {
    return SqlColumnValue(SqlColumnValue::kDouble, bytesOf(value));
}

TEST(SqlColumnValueTest, ReadersConvertEveryKindOrFallBack) {
    // Defaults that no case produces on its own, so a fallback is visible.
    constexpr int32_t kIntDefault = -7;
    constexpr int64_t kInt64Default = -77;
    constexpr double kDoubleDefault = -7.5;
    struct Case {
        const char* what;
        SqlColumnValue value;
        int32_t asInt;
        int64_t asInt64;
        double asDouble;
        std::string asText;
    };
    const Case cases[] = {
        {"null", SqlColumnValue(), kIntDefault, kInt64Default, kDoubleDefault, ""},
        {"int", SqlColumnValue(int32_t{42}), 42, 42, 42, "42"},
        {"negative int is sign-extended", SqlColumnValue(int32_t{-5}), -5, -5, -5, "-5"},
        {"int64 gives its low 32 bits as int", SqlColumnValue(int64_t{0x100000005}), 5, 0x100000005,
         4294967301.0, "4294967301"},
        {"int64 -1", SqlColumnValue(int64_t{-1}), -1, -1, -1, "-1"},
        {"double truncates toward zero", doubleValue(2.9), 2, 2, 2.9, "2.900000"},
        {"negative double", doubleValue(-2.9), -2, -2, -2.9, "-2.900000"},
        {"double out of integer range", doubleValue(1e20), kIntDefault, kInt64Default, 1e20,
         "100000000000000000000.000000"},
        {"text number", SqlColumnValue("123"), 123, 123, 123, "123"},
        {"empty text", SqlColumnValue(""), kIntDefault, 0, 0, ""},
        {"text with trailing junk", SqlColumnValue("12abc"), kIntDefault, kInt64Default,
         kDoubleDefault, "12abc"},
        {"text beyond 32 bits", SqlColumnValue("3000000000"), kIntDefault, 3000000000, 3e9,
         "3000000000"},
        {"decimal text", SqlColumnValue("1.5"), kIntDefault, kInt64Default, 1.5, "1.5"},
        {"blob reads like text", SqlColumnValue(SqlColumnValue::kBlob, "77"), 77, 77, 77, "77"},
        {"int with a wrong size", SqlColumnValue(SqlColumnValue::kInt, "abc"), kIntDefault,
         kInt64Default, kDoubleDefault, ""},
        {"double with a wrong size", SqlColumnValue(SqlColumnValue::kDouble, "abcd"), kIntDefault,
         kInt64Default, kDoubleDefault, ""},
        {"unknown type", SqlColumnValue(9, "12"), kIntDefault, kInt64Default, kDoubleDefault, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.value.asInt(kIntDefault), c.asInt);
        EXPECT_EQ(c.value.asInt64(kInt64Default), c.asInt64);
        EXPECT_DOUBLE_EQ(c.value.asDouble(kDoubleDefault), c.asDouble);
        EXPECT_EQ(c.value.asText(), c.asText);
    }
}

TEST(SqlColumnValueTest, KeepsTypeAndRawBytes) {
    EXPECT_EQ(SqlColumnValue().type(), SqlColumnValue::kNull);
    EXPECT_EQ(SqlColumnValue(int32_t{1}).bytes().size(), 4u);
    EXPECT_EQ(SqlColumnValue(int64_t{1}).bytes().size(), 8u);
    const SqlColumnValue text(std::string("a\0b", 3));
    EXPECT_EQ(text.type(), SqlColumnValue::kText);
    EXPECT_EQ(text.bytes(), std::string("a\0b", 3));
}

}  // namespace
