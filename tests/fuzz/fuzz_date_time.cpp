// Fuzzes the date-time parser and checks it against a backtracking regular expression of the same
// grammar: it must accept exactly the matching texts that name a real time, with the same value.
#include "core/date_time_parser.h"
#include "core/error.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <regex>
#include <string>

namespace {

using pulsa::DateTime;

// The abort is what makes the fuzzer record the input as a crash. A text holding a NUL byte is
// printed only up to it.
[[noreturn]] void fail(const std::string& text, const char* why)
{
    std::fprintf(stderr, "date-time mismatch for \"%s\": %s\n", text.c_str(), why);
    std::abort();
}

// The group must have matched, since std::stoi throws on an empty string. The grammar gives it at
// most six digits and a sign, so it can't overflow.
int number(const std::ssub_match& group)
{
    return std::stoi(group.str());
}

// An empty result stands for a text the parser rejected with a format error.
void checkAgainstRegex(const std::string& text, const std::optional<DateTime>& result)
{
    // Groups 1 to 7 are year, month, day, hour, minute, second and fraction digits; 8 is the whole
    // zone, 9 to 11 its sign, hours and minutes. The year gives digits back when needed:
    // "20240229" splits into 2024, 02 and 29.
    static const std::regex kGrammar(
        R"(([+-]?\d{4,6})-?(\d\d)-?(\d\d))"
        R"((?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?)",
        std::regex::ECMAScript);
    std::smatch m;
    if (!std::regex_match(text, m, kGrammar)) {
        if (result)
            fail(text, "accepted a text outside the grammar");
        return;
    }

    std::tm tm{};
    tm.tm_year = number(m[1]) - 1900;
    tm.tm_mon = number(m[2]) - 1;
    tm.tm_mday = number(m[3]);
    tm.tm_hour = m[4].matched ? number(m[4]) : 0;
    tm.tm_min = m[5].matched ? number(m[5]) : 0;
    tm.tm_sec = m[6].matched ? number(m[6]) : 0;
    // Padding then cutting gives exactly six digits: "5" becomes 500000, "1234567" becomes 123456,
    // and no fraction becomes 0.
    const std::string fraction = (m[7].str() + "000000").substr(0, 6);
    const int micro = std::stoi(fraction);
    const bool hasZone = m[8].matched;
    const int zoneHour = m[10].matched ? number(m[10]) : 0;
    const int zoneMinute = m[11].matched ? number(m[11]) : 0;

    // A real time survives the C library's normalisation unchanged.
    std::tm normalised = tm;
    // timegm rewrites its argument, so it gets a copy: 30 February 2023 turns into 2 March and no
    // longer equals tm.
    const std::int64_t seconds = timegm(&normalised);
    const bool real = normalised.tm_year == tm.tm_year && normalised.tm_mon == tm.tm_mon &&
                      normalised.tm_mday == tm.tm_mday && normalised.tm_hour == tm.tm_hour &&
                      normalised.tm_min == tm.tm_min && normalised.tm_sec == tm.tm_sec && zoneHour <= 23 &&
                      zoneMinute <= 59;
    // From midnight the division is exact. One second before 1970 would otherwise truncate to day
    // 0 instead of -1.
    std::tm midnight = tm;
    midnight.tm_hour = midnight.tm_min = midnight.tm_sec = 0;
    const std::int64_t days = timegm(&midnight) / 86400;
    const bool inRange = days >= -100000000 && days <= 100000000;

    if (!real || !inRange) {
        if (result)
            fail(text, "accepted a time that does not exist or cannot be represented");
        return;
    }
    if (!result)
        fail(text, "rejected a valid text");
    if (hasZone) {
        // For "Z" group 9 is empty and the offset is 0. With "+02:00" it is 7200, so 12:00 becomes
        // 10:00 UTC.
        const int sign = m[9].str() == "-" ? -1 : 1;
        const std::int64_t offset = sign * (zoneHour * 3600 + zoneMinute * 60);
        if (!result->isUtc() || result->microsSinceEpoch() != (seconds - offset) * 1000000 + micro)
            fail(text, "wrong UTC instant");
    } else {
        const pulsa::CalendarFields f{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                                      tm.tm_min,         tm.tm_sec,     micro};
        if (result->isUtc() || *result != DateTime::fromLocalFields(f))
            fail(text, "wrong local time");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Passing the size keeps NUL bytes inside the text.
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::optional<DateTime> result;
    try {
        result = pulsa::parseDateTime(text);
    } catch (const pulsa::PulsaException& e) {
        if (e.error().kind != pulsa::Error::Kind::Format)
            fail(text, "failed with an error other than a format error");
    }
    // The regular expression recurses per character; keep its input short.
    if (size <= 64)
        checkAgainstRegex(text, result);
    return 0;
}
