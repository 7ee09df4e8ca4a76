#include "date_time_utils.h"

#include <cstdint>

namespace pulsa::DateTimeUtils {

namespace {

constexpr std::int64_t kMicrosPerHour = 3600LL * 1000000LL;
constexpr std::int64_t kMicrosPerDay = 24 * kMicrosPerHour;

std::string timeOfDay(const CalendarFields& f)
{
    return addPad(f.hour) + ":" + addPad(f.minute) + ":" + addPad(f.second);
}

}  // namespace

std::string addPad(int n)
{
    std::string text = std::to_string(n);
    if (text.size() < 2)
        text.insert(0, 2 - text.size(), '0');
    return text;
}

std::string toBasicFormat(const DateTime& t)
{
    const CalendarFields f = t.fields();
    return std::to_string(f.year) + "-" + addPad(f.month) + "-" + addPad(f.day) + " " + timeOfDay(f);
}

std::string toBasicFormatWithoutSeconds(const DateTime& t)
{
    const CalendarFields f = t.fields();
    return addPad(f.month) + "-" + addPad(f.day) + " " + addPad(f.hour) + ":" + addPad(f.minute);
}

std::string toSimpleString(const DateTime& t, const DateTime& now)
{
    const CalendarFields f = t.fields();
    // Step back to hour 0 of t's day (keeping minutes and seconds), then count whole days to now;
    // C++ integer division truncates toward zero, so times in the future count as zero days.
    const std::int64_t dayStart = t.microsSinceEpoch() - f.hour * kMicrosPerHour;
    const std::int64_t days = (now.microsSinceEpoch() - dayStart) / kMicrosPerDay;
    if (days < 1)
        return timeOfDay(f);
    if (days > 364)
        return toBasicFormat(t);
    return addPad(f.month) + "-" + addPad(f.day) + " " + timeOfDay(f);
}

std::string toSimpleString(const DateTime& t)
{
    return toSimpleString(t, DateTime::now());
}

}  // namespace pulsa::DateTimeUtils
