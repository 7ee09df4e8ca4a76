// Date formats, JSON forms and alarm classification of the domain records.
#include "core/alarm_utils.h"
#include "core/date_time_utils.h"
#include "core/jsonify.h"
#include "manual_scheduler.h"
#include "scoped_time_zone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <set>
#include <string>

using namespace pulsa;

namespace {

// Runs each test in a fixed zone without daylight saving (UTC+9) so local fields are predictable,
// and restores the process zone afterwards.
class DomainTest : public ::testing::Test {
protected:
    // A named zone is looked up in the system's zone database, so the expected texts depend on
    // that entry being installed.
    test_support::ScopedTimeZone m_zone{"Asia/Seoul"};

    // Reads the fields in the current process zone, so it relies on m_zone being in force. The
    // last argument is in microseconds: 89000 means 89 ms.
    static DateTime local(int y, int mo, int d, int h, int mi, int s, int us = 0)
    {
        return DateTime::fromLocalFields({y, mo, d, h, mi, s, us});
    }
};

TEST_F(DomainTest, AddPadPadsToTwoDigits)
{
    // Two digits is a minimum width, so 123 passes through uncut.
    const std::pair<int, const char*> cases[] = {{0, "00"}, {7, "07"}, {5, "05"}, {12, "12"}, {59, "59"}, {123, "123"}};
    for (const auto& [n, expected] : cases)
        EXPECT_EQ(DateTimeUtils::addPad(n), expected) << n;
}

TEST_F(DomainTest, BasicFormatsReadFieldsAsHeld)
{
    const DateTime t = local(2021, 3, 5, 8, 9, 10);
    EXPECT_EQ(DateTimeUtils::toBasicFormat(t), "2021-03-05 08:09:10");
    // The short form drops the year as well as the seconds.
    EXPECT_EQ(DateTimeUtils::toBasicFormatWithoutSeconds(t), "03-05 08:09");

    // A UTC value shows UTC fields; the same instant as local time shows Seoul's fields.
    const DateTime utc = DateTime::fromUtcFields({2021, 3, 4, 23, 30, 0, 0});
    // Formatting does no zone conversion. Only toLocal adds the nine hours, which carries 23:30 on
    // the 4th to 08:30 on the 5th.
    EXPECT_EQ(DateTimeUtils::toBasicFormat(utc), "2021-03-04 23:30:00");
    EXPECT_EQ(DateTimeUtils::toBasicFormat(utc.toLocal()), "2021-03-05 08:30:00");
}

TEST_F(DomainTest, SimpleStringDependsOnDaysSinceStartOfDay)
{
    struct Case {
        DateTime t;
        DateTime now;
        const char* expected;
    };
    const DateTime morning = local(2024, 3, 7, 10, 0, 0);
    // The rows fix how days are counted: from t with its hour set to zero but its minutes kept, up
    // to now. For 10:30 on the 6th the count starts at 00:30, so 00:20 on the 7th is 23 h 50 min
    // later and still zero days. For 23:50 it starts at 00:50, and 10:00 the next day is past one
    // day although only about ten hours have gone by. Zero days or a future time gives the time
    // alone, 1 to 364 days adds month and day, and 365 or more adds the year.
    const Case cases[] = {
        {local(2024, 3, 7, 9, 50, 0), morning, "09:50:00"},                       // 10 minutes ago
        {local(2024, 3, 6, 10, 30, 0), local(2024, 3, 7, 0, 20, 0), "10:30:00"},  // < 1 day after 00:30
        {local(2024, 3, 6, 23, 50, 0), morning, "03-06 23:50:00"},
        {local(2024, 3, 6, 10, 0, 0), local(2024, 3, 7, 0, 0, 0), "03-06 10:00:00"},  // exactly one day
        {local(2024, 3, 6, 10, 0, 0), local(2024, 3, 6, 23, 59, 59, 999999), "10:00:00"},
        {local(2023, 3, 9, 0, 0, 0), local(2024, 3, 7, 0, 0, 0), "03-09 00:00:00"},       // 364 days
        {local(2023, 3, 8, 0, 0, 0), local(2024, 3, 7, 0, 0, 0), "2023-03-08 00:00:00"},  // 365 days
        {local(2023, 2, 2, 4, 5, 6), morning, "2023-02-02 04:05:06"},                     // ~400 days
        {local(2024, 3, 9, 7, 0, 0), morning, "07:00:00"},                                // in the future
    };
    for (const auto& c : cases)
        EXPECT_EQ(DateTimeUtils::toSimpleString(c.t, c.now), c.expected) << DateTimeUtils::toBasicFormat(c.t);
}

TEST_F(DomainTest, SimpleStringWithoutNowUsesSchedulerClock)
{
    ScopedManualScheduler sched;  // wall clock 2024-03-07 00:00 UTC = 09:00 in Seoul
    // Comes from the same virtual clock that toSimpleString falls back to, and nothing advances it
    // in between, so the results do not depend on when the test runs.
    const DateTime now = DateTime::now();
    EXPECT_EQ(DateTimeUtils::toSimpleString(now.addMicros(-10LL * 60 * 1000000)), "08:50:00");
    EXPECT_EQ(DateTimeUtils::toSimpleString(now.addMicros(-2LL * 24 * 3600 * 1000000)), "03-05 09:00:00");
}

TEST_F(DomainTest, DateTimeJsonHasMillisOptionalMicrosAndZoneMark)
{
    // Three fraction digits are written even when they are zero, and six when there is a part
    // below a millisecond: 89000 us gives .089, 89123 gives .089123 and 5 gives .000005. Only a
    // UTC value ends in Z; a local one carries no offset.
    EXPECT_EQ(dateTimeToJson(local(2021, 3, 4, 5, 6, 7, 89000)), "2021-03-04T05:06:07.089");
    EXPECT_EQ(dateTimeToJson(local(2021, 3, 4, 5, 6, 7, 89123)), "2021-03-04T05:06:07.089123");
    EXPECT_EQ(dateTimeToJson(local(2021, 3, 4, 5, 6, 7, 5)), "2021-03-04T05:06:07.000005");
    EXPECT_EQ(dateTimeToJson(local(2021, 3, 4, 5, 6, 7)), "2021-03-04T05:06:07.000");
    EXPECT_EQ(dateTimeToJson(DateTime::fromUtcFields({2021, 3, 4, 5, 6, 7, 120000})), "2021-03-04T05:06:07.120Z");
}

TEST_F(DomainTest, RecordJsonFormsKeepKeyOrderAndWriteAbsentAsNull)
{
    const DateTime t = local(2024, 1, 2, 3, 4, 5);
    // The quotes belong to the text, so it can be joined directly between the raw JSON pieces.
    const char* ts = "\"2024-01-02T03:04:05.000\"";

    Patient patient{"p1", "Coco", std::nullopt, t, {true, 40, 180, 10, 60}};
    // Comparing the dumped text, not single members, is what checks key order and shows that an
    // absent species is written as null instead of being left out.
    EXPECT_EQ(toJson(patient).dump(),
              std::string(R"({"patient_id":"p1","patient_name":"Coco","species":null,"admission_date":)") + ts +
                  R"(,"alarm_setting":{"on_off":true,"hr_low":40,"hr_high":180,"rr_low":10,"rr_high":60}})");
    patient.species = Species::feline;
    EXPECT_EQ(toJson(patient)["species"].toString(), "feline");

    EXPECT_EQ(toJson(Alarm{std::nullopt, "p1", AlarmType::ecgBatteryLow, t}).dump(),
              std::string(R"({"key":null,"patient_id":"p1","alarm_type":"EcgBatteryRow","date_time":)") + ts + "}");
    EXPECT_EQ(toJson(Alarm{3, "p1", AlarmType::rrHigh, t})["key"].toInt(), 3);

    EXPECT_EQ(toJson(VitalSigns{7, "p1", 72, 20, t}).dump(),
              std::string(R"({"key":7,"patient_id":"p1","hr":72,"rr":20,"record_time":)") + ts + "}");

    // The record holds a whole Patient, but its JSON carries only the patient_id.
    EcgRecord record{12, "p1", "rec", t, false, 88, 128, patient};
    EXPECT_EQ(toJson(record).dump(), std::string(R"({"key":12,"patient_id":"p1","record_name":"rec","start_date":)") +
                                         ts + R"(,"is_recording":false,"average_hr":88,"sample_rate":128})");

    // Samples are written as one comma-separated string, not as a JSON array, so an empty list
    // gives an empty string.
    EXPECT_EQ(toJson(EcgSample{std::nullopt, 12, t, {12, -3, 0}}).dump(),
              std::string(R"({"key":null,"ecg_record_key":12,"record_time":)") + ts + R"(,"ecg":"12,-3,0"})");
    EXPECT_EQ(ecgToJson({}), "");
}

TEST_F(DomainTest, AlarmTypeAndSpeciesTexts)
{
    EXPECT_EQ(alarmTypeToJson(AlarmType::hrLow), "HrLow");
    EXPECT_EQ(alarmTypeToJson(AlarmType::hrHigh), "HrHigh");
    EXPECT_EQ(alarmTypeToJson(AlarmType::rrLow), "RrLow");
    EXPECT_EQ(alarmTypeToJson(AlarmType::rrHigh), "RrHigh");
    EXPECT_EQ(alarmTypeToJson(AlarmType::ecgBatteryLow), "EcgBatteryRow");
    EXPECT_EQ(speciesToJson(Species::canine), "canine");
    EXPECT_EQ(speciesToJson(Species::feline), "feline");
}

TEST(JsonValueTest, DumpEscapesStringsAndKeepsUtf8Valid)
{
    EXPECT_EQ(JsonValue("a\"b\\c\n\t\x01 \xEC\x9E\xAC").dump(), "\"a\\\"b\\\\c\\n\\t\\u0001 \xEC\x9E\xAC\"");
    // A stray byte and a truncated sequence cannot be written as they are.
    EXPECT_EQ(JsonValue("x\xFFy").dump(), "\"x\xEF\xBF\xBDy\"");
    // Each byte that cannot be used becomes its own U+FFFD, which is EF BF BD in UTF-8: two for
    // the cut-off sequence, three for the encoded surrogate.
    EXPECT_EQ(JsonValue("\xEC\x9E").dump(), "\"\xEF\xBF\xBD\xEF\xBF\xBD\"");
    EXPECT_EQ(JsonValue("\xED\xA0\x80").dump(), "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");  // a surrogate
}

TEST(JsonValueTest, ObjectsKeepInsertionOrderAndNumbersStayValid)
{
    JsonValue v = JsonValue::object({{"z", 1}, {"a", JsonValue::array({true, nullptr, 1.5})}});
    // Setting z again replaces its value in place, so it stays first, while the new key m goes to
    // the end. set can be chained.
    v.set("m", "x").set("z", 2);
    EXPECT_EQ(v.dump(), R"({"z":2,"a":[true,null,1.5],"m":"x"})");
    EXPECT_TRUE(v["missing"].isNull());
    // JSON has no notation for NaN or infinity, so both are written as null to keep the output
    // parseable.
    EXPECT_EQ(JsonValue(std::numeric_limits<double>::quiet_NaN()).dump(), "null");
    EXPECT_EQ(JsonValue(INFINITY).dump(), "null");
}

TEST(AlarmUtilsTest, GetAlarmTypeUsesStrictInclusiveLimits)
{
    struct Case {
        AlarmParameter p;
        int value;
        std::optional<int> low, high;
        std::optional<AlarmType> expected;
    };
    // A value equal to a limit raises no alarm: 40 and 180 pass, 39 and 181 do not. Both limits
    // must be present, so 200 against a high of 180 gives nothing while the low is absent. The
    // parameter decides whether the result is an hr or an rr type.
    const Case cases[] = {
        {AlarmParameter::hr, 40, 40, 180, std::nullopt},
        {AlarmParameter::hr, 180, 40, 180, std::nullopt},
        {AlarmParameter::hr, 39, 40, 180, AlarmType::hrLow},
        {AlarmParameter::hr, 181, 40, 180, AlarmType::hrHigh},
        {AlarmParameter::rr, 61, 10, 60, AlarmType::rrHigh},
        {AlarmParameter::rr, 9, 10, 60, AlarmType::rrLow},
        {AlarmParameter::hr, 200, std::nullopt, 180, std::nullopt},
        {AlarmParameter::rr, 0, 10, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(getAlarmType(c.p, c.value, c.low, c.high), c.expected) << c.value;
}

TEST(AlarmUtilsTest, ProblemsContainsHrAndRr)
{
    using V = std::vector<AlarmType>;
    EXPECT_FALSE(Problems::containsHr(V{}));
    EXPECT_FALSE(Problems::containsRr(V{}));
    // A low battery counts as neither hr nor rr, so only rrLow matters in this pair of checks.
    EXPECT_FALSE(Problems::containsHr(V{AlarmType::rrLow, AlarmType::ecgBatteryLow}));
    EXPECT_TRUE(Problems::containsRr(V{AlarmType::rrLow, AlarmType::ecgBatteryLow}));
    EXPECT_TRUE(Problems::containsHr(V{AlarmType::hrHigh}));
    // The checks accept a set as well as a vector.
    EXPECT_FALSE(Problems::containsRr(std::set<AlarmType>{AlarmType::hrLow, AlarmType::hrHigh}));
    EXPECT_TRUE(Problems::containsRr(std::set<AlarmType>{AlarmType::rrHigh}));
}

}  // namespace
