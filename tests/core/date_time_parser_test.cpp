/*
 * Runs parseDateTime over a table of texts and checks the calendar fields together with the local
 * or UTC mark of the result. A text with a zone comes back as UTC with its offset already taken
 * off, one without a zone comes back as local time, and a refused one throws a PulsaException of
 * kind Format. The fixture sets the process zone before a test body runs, so a local reading
 * mistaken for UTC would be nine hours out. A closing test compares instants instead of fields.
 */
#include "core/date_time_parser.h"
#include "core/error.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <tuple>

#include "scoped_time_zone.h"

namespace pulsa {
namespace {

// Runs the parser tests in a zone nine hours east of UTC, so local and UTC readings differ.
class DateTimeParserTest : public ::testing::Test {
private:
    // POSIX zone strings count the hours to add to local time to reach UTC, so minus nine means
    // nine hours east.
    test_support::ScopedTimeZone m_zone{"KST-9"};
};

// The tuple holds references into f. When f is a temporary, as in tie(t.fields()), the result must
// be compared within the same expression and not stored.
auto tie(const CalendarFields& f)
{
    return std::tie(f.year, f.month, f.day, f.hour, f.minute, f.second, f.microsecond);
}

enum class Expect { Local, Utc, Fail };

struct Case {
    const char* text;
    Expect expect;
    // Not read for Fail, which is why those rows leave it empty.
    CalendarFields fields;  // local fields for Local, UTC fields for Utc
};

TEST_F(DateTimeParserTest, AcceptsExactlyTheIsoFormsThatNameARealTime)
{
    using E = Expect;
    // Each separator is optional on its own, but months, days and hours need two digits. An offset
    // is subtracted: 00:30+01:00 on 5 April becomes 23:30 on 4 April, and 08:37:09-04:30 becomes
    // 13:07:09. In 2023040506 the last four digits are month and day, which leaves 202304 as the
    // year; seven year digits are refused. A fraction needs seconds before it, and a zone needs a
    // time before it. Rows such as 24:00, second 60 or 31 April match the grammar and must still
    // fail, not roll over into the next unit.
    const Case cases[] = {
        // Plain forms.
        {"2023-04-05 13:07:09", E::Local, {2023, 4, 5, 13, 7, 9, 0}},
        {"2023-04-05T13:07:09", E::Local, {2023, 4, 5, 13, 7, 9, 0}},
        {"2023-04-05", E::Local, {2023, 4, 5, 0, 0, 0, 0}},
        {"2023-04-05T13", E::Local, {2023, 4, 5, 13, 0, 0, 0}},
        {"2023-04-05T13:07", E::Local, {2023, 4, 5, 13, 7, 0, 0}},
        {"2023-04-05T13:07:09Z", E::Utc, {2023, 4, 5, 13, 7, 9, 0}},
        {"2023-04-05T22:07:09+09:00", E::Utc, {2023, 4, 5, 13, 7, 9, 0}},
        // Compact and mixed separators.
        {"20230405", E::Local, {2023, 4, 5, 0, 0, 0, 0}},
        {"20230405T130709", E::Local, {2023, 4, 5, 13, 7, 9, 0}},
        {"20230405T130709Z", E::Utc, {2023, 4, 5, 13, 7, 9, 0}},
        {"2023-0405 13:0709", E::Local, {2023, 4, 5, 13, 7, 9, 0}},
        {"20230405T1307+0900", E::Utc, {2023, 4, 5, 4, 7, 0, 0}},
        // Fractions: 1..9+ digits, '.' or ','; digits past the sixth are truncated.
        {"2023-04-05T13:07:09.5", E::Local, {2023, 4, 5, 13, 7, 9, 500000}},
        {"2023-04-05T13:07:09,25", E::Local, {2023, 4, 5, 13, 7, 9, 250000}},
        {"2023-04-05T13:07:09.123", E::Local, {2023, 4, 5, 13, 7, 9, 123000}},
        {"2023-04-05T13:07:09.123456", E::Local, {2023, 4, 5, 13, 7, 9, 123456}},
        {"2023-04-05T13:07:09.1234569", E::Local, {2023, 4, 5, 13, 7, 9, 123456}},
        {"2023-04-05T13:07:09.999999999999Z", E::Utc, {2023, 4, 5, 13, 7, 9, 999999}},
        // Zones: with and without colon, hours only, negative, lower-case z, blank before.
        {"2023-04-05T13:07:09z", E::Utc, {2023, 4, 5, 13, 7, 9, 0}},
        {"2023-04-05T13:07:09 Z", E::Utc, {2023, 4, 5, 13, 7, 9, 0}},
        {"2023-04-05T22:07:09+0900", E::Utc, {2023, 4, 5, 13, 7, 9, 0}},
        {"2023-04-05T22:07:09+09", E::Utc, {2023, 4, 5, 13, 7, 9, 0}},
        {"2023-04-05T22:07:09 +09:00", E::Utc, {2023, 4, 5, 13, 7, 9, 0}},
        {"2023-04-05T08:37:09-04:30", E::Utc, {2023, 4, 5, 13, 7, 9, 0}},
        {"2023-04-05T00:30:00+01:00", E::Utc, {2023, 4, 4, 23, 30, 0, 0}},
        {"2023-04-05T13:07:09.5+09:00", E::Utc, {2023, 4, 5, 4, 7, 9, 500000}},
        // Leap days.
        {"2024-02-29", E::Local, {2024, 2, 29, 0, 0, 0, 0}},
        {"2000-02-29T12:00Z", E::Utc, {2000, 2, 29, 12, 0, 0, 0}},
        {"2023-02-29", E::Fail, {}},
        {"1900-02-29", E::Fail, {}},
        // Five- and six-digit and signed years; the year takes as many digits as leave a valid rest.
        {"+2023-04-05T13:07:09Z", E::Utc, {2023, 4, 5, 13, 7, 9, 0}},
        {"12023-04-05T00:00Z", E::Utc, {12023, 4, 5, 0, 0, 0, 0}},
        {"+123456-01-02T03:04:05Z", E::Utc, {123456, 1, 2, 3, 4, 5, 0}},
        {"-000001-12-31T23:59:59Z", E::Utc, {-1, 12, 31, 23, 59, 59, 0}},
        {"-0044-03-15T12:00Z", E::Utc, {-44, 3, 15, 12, 0, 0, 0}},
        {"0000-02-29T00:00Z", E::Utc, {0, 2, 29, 0, 0, 0, 0}},
        {"1969-12-31T23:59:59.5Z", E::Utc, {1969, 12, 31, 23, 59, 59, 500000}},
        {"2023040506", E::Local, {202304, 5, 6, 0, 0, 0, 0}},
        {"-271821-04-20T00:00Z", E::Utc, {-271821, 4, 20, 0, 0, 0, 0}},
        {"999999-01-01T00:00Z", E::Fail, {}},  // beyond the representable range
        {"-999999-01-01", E::Fail, {}},
        // Texts that do not match.
        {"", E::Fail, {}},
        {"05/04/2023", E::Fail, {}},
        {"2023", E::Fail, {}},
        {"202-04-05", E::Fail, {}},
        {"1234567-04-05", E::Fail, {}},
        {"2023-4-5", E::Fail, {}},
        {"2023--04-05", E::Fail, {}},
        {"2023-04-05T", E::Fail, {}},
        {"2023-04-05t13:07", E::Fail, {}},
        {"2023-04-05  13:07", E::Fail, {}},
        {"2023-04-05T1:07", E::Fail, {}},
        {"2023-04-05T13:07:09.", E::Fail, {}},
        {"2023-04-05T13.5", E::Fail, {}},
        {"2023-04-05T13:07:", E::Fail, {}},
        {"2023-04-05Z", E::Fail, {}},
        {"2023-04-05T13:07:09+9", E::Fail, {}},
        {"2023-04-05T13:07:09+09:", E::Fail, {}},
        {"2023-04-05T13:07:09+09:000", E::Fail, {}},
        {"2023-04-05T13:07:09  Z", E::Fail, {}},
        {"2023-04-05T13:07:09Z ", E::Fail, {}},
        {" 2023-04-05", E::Fail, {}},
        {"2023-04-05\n", E::Fail, {}},
        {"+-2023-04-05", E::Fail, {}},
        {"２０２３-04-05", E::Fail, {}},
        {"not a date", E::Fail, {}},
        // The grammar matches but no such time exists.
        {"2023-13-05", E::Fail, {}},
        {"2023-00-05", E::Fail, {}},
        {"2023-04-00", E::Fail, {}},
        {"2023-02-31", E::Fail, {}},
        {"2023-04-31", E::Fail, {}},
        {"2023-04-05T24:00", E::Fail, {}},
        {"2023-04-05T25:00", E::Fail, {}},
        {"2023-04-05T13:60", E::Fail, {}},
        {"2023-04-05T13:07:60", E::Fail, {}},
        {"2023-04-05T13:07:09+24:00", E::Fail, {}},
        {"2023-04-05T13:07:09+09:60", E::Fail, {}},
    };
    for (const Case& c : cases) {
        // The rows share the same assertion lines, so the trace is what names the failing text.
        SCOPED_TRACE(c.text);
        switch (c.expect) {
            case Expect::Fail:
                try {
                    parseDateTime(c.text);
                    // Reached only if nothing was thrown. The failure is non-fatal, so the
                    // remaining rows still run.
                    ADD_FAILURE() << "accepted";
                } catch (const PulsaException& e) {
                    EXPECT_EQ(e.error().kind, Error::Kind::Format);
                }
                break;
            case Expect::Local: {
                const DateTime t = parseDateTime(c.text);
                EXPECT_FALSE(t.isUtc());
                EXPECT_EQ(tie(t.fields()), tie(c.fields));
                // Matching fields alone would not show which instant is held; this compares with
                // the instant built from the same local fields.
                EXPECT_EQ(t, DateTime::fromLocalFields(c.fields));
                break;
            }
            case Expect::Utc: {
                const DateTime t = parseDateTime(c.text);
                // Holds even for +09:00, which equals the local offset: any zone in the text makes
                // the result UTC.
                EXPECT_TRUE(t.isUtc());
                EXPECT_EQ(tie(t.fields()), tie(c.fields));
                break;
            }
        }
    }
}

TEST_F(DateTimeParserTest, ZonedAndLocalFormsOfOneInstantAgree)
{
    const DateTime zulu = parseDateTime("2023-04-05T13:07:09Z");
    EXPECT_EQ(zulu, parseDateTime("2023-04-05T22:07:09+09:00"));
    // Midnight UTC that day is 1,680,652,800 s after the epoch, and 13:07:09 adds 47,229 s.
    EXPECT_EQ(zulu.microsSinceEpoch(), 1680700029LL * 1000000);
    // Local time here is UTC+9.
    EXPECT_EQ(zulu, parseDateTime("2023-04-05 22:07:09"));
}

}  // namespace
}  // namespace pulsa
