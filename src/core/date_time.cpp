#include "date_time.h"

#include "scheduler.h"

#include <ctime>

namespace pulsa {

namespace {

// Floor division so that times before the epoch split into seconds and microseconds correctly.
std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

CalendarFields fromTm(const std::tm& t, int micro)
{
    return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, micro};
}

std::tm toTm(const CalendarFields& f)
{
    std::tm t{};
    t.tm_year = f.year - 1900;
    t.tm_mon = f.month - 1;
    t.tm_mday = f.day;
    t.tm_hour = f.hour;
    t.tm_min = f.minute;
    t.tm_sec = f.second;
    t.tm_isdst = -1;
    return t;
}

// The C library's conversions between seconds since the epoch and calendar fields; Windows's has
// them under other names and argument orders.
std::time_t utcSeconds(std::tm* t)
{
#ifdef _WIN32
    return _mkgmtime(t);
#else
    return timegm(t);
#endif
}

std::tm calendarFields(std::time_t seconds, bool utc)
{
    std::tm t{};
#ifdef _WIN32
    if (utc)
        gmtime_s(&t, &seconds);
    else
        localtime_s(&t, &seconds);
#else
    if (utc)
        gmtime_r(&seconds, &t);
    else
        localtime_r(&seconds, &t);
#endif
    return t;
}

}  // namespace

DateTime DateTime::now()
{
    return {Scheduler::instance().wallClockMicros(), false};
}

DateTime DateTime::fromUtcFields(const CalendarFields& f)
{
    std::tm t = toTm(f);
    const std::time_t secs = utcSeconds(&t);
    return {static_cast<std::int64_t>(secs) * kMicrosPerSecond + f.microsecond, true};
}

DateTime DateTime::fromLocalFields(const CalendarFields& f)
{
    std::tm t = toTm(f);
    const std::time_t secs = mktime(&t);
    return {static_cast<std::int64_t>(secs) * kMicrosPerSecond + f.microsecond, false};
}

CalendarFields DateTime::fields() const
{
    const std::int64_t secs = floorDiv(m_micros, kMicrosPerSecond);
    const int micro = static_cast<int>(m_micros - secs * kMicrosPerSecond);
    const std::time_t tt = static_cast<std::time_t>(secs);
    return fromTm(calendarFields(tt, m_utc), micro);
}

}  // namespace pulsa
