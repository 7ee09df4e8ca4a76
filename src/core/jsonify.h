#pragma once
// JSON forms of the domain records. JsonValue is a small ordered JSON tree: object members keep
// the order in which they were set, so the written text lists keys exactly as the writers add them.

#include "models.h"

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pulsa {

class JsonValue {
public:
    enum class Kind { Null, Bool, Int, Double, String, Array, Object };

    JsonValue() = default;
    JsonValue(std::nullptr_t) {}
    JsonValue(bool b) : m_kind(Kind::Bool), m_bool(b) {}
    template <std::integral T>
    requires(!std::same_as<T, bool>) JsonValue(T n) : m_kind(Kind::Int), m_int(static_cast<std::int64_t>(n)) {}
    JsonValue(double d) : m_kind(Kind::Double), m_double(d) {}
    JsonValue(const char* s) : m_kind(Kind::String), m_string(s) {}
    JsonValue(std::string s) : m_kind(Kind::String), m_string(std::move(s)) {}
    // An absent optional is JSON null.
    template <typename T>
    JsonValue(const std::optional<T>& v) : JsonValue(v ? JsonValue(*v) : JsonValue())
    {}

    static JsonValue array(std::vector<JsonValue> items = {});
    // Object with members in the given order; a repeated key keeps its first position, last value.
    static JsonValue object(std::initializer_list<std::pair<std::string, JsonValue>> members = {});

    Kind kind() const { return m_kind; }
    bool isNull() const { return m_kind == Kind::Null; }
    bool toBool() const { return m_bool; }
    std::int64_t toInt() const { return m_int; }
    double toDouble() const { return m_kind == Kind::Int ? static_cast<double>(m_int) : m_double; }
    const std::string& toString() const { return m_string; }

    // Arrays and objects: number of elements or members.
    std::size_t size() const { return m_items.size(); }
    const JsonValue& at(std::size_t i) const { return m_items.at(i); }
    void push(JsonValue v);

    // Objects: member keys in order, lookup (null when missing), insert-or-replace.
    const std::vector<std::string>& keys() const { return m_keys; }
    bool contains(std::string_view key) const;
    const JsonValue& operator[](std::string_view key) const;
    JsonValue& set(std::string key, JsonValue v);

    // Compact JSON text, UTF-8. Invalid UTF-8 in strings is written as U+FFFD; non-finite numbers
    // (which JSON cannot express) as null.
    std::string dump() const;

    friend bool operator==(const JsonValue& a, const JsonValue& b);

private:
    void dumpTo(std::string& out) const;

    Kind m_kind = Kind::Null;
    bool m_bool = false;
    std::int64_t m_int = 0;
    double m_double = 0;
    std::string m_string;
    std::vector<JsonValue> m_items;   // array elements, or object values
    std::vector<std::string> m_keys;  // object keys, parallel to m_items
};

// Value encodings shared by the record writers.

// ISO-8601 "2021-03-04T05:06:07.089": milliseconds always, three more digits for microseconds only
// when they are not zero, trailing "Z" only for a UTC value.
std::string dateTimeToJson(const DateTime& t);
// "HrLow", "HrHigh", "RrLow", "RrHigh", "EcgBatteryRow" (the stored spelling).
std::string alarmTypeToJson(AlarmType type);
// "canine", "feline".
std::string speciesToJson(Species species);
// Samples as decimal integers joined by "," ("12,-3,0"); empty text for no samples.
std::string ecgToJson(const std::vector<int>& ecg);

// Record writers; absent fields are written as null.
JsonValue toJson(const AlarmSetting& s);
JsonValue toJson(const Patient& p);
JsonValue toJson(const Alarm& a);
JsonValue toJson(const VitalSigns& v);
JsonValue toJson(const EcgRecord& r);  // the attached patient is not part of the form
JsonValue toJson(const EcgSample& s);

}  // namespace pulsa
