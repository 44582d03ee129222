/*
 * Holds one column value as a type tag and its raw bytes: integers and doubles as their in-memory
 * bytes, text and blobs as they are. The readers convert from whichever type is stored and fall
 * back to the caller's default when the bytes have the wrong size, the text is not wholly a number
 * or a double does not fit the integer type.
 */
#include "core/store/sqlcolumnvalue.h"

#include "core/util/stringutil.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

namespace {

// A byte count other than sizeof(T) gives no value: a kInt tag over 8 bytes reads as the default.
template <typename T>
std::optional<T> rawValue(const std::string& bytes) {
    if (bytes.size() != sizeof(T)) {
        return std::nullopt;
    }
    T value;
    std::memcpy(&value, bytes.data(), sizeof(T));
    return value;
}

template <typename T>
std::string rawBytes(T value) {
    std::string bytes(sizeof(T), '\0');
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

// The whole text must be the number; "12abc" is not a number.
template <typename T>
std::optional<T> parseWhole(const std::string& text) {
    T value{};
    const char* end = text.data() + text.size();
    // from_chars accepts neither leading spaces nor a "+", so " 12" and "+5" also fall back to the
    // default.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return value;
}

// Truncates toward zero; a value outside the target range (or NaN) has no
// integer reading, and converting it anyway would be undefined.
template <typename T>
std::optional<T> truncated(double value) {
    const double t = std::trunc(value);
    // For int32: 7.9 gives 7, -2.5 gives -2, and 2147483648.0 fails because it is not below 2^31;
    // NaN fails both comparisons.
    if (!(t >= static_cast<double>(std::numeric_limits<T>::min()) &&
          t < -static_cast<double>(std::numeric_limits<T>::min()))) {
        return std::nullopt;
    }
    return static_cast<T>(t);
}

// A double read as an integer is truncated toward zero.
template <typename T>
std::optional<T> converted(double value) {
    if constexpr (std::is_integral_v<T>) {
        return truncated<T>(value);
    } else {
        return value;
    }
}

}  // namespace

// A null pointer is stored as empty text.
SqlColumnValue::SqlColumnValue(const char* text) : m_type(kText), m_bytes(text ? text : "") {}

SqlColumnValue::SqlColumnValue(const std::string& text) : m_type(kText), m_bytes(text) {}

SqlColumnValue::SqlColumnValue(int32_t value) : m_type(kInt), m_bytes(rawBytes(value)) {}

SqlColumnValue::SqlColumnValue(int64_t value) : m_type(kInt64), m_bytes(rawBytes(value)) {}

// The bytes are taken as given; a size that does not fit the type later reads as the default.
SqlColumnValue::SqlColumnValue(int32_t type, std::string bytes)
    : m_type(type), m_bytes(std::move(bytes)) {}

// An int64 read as int keeps its low 32 bits (conversion modulo 2^32).
template <typename T>
T SqlColumnValue::readNumber(T defaultValue, T emptyText) const {
    switch (m_type) {
        case kInt:
            if (const auto v = rawValue<int32_t>(m_bytes)) {
                return static_cast<T>(*v);
            }
            return defaultValue;
        case kInt64:
            if (const auto v = rawValue<int64_t>(m_bytes)) {
                return static_cast<T>(*v);
            }
            return defaultValue;
        case kDouble:
            if (const auto v = rawValue<double>(m_bytes)) {
                return converted<T>(*v).value_or(defaultValue);
            }
            return defaultValue;
        case kBlob:
        case kText:
            // Empty text or blob gives emptyText: asInt passes its default here, while asInt64 and
            // asDouble give 0.
            if (m_bytes.empty()) {
                return emptyText;
            }
            return parseWhole<T>(m_bytes).value_or(defaultValue);
        default:
            return defaultValue;
    }
}

int32_t SqlColumnValue::asInt(int32_t defaultValue) const {
    return readNumber<int32_t>(defaultValue, defaultValue);
}

int64_t SqlColumnValue::asInt64(int64_t defaultValue) const {
    return readNumber<int64_t>(defaultValue, 0);
}

double SqlColumnValue::asDouble(double defaultValue) const {
    return readNumber<double>(defaultValue, 0);
}

std::string SqlColumnValue::asText() const {
    switch (m_type) {
        case kInt:
            if (const auto v = rawValue<int32_t>(m_bytes)) {
                return std::to_string(*v);
            }
            return "";
        case kInt64:
            if (const auto v = rawValue<int64_t>(m_bytes)) {
                return std::to_string(*v);
            }
            return "";
        case kDouble:
            if (const auto v = rawValue<double>(m_bytes)) {
                return stringFormat("%f", *v);
            }
            return "";
        case kBlob:
        case kText:
            return m_bytes;
        default:
            return "";
    }
}
