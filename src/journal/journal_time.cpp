#include "journal_time.h"

#include "journal_writer.h"

#include <cstdio>
#include <ctime>

namespace pulsa {

std::string journalTimeText(std::int64_t utcMicros, int utcOffsetSeconds)
{
    const std::int64_t local = utcMicros + std::int64_t(utcOffsetSeconds) * 1'000'000;
    std::int64_t seconds = local / 1'000'000;
    std::int64_t micros = local % 1'000'000;
    if (micros < 0) {
        micros += 1'000'000;
        --seconds;
    }
    const auto t = static_cast<std::time_t>(seconds);
    std::tm f{};
    gmtime_r(&t, &f);
    const int offset = utcOffsetSeconds < 0 ? -utcOffsetSeconds : utcOffsetSeconds;
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", f.tm_year + 1900, f.tm_mon + 1,
                  f.tm_mday, f.tm_hour, f.tm_min, f.tm_sec, int(micros / 1000), utcOffsetSeconds < 0 ? '-' : '+',
                  offset / 3600, offset / 60 % 60);
    return text;
}

std::string journalLocalTimeText(std::int64_t utcMicros)
{
    return journalTimeText(utcMicros, journal_detail::localUtcOffsetSeconds(utcMicros));
}

}  // namespace pulsa
