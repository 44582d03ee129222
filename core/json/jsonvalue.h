#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct json_object;

// An owning handle over one json-c value, or none (the JSON null). Readers
// never fail: they convert what is there and give "", 0 or false for what is
// missing or of another kind. Copies share the value through json-c's
// reference count.
class JsonValue {
public:
    JsonValue() = default;
    // Takes over the single reference of a freshly made json-c value.
    explicit JsonValue(json_object* owned) : m_obj(owned) {}
    JsonValue(const JsonValue& other);
    JsonValue& operator=(const JsonValue& other);
    JsonValue(JsonValue&& other) noexcept;
    JsonValue& operator=(JsonValue&& other) noexcept;
    ~JsonValue();

    // The value of a whole JSON text; none when it does not parse.
    static JsonValue parse(const std::string& text);
    static JsonValue newObject();
    static JsonValue newArray();
    static JsonValue fromString(std::string_view text);
    static JsonValue fromInt(int32_t value);
    static JsonValue fromInt64(int64_t value);
    static JsonValue fromBool(bool value);

    // Objects only: appends a new member or replaces an existing one in place.
    void set(const std::string& key, const JsonValue& value);
    void setString(const std::string& key, std::string_view value);
    void setInt(const std::string& key, int32_t value);
    void setInt64(const std::string& key, int64_t value);
    void setBool(const std::string& key, bool value);
    // Arrays only.
    void append(const JsonValue& value);

    JsonValue get(const std::string& key) const;
    JsonValue at(int32_t index) const;
    int32_t length() const;

    bool isNone() const { return m_obj == nullptr; }
    bool isObject() const;
    bool isArray() const;
    bool isString() const;

    std::string toString() const;
    int32_t toInt() const;
    int64_t toInt64() const;
    bool toBool() const;
    // json-c's spaced layout: { "key": value }, "/" written as "\/"; "" for none.
    std::string toJsonString() const;

    void release();
    json_object* raw() const { return m_obj; }

private:
    json_object* m_obj = nullptr;
};
