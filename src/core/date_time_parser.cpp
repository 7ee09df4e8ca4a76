#include "date_time_parser.h"

#include "error.h"

#include <cstdint>
#include <optional>
#include <string>

namespace pulsa {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
// Instants are kept within 100,000,000 days of the epoch, which leaves the microsecond count well
// inside 64 bits (six-digit years beyond about ±273,000 cannot be represented).
constexpr std::int64_t kMaxDaysFromEpoch = 100000000;
constexpr std::size_t kMaxQuotedChars = 64;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The fields as written in the text, before any check that they name a real time.
struct Parsed {
    bool negativeYear = false;
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int microsecond = 0;
    bool hasZone = false;
    int zoneSign = 1;
    int zoneHour = 0;
    int zoneMinute = 0;
};

class Scanner {
public:
    Scanner(std::string_view text, std::size_t pos) : m_text(text), m_pos(pos) {}

    bool atEnd() const { return m_pos == m_text.size(); }
    bool peekIs(char c) const { return m_pos < m_text.size() && m_text[m_pos] == c; }
    bool peekIn(std::string_view set) const
    {
        return m_pos < m_text.size() && set.find(m_text[m_pos]) != std::string_view::npos;
    }
    bool digitAt(std::size_t offset) const { return m_pos + offset < m_text.size() && isDigit(m_text[m_pos + offset]); }
    char take() { return m_text[m_pos++]; }
    void skipIf(char c)
    {
        if (peekIs(c))
            ++m_pos;
    }

    // Exactly two digits.
    bool twoDigits(int& out)
    {
        if (!digitAt(0) || !digitAt(1))
            return false;
        out = (m_text[m_pos] - '0') * 10 + (m_text[m_pos + 1] - '0');
        m_pos += 2;
        return true;
    }

    // An optional group ":?dd": taken only when the two digits are there, otherwise nothing is
    // consumed (a lone ":" then fails the match later, as nothing else may start with it).
    bool optionalColonTwoDigits(int& out)
    {
        const std::size_t start = m_pos;
        skipIf(':');
        if (twoDigits(out))
            return true;
        m_pos = start;
        return false;
    }

private:
    std::string_view m_text;
    std::size_t m_pos;
};

// Everything after the year. Each optional part starts with a character no following part can start
// with, so taking a part whenever it is present gives the same match as the backtracking grammar.
bool parseAfterYear(Scanner& s, Parsed& p)
{
    s.skipIf('-');
    if (!s.twoDigits(p.month))
        return false;
    s.skipIf('-');
    if (!s.twoDigits(p.day))
        return false;
    if (s.atEnd())
        return true;

    if (!s.peekIn(" T"))
        return false;
    s.take();
    if (!s.twoDigits(p.hour))
        return false;
    if (s.optionalColonTwoDigits(p.minute) && s.optionalColonTwoDigits(p.second)) {
        if (s.peekIn(".,") && s.digitAt(1)) {
            s.take();
            // Microsecond resolution: the first six fraction digits are kept, further digits are
            // truncated (not rounded), so a time never moves into the next second.
            int kept = 0;
            while (s.digitAt(0)) {
                const char c = s.take();
                if (kept < 6) {
                    p.microsecond = p.microsecond * 10 + (c - '0');
                    ++kept;
                }
            }
            for (; kept < 6; ++kept)
                p.microsecond *= 10;
        }
    }

    // Zone, optionally after one blank.
    Scanner zone = s;
    zone.skipIf(' ');
    if (zone.peekIn("zZ")) {
        zone.take();
        p.hasZone = true;
        s = zone;
    } else if (zone.peekIn("+-") && zone.digitAt(1) && zone.digitAt(2)) {
        p.zoneSign = zone.take() == '-' ? -1 : 1;
        zone.twoDigits(p.zoneHour);
        zone.optionalColonTwoDigits(p.zoneMinute);
        p.hasZone = true;
        s = zone;
    }
    return s.atEnd();
}

std::optional<Parsed> match(std::string_view text)
{
    Parsed p;
    std::size_t pos = 0;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        p.negativeYear = text[0] == '-';
        pos = 1;
    }
    std::size_t run = 0;
    while (pos + run < text.size() && isDigit(text[pos + run]))
        ++run;
    // The year takes as many digits as it can (6, then 5, then 4); the first length for which the
    // rest of the text matches wins, as in a greedy regular expression.
    for (std::size_t len = std::min<std::size_t>(run, 6); len >= 4; --len) {
        Parsed candidate = p;
        candidate.year = 0;
        for (std::size_t i = 0; i < len; ++i)
            candidate.year = candidate.year * 10 + (text[pos + i] - '0');
        if (candidate.negativeYear)
            candidate.year = -candidate.year;
        Scanner s(text, pos + len);
        if (parseAfterYear(s, candidate))
            return candidate;
    }
    return std::nullopt;
}

bool isLeapYear(std::int64_t y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(std::int64_t year, int month)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar (any year).
std::int64_t daysFromCivil(std::int64_t y, int m, int d)
{
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

bool namesRealTime(const Parsed& p)
{
    return p.month >= 1 && p.month <= 12 && p.day >= 1 && p.day <= daysInMonth(p.year, p.month) && p.hour <= 23 &&
           p.minute <= 59 && p.second <= 59 && p.zoneHour <= 23 && p.zoneMinute <= 59;
}

[[noreturn]] void throwFormatError(std::string_view text)
{
    std::string quoted(text.substr(0, kMaxQuotedChars));
    if (text.size() > kMaxQuotedChars)
        quoted += "...";
    throw PulsaException(Error::format("Invalid date format \"" + quoted + "\""));
}

}  // namespace

DateTime parseDateTime(std::string_view text)
{
    const std::optional<Parsed> parsed = match(text);
    if (!parsed || !namesRealTime(*parsed))
        throwFormatError(text);
    const Parsed& p = *parsed;

    const std::int64_t days = daysFromCivil(p.year, p.month, p.day);
    if (days > kMaxDaysFromEpoch || days < -kMaxDaysFromEpoch)
        throwFormatError(text);

    if (!p.hasZone)
        return DateTime::fromLocalFields({p.year, p.month, p.day, p.hour, p.minute, p.second, p.microsecond});

    const std::int64_t offsetSeconds = p.zoneSign * (p.zoneHour * 3600 + p.zoneMinute * 60);
    const std::int64_t seconds = days * kSecondsPerDay + p.hour * 3600 + p.minute * 60 + p.second - offsetSeconds;
    return {seconds * kMicrosPerSecond + p.microsecond, true};
}

}  // namespace pulsa
