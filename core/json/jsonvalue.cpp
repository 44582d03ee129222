/*
 * Wraps a json-c object pointer in a value type that holds its own reference: copies take another
 * reference, moves steal it, and destruction drops it. Lookups such as get and at hand back new
 * owning values. A null pointer acts as an empty value that reads as empty text, zero and false.
 */
#include "core/json/jsonvalue.h"

#include "core/util/stringutil.h"

#include <json-c/json.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// A base-10 integer from the start of `text` (leading blanks and a sign
// allowed, trailing text ignored); 0 when there is no number or it does not
// fit in T.
template <typename T>
T integerFromText(const char* text) {
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    // For int32_t, "42px" gives 42, while "3000000000" is out of range and gives 0 rather than a
    // wrapped value.
    if (end == text || errno == ERANGE || value < std::numeric_limits<T>::min() ||
        value > std::numeric_limits<T>::max()) {
        return 0;
    }
    return static_cast<T>(value);
}

// Truncates toward zero, clamping where the double does not fit.
template <typename T>
T integerFromDouble(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    // Clamping before the cast keeps out-of-range doubles from being converted; 1e20 gives the
    // maximum and -2.7 gives -2.
    if (value <= static_cast<double>(std::numeric_limits<T>::min())) {
        return std::numeric_limits<T>::min();
    }
    if (value >= static_cast<double>(std::numeric_limits<T>::max())) {
        return std::numeric_limits<T>::max();
    }
    return static_cast<T>(value);
}

template <typename T>
T integerOf(json_object* obj) {
    switch (json_object_get_type(obj)) {
        case json_type_boolean:
            return json_object_get_boolean(obj) ? 1 : 0;
        case json_type_double:
            return integerFromDouble<T>(json_object_get_double(obj));
        case json_type_int:
            // Picked by the width of T: int32_t uses json-c's int getter, int64_t the 64-bit one.
            if constexpr (sizeof(T) == 4) {
                return json_object_get_int(obj);
            } else {
                return json_object_get_int64(obj);
            }
        case json_type_string:
            return integerFromText<T>(json_object_get_string(obj));
        default:
            return 0;
    }
}

}  // namespace

JsonValue::JsonValue(const JsonValue& other) : m_obj(other.m_obj) {
    json_object_get(m_obj);
}

JsonValue& JsonValue::operator=(const JsonValue& other) {
    if (this != &other) {
        // The new reference is taken before the old one is dropped, so assigning between two
        // values that share one object never frees it.
        json_object_get(other.m_obj);
        json_object_put(m_obj);
        m_obj = other.m_obj;
    }
    return *this;
}

JsonValue::JsonValue(JsonValue&& other) noexcept : m_obj(other.m_obj) {
    // The source is left null, so its destructor drops nothing.
    other.m_obj = nullptr;
}

JsonValue& JsonValue::operator=(JsonValue&& other) noexcept {
    if (this != &other) {
        json_object_put(m_obj);
        m_obj = other.m_obj;
        other.m_obj = nullptr;
    }
    return *this;
}

JsonValue::~JsonValue() {
    release();
}

void JsonValue::release() {
    json_object_put(m_obj);
    m_obj = nullptr;
}

JsonValue JsonValue::parse(const std::string& text) {
    // Text that does not parse gives a null value, not an exception.
    return JsonValue(json_tokener_parse(text.c_str()));
}

JsonValue JsonValue::newObject() {
    return JsonValue(json_object_new_object());
}
JsonValue JsonValue::newArray() {
    return JsonValue(json_object_new_array());
}

JsonValue JsonValue::fromString(std::string_view text) {
    return JsonValue(json_object_new_string_len(text.data(), static_cast<int>(text.size())));
}

JsonValue JsonValue::fromInt(int32_t value) {
    return JsonValue(json_object_new_int(value));
}
JsonValue JsonValue::fromInt64(int64_t value) {
    return JsonValue(json_object_new_int64(value));
}
JsonValue JsonValue::fromBool(bool value) {
    return JsonValue(json_object_new_boolean(value));
}

bool JsonValue::isObject() const {
    return json_object_is_type(m_obj, json_type_object);
}
bool JsonValue::isArray() const {
    return json_object_is_type(m_obj, json_type_array);
}
bool JsonValue::isString() const {
    return json_object_is_type(m_obj, json_type_string);
}

void JsonValue::set(const std::string& key, const JsonValue& value) {
    if (!isObject()) {
        return;
    }
    // json_object_object_add takes over the reference it is given, so an extra one is taken to
    // leave value's own intact. An existing key is replaced, and the call is ignored when this is
    // not an object.
    json_object_object_add(m_obj, key.c_str(), json_object_get(value.m_obj));
}

void JsonValue::setString(const std::string& key, std::string_view value) {
    set(key, fromString(value));
}
void JsonValue::setInt(const std::string& key, int32_t value) {
    set(key, fromInt(value));
}
void JsonValue::setInt64(const std::string& key, int64_t value) {
    set(key, fromInt64(value));
}
void JsonValue::setBool(const std::string& key, bool value) {
    set(key, fromBool(value));
}

void JsonValue::append(const JsonValue& value) {
    if (!isArray()) {
        return;
    }
    json_object* element = json_object_get(value.m_obj);
    // On a failed add the array did not take the reference, so it is dropped here.
    if (json_object_array_add(m_obj, element) != 0) {
        json_object_put(element);
    }
}

JsonValue JsonValue::get(const std::string& key) const {
    json_object* member = nullptr;
    if (!isObject() || !json_object_object_get_ex(m_obj, key.c_str(), &member)) {
        // A missing key and a non-object both give a null value, so callers can chain get and
        // toString without checks.
        return {};
    }
    // The member is borrowed from its parent, so a reference is added for the returned value to
    // own.
    return JsonValue(json_object_get(member));
}

JsonValue JsonValue::at(int32_t index) const {
    // The size_t comparison comes after the negative check, so -1 cannot wrap into a huge index.
    if (!isArray() || index < 0 || static_cast<size_t>(index) >= json_object_array_length(m_obj)) {
        return {};
    }
    return JsonValue(json_object_get(json_object_array_get_idx(m_obj, static_cast<size_t>(index))));
}

int32_t JsonValue::length() const {
    if (isArray()) {
        return static_cast<int32_t>(json_object_array_length(m_obj));
    }
    if (isObject()) {
        return json_object_object_length(m_obj);
    }
    // Scalars and a null value have no length.
    return 0;
}

std::string JsonValue::toString() const {
    switch (json_object_get_type(m_obj)) {
        case json_type_string:
            return std::string(json_object_get_string(m_obj),
                               static_cast<size_t>(json_object_get_string_len(m_obj)));
        case json_type_boolean:
            return json_object_get_boolean(m_obj) ? "true" : "false";
        case json_type_int:
            return std::to_string(json_object_get_int(m_obj));
        case json_type_double:
            // Doubles use fixed six-decimal form, so 1.5 becomes "1.500000".
            return stringFormat("%f", json_object_get_double(m_obj));
        default:
            return {};
    }
}

int32_t JsonValue::toInt() const {
    return integerOf<int32_t>(m_obj);
}

int64_t JsonValue::toInt64() const {
    return integerOf<int64_t>(m_obj);
}

bool JsonValue::toBool() const {
    switch (json_object_get_type(m_obj)) {
        case json_type_boolean:
            return json_object_get_boolean(m_obj) != 0;
        case json_type_double:
            return json_object_get_double(m_obj) != 0.0;
        case json_type_int:
            return json_object_get_int64(m_obj) != 0;
        case json_type_string: {
            std::string text = toString();
            for (char& c : text) {
                if (c >= 'A' && c <= 'Z') {
                    c = static_cast<char>(c - 'A' + 'a');
                }
            }
            // Only "false" and "0", in any letter case, read as false. Any other text, the empty
            // string included, reads as true: "FALSE" is false and "no" is true.
            return text != "false" && text != "0";
        }
        default:
            return false;
    }
}

std::string JsonValue::toJsonString() const {
    if (m_obj == nullptr) {
        return {};
    }
    // A null value gives empty text rather than "null".
    return json_object_to_json_string(m_obj);
}
