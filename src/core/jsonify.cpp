#include "jsonify.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace pulsa {

JsonValue JsonValue::array(std::vector<JsonValue> items)
{
    JsonValue v;
    v.m_kind = Kind::Array;
    v.m_items = std::move(items);
    return v;
}

JsonValue JsonValue::object(std::initializer_list<std::pair<std::string, JsonValue>> members)
{
    JsonValue v;
    v.m_kind = Kind::Object;
    for (const auto& [key, value] : members)
        v.set(key, value);
    return v;
}

void JsonValue::push(JsonValue v)
{
    if (m_kind == Kind::Null)
        m_kind = Kind::Array;
    m_items.push_back(std::move(v));
}

bool JsonValue::contains(std::string_view key) const
{
    for (const auto& k : m_keys)
        if (k == key)
            return true;
    return false;
}

const JsonValue& JsonValue::operator[](std::string_view key) const
{
    static const JsonValue kNull;
    for (std::size_t i = 0; i < m_keys.size(); ++i)
        if (m_keys[i] == key)
            return m_items[i];
    return kNull;
}

JsonValue& JsonValue::set(std::string key, JsonValue v)
{
    if (m_kind == Kind::Null)
        m_kind = Kind::Object;
    for (std::size_t i = 0; i < m_keys.size(); ++i) {
        if (m_keys[i] == key) {
            m_items[i] = std::move(v);
            return *this;
        }
    }
    m_keys.push_back(std::move(key));
    m_items.push_back(std::move(v));
    return *this;
}

bool operator==(const JsonValue& a, const JsonValue& b)
{
    if (a.m_kind != b.m_kind)
        return false;
    switch (a.m_kind) {
        case JsonValue::Kind::Null:
            return true;
        case JsonValue::Kind::Bool:
            return a.m_bool == b.m_bool;
        case JsonValue::Kind::Int:
            return a.m_int == b.m_int;
        case JsonValue::Kind::Double:
            return a.m_double == b.m_double;
        case JsonValue::Kind::String:
            return a.m_string == b.m_string;
        case JsonValue::Kind::Array:
        case JsonValue::Kind::Object:
            return a.m_keys == b.m_keys && a.m_items == b.m_items;
    }
    return false;
}

namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when the bytes there are not one
// (overlong forms, surrogates and code points above U+10FFFF included).
std::size_t utf8SequenceLength(std::string_view s, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c < 0x80)
        return 1;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0)
            lo = 0xA0;
        else if (c == 0xED)
            hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0)
            lo = 0x90;
        else if (c == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    if (i + len > s.size())
        return 0;
    if (byte(i + 1) < lo || byte(i + 1) > hi)
        return 0;
    for (std::size_t k = 2; k < len; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF)
            return 0;
    return len;
}

void writeString(std::string& out, std::string_view s)
{
    out += '"';
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else if (c < 0x80) {
                    out += static_cast<char>(c);
                } else if (const std::size_t len = utf8SequenceLength(s, i)) {
                    out.append(s.substr(i, len));
                    i += len;
                    continue;
                } else {
                    out += "\xEF\xBF\xBD";  // U+FFFD for a byte that starts no valid sequence
                }
        }
        ++i;
    }
    out += '"';
}

}  // namespace

void JsonValue::dumpTo(std::string& out) const
{
    switch (m_kind) {
        case Kind::Null:
            out += "null";
            break;
        case Kind::Bool:
            out += m_bool ? "true" : "false";
            break;
        case Kind::Int:
            out += std::to_string(m_int);
            break;
        case Kind::Double: {
            if (!std::isfinite(m_double)) {
                out += "null";
                break;
            }
            char buf[32];
            const auto res = std::to_chars(buf, buf + sizeof buf, m_double);
            out.append(buf, res.ptr);
            break;
        }
        case Kind::String:
            writeString(out, m_string);
            break;
        case Kind::Array:
            out += '[';
            for (std::size_t i = 0; i < m_items.size(); ++i) {
                if (i)
                    out += ',';
                m_items[i].dumpTo(out);
            }
            out += ']';
            break;
        case Kind::Object:
            out += '{';
            for (std::size_t i = 0; i < m_items.size(); ++i) {
                if (i)
                    out += ',';
                writeString(out, m_keys[i]);
                out += ':';
                m_items[i].dumpTo(out);
            }
            out += '}';
            break;
    }
}

std::string JsonValue::dump() const
{
    std::string out;
    dumpTo(out);
    return out;
}

std::string dateTimeToJson(const DateTime& t)
{
    const CalendarFields f = t.fields();
    char buf[48];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", f.year, f.month, f.day, f.hour,
                          f.minute, f.second, f.microsecond / 1000);
    std::string text(buf, static_cast<std::size_t>(n));
    if (const int micros = f.microsecond % 1000) {
        n = std::snprintf(buf, sizeof buf, "%03d", micros);
        text.append(buf, static_cast<std::size_t>(n));
    }
    if (t.isUtc())
        text += 'Z';
    return text;
}

std::string alarmTypeToJson(AlarmType type)
{
    switch (type) {
        case AlarmType::hrLow:
            return "HrLow";
        case AlarmType::hrHigh:
            return "HrHigh";
        case AlarmType::rrLow:
            return "RrLow";
        case AlarmType::rrHigh:
            return "RrHigh";
        case AlarmType::ecgBatteryLow:
            return "EcgBatteryRow";
    }
    return {};
}

std::string speciesToJson(Species species)
{
    switch (species) {
        case Species::canine:
            return "canine";
        case Species::feline:
            return "feline";
    }
    return {};
}

std::string ecgToJson(const std::vector<int>& ecg)
{
    std::string text;
    for (std::size_t i = 0; i < ecg.size(); ++i) {
        if (i)
            text += ',';
        text += std::to_string(ecg[i]);
    }
    return text;
}

JsonValue toJson(const AlarmSetting& s)
{
    return JsonValue::object({
        {"on_off", s.onOff},
        {"hr_low", s.hrLow},
        {"hr_high", s.hrHigh},
        {"rr_low", s.rrLow},
        {"rr_high", s.rrHigh},
    });
}

JsonValue toJson(const Patient& p)
{
    return JsonValue::object({
        {"patient_id", p.patientId},
        {"patient_name", p.patientName},
        {"species", p.species ? JsonValue(speciesToJson(*p.species)) : JsonValue()},
        {"admission_date", dateTimeToJson(p.admissionDate)},
        {"alarm_setting", toJson(p.alarmSetting)},
    });
}

JsonValue toJson(const Alarm& a)
{
    return JsonValue::object({
        {"key", a.key},
        {"patient_id", a.patientId},
        {"alarm_type", alarmTypeToJson(a.alarmType)},
        {"date_time", dateTimeToJson(a.dateTime)},
    });
}

JsonValue toJson(const VitalSigns& v)
{
    return JsonValue::object({
        {"key", v.key},
        {"patient_id", v.patientId},
        {"hr", v.hr},
        {"rr", v.rr},
        {"record_time", dateTimeToJson(v.recordTime)},
    });
}

JsonValue toJson(const EcgRecord& r)
{
    return JsonValue::object({
        {"key", r.key},
        {"patient_id", r.patientId},
        {"record_name", r.recordName},
        {"start_date", dateTimeToJson(r.startDate)},
        {"is_recording", r.isRecording},
        {"average_hr", r.averageHr},
        {"sample_rate", r.sampleRate},
    });
}

JsonValue toJson(const EcgSample& s)
{
    return JsonValue::object({
        {"key", s.key},
        {"ecg_record_key", s.ecgRecordKey},
        {"record_time", dateTimeToJson(s.recordTime)},
        {"ecg", ecgToJson(s.ecg)},
    });
}

}  // namespace pulsa
