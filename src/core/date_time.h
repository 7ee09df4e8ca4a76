#pragma once
// A point in time with microsecond resolution that remembers whether it is UTC or local time.
// Local calendar fields follow the machine's time zone.

#include <cstdint>

namespace pulsa {

inline constexpr std::int64_t kMicrosPerSecond = 1000000;

struct CalendarFields {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int microsecond = 0;  // 0..999999
};

class DateTime {
public:
    DateTime() = default;
    DateTime(std::int64_t microsSinceEpoch, bool isUtc) : m_micros(microsSinceEpoch), m_utc(isUtc) {}

    // Current local time from the process scheduler's wall clock.
    static DateTime now();
    // Builds a date-time from calendar fields read as UTC or as local time of this machine.
    static DateTime fromUtcFields(const CalendarFields& f);
    static DateTime fromLocalFields(const CalendarFields& f);

    std::int64_t microsSinceEpoch() const { return m_micros; }
    bool isUtc() const { return m_utc; }
    DateTime toLocal() const { return {m_micros, false}; }
    DateTime toUtc() const { return {m_micros, true}; }
    // Calendar fields as held: UTC fields for a UTC value, local ones otherwise.
    CalendarFields fields() const;

    DateTime addMicros(std::int64_t us) const { return {m_micros + us, m_utc}; }

    // Instants compare by time only, whatever their zone flag.
    friend bool operator==(const DateTime& a, const DateTime& b) { return a.m_micros == b.m_micros; }
    // Spelled out rather than <=>: moc cannot parse <compare> in headers it scans.
    friend bool operator!=(const DateTime& a, const DateTime& b) { return a.m_micros != b.m_micros; }
    friend bool operator<(const DateTime& a, const DateTime& b) { return a.m_micros < b.m_micros; }
    friend bool operator>(const DateTime& a, const DateTime& b) { return a.m_micros > b.m_micros; }
    friend bool operator<=(const DateTime& a, const DateTime& b) { return a.m_micros <= b.m_micros; }
    friend bool operator>=(const DateTime& a, const DateTime& b) { return a.m_micros >= b.m_micros; }

private:
    std::int64_t m_micros = 0;
    bool m_utc = false;
};

}  // namespace pulsa
