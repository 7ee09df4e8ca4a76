/*
 * Checks how a monitor unit turns raw heart and respiratory rates into published values, alarms,
 * ringing and snoozes, all on virtual time. Readings enter through updateHr, updateRr or
 * onGetEcgSampleData. Zeros are cleaned first, then updates are delivered later through streams,
 * and batches of eight delivered updates are filtered and compared with the patient's limits.
 * Because delivery is deferred, a test must run the scheduler before it looks at alarms. The
 * fixture shares one scheduler, ringer and preference store among the units of a test, so tests
 * that loop over cases dispose of each unit before building the next.
 */
#include "core/monitor_unit.h"
#include "core/in_memory_preferences.h"
#include "manual_scheduler.h"

#include <gtest/gtest.h>

using namespace pulsa;
using namespace std::chrono_literals;

namespace pulsa {
// Readable alarm types in failure messages.
void PrintTo(AlarmType t, std::ostream* os)
{
    // Indexed by the enumerator's value, so the names must keep the enum's order and cover each of
    // its values.
    static const char* names[] = {"hrLow", "hrHigh", "rrLow", "rrHigh", "ecgBatteryLow"};
    *os << names[static_cast<int>(t)];
}
}  // namespace pulsa

namespace {

// Notes the virtual time of each play instead of making a sound, so tests can check both how often
// and exactly when the ringer started.
class PlayTimeRinger : public AlarmRinger {
public:
    Future<void> playAlarmSound() override
    {
        plays.push_back(Scheduler::instance().monotonicNow());
        return makeReadyFuture();
    }
    std::vector<Micros> plays;
};

using Types = std::vector<AlarmType>;

// Reduces the log to its alarm types, in log order and with repeats kept, so that a whole log can
// be compared in one expectation.
Types logTypes(const MonitorUnit& unit)
{
    Types out;
    for (const auto& a : unit.alarmLogs())
        out.push_back(a.alarmType);
    return out;
}

// Collects what a stream delivers. The listener captures this, so a Recorder must stay where it
// was built. Deliveries are deferred: values fills while the scheduler runs, not at the moment of
// publishing.
template <class T>
struct Recorder {
    // Declared before sub, so that it exists when listening starts and is destroyed after the
    // subscription.
    std::vector<T> values;
    Subscription sub;
    explicit Recorder(Stream<T>& s) : sub(s.listen([this](const T& v) { values.push_back(v); })) {}
};

// The id matches the one in the alarms the tests build by hand.
Patient patientWith(AlarmSetting setting)
{
    Patient p;
    p.patientId = "dog-1";
    p.patientName = "Bori";
    p.alarmSetting = setting;
    return p;
}

// Alarms on, heart rate from 60 to 180, respiratory rate from 10 to 60; the limits themselves
// still count as in range.
constexpr AlarmSetting kLimits{true, 60, 180, 10, 60};

class MonitorUnitTest : public ::testing::Test {
protected:
    // The patient is set before monitoring starts, because without limits there is no alarm check.
    // Running the pending work delivers the start-up values, so they do not mix with what a test
    // publishes later. The default id 7 is the one expected in ringingUnits().
    std::unique_ptr<MonitorUnit> makeUnit(AlarmSetting setting = kLimits, bool canGenerateAlarm = true, int id = 7)
    {
        auto unit = std::make_unique<MonitorUnit>(id, services());
        unit->setPatient(patientWith(setting));
        unit->startMonitor(canGenerateAlarm);
        sched.runPending();
        return unit;
    }

    // n parameter updates, then their deferred deliveries.
    void feed(MonitorUnit& unit, int hr, int rr, int n = MonitorUnit::kAlarmBatchSize)
    {
        // Moves no virtual time and carries no ECG samples. The default count of eight completes
        // exactly one alarm batch when none was begun, while smaller counts let a test stop in the
        // middle of one.
        for (int i = 0; i < n; ++i)
            unit.onGetEcgSampleData(EcgSampleData{hr, rr, {}});
        sched.runPending();
    }

    // Hands out pointers to fixture members, which outlive the units that the tests create
    // locally.
    MonitorUnitServices services() { return {&ringer, &prefs}; }

    // Declared first and therefore destroyed last, after the ringer and the preferences.
    ScopedManualScheduler sched;
    PlayTimeRinger ringer;
    InMemoryPreferences prefs;
};

// ---- rate cleaning ----

TEST_F(MonitorUnitTest, HeartRateZeroRunsAreHeldBackThenPass)
{
    struct Case {
        const char* name;
        std::vector<int> readings;
        std::vector<std::optional<int>> published;
    };
    // Readings and published values pair up one to one, as a held zero still publishes the value
    // it repeats. In the third case the repeated value is the status code -101, because a code
    // replaces the last rate just as a reading does.
    const std::vector<Case> cases = {
        {"five zeros repeat, sixth passes, later zeros and rates pass",
         {80, 0, 0, 0, 0, 0, 0, 0, 75},
         {80, 80, 80, 80, 80, 80, 0, 0, 75}},
        {"a rate ends the run", {80, 0, 0, 90, 0}, {80, 80, 80, 90, 90}},
        {"status codes pass unchanged and end the run", {80, 0, 0, -101, 0, -301}, {80, 80, 80, -101, -101, -301}},
        {"zeros right after a clearing repeat absent", {0, 0}, {std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) {
        // A fresh unit per case, so that no zero count carries over from the one before.
        auto unit = makeUnit();
        Recorder<std::optional<int>> hr(unit->hrStream());
        sched.runPending();
        hr.values.clear();  // the replayed absent of the start-up clearing
        for (int r : c.readings)
            unit->updateHr(r);
        sched.runPending();
        EXPECT_EQ(hr.values, c.published) << c.name;
    }
}

TEST_F(MonitorUnitTest, SettledRespiratoryRateHoldsSixtyOneZeros)
{
    auto unit = makeUnit();
    // A single positive reading is enough to settle the respiratory rate. From then on zeros are
    // held for far longer than the five allowed for the heart rate.
    unit->updateRr(20);
    ASSERT_TRUE(unit->isRrCalculated());
    for (int i = 1; i <= 61; ++i) {
        unit->updateRr(0);
        ASSERT_EQ(unit->rr(), 20) << "zero #" << i;
    }
    unit->updateRr(0);
    EXPECT_EQ(unit->rr(), 0) << "the 62nd zero passes";
    unit->updateRr(0);
    EXPECT_EQ(unit->rr(), 0);
}

TEST_F(MonitorUnitTest, UnsettledRespiratoryRateSettlesOnSixtyFirstZero)
{
    auto unit = makeUnit();
    ASSERT_FALSE(unit->isRrCalculated());
    unit->updateRr(-5);
    EXPECT_EQ(unit->rr(), -5);
    EXPECT_EQ(unit->rrZeroCount(), 0) << "a negative reading changes nothing";
    // Until the rate settles, zeros are published as they are and merely counted. The 61st settles
    // the rate and resets the count, so holding starts from nothing.
    for (int i = 1; i <= 60; ++i) {
        unit->updateRr(0);
        ASSERT_FALSE(unit->isRrCalculated()) << "zero #" << i;
        ASSERT_EQ(unit->rr(), 0);
    }
    EXPECT_EQ(unit->rrZeroCount(), 60);
    unit->updateRr(0);
    EXPECT_TRUE(unit->isRrCalculated());
    EXPECT_EQ(unit->rrZeroCount(), 0);
}

TEST_F(MonitorUnitTest, ZeroShortlyAfterClearingBringsBackLastRr)
{
    struct Case {
        Micros wait;
        std::optional<int> published;
        bool settled;
    };
    // The remembered rate is good for less than three seconds: at 2.9 s a zero brings back 18 and
    // settles the rate at once, while at exactly 3 s the zero stands and the rate is unsettled.
    for (const auto& c : {Case{2900ms, 18, true}, Case{3s, 0, false}}) {
        auto unit = makeUnit();
        unit->updateRr(18);
        unit->clearVitalSigns();
        EXPECT_EQ(unit->lastRr(), 18);
        EXPECT_FALSE(unit->rr().has_value());
        sched.advance(c.wait);
        unit->updateRr(0);
        EXPECT_EQ(unit->rr(), c.published) << "after " << c.wait.count() << "us";
        EXPECT_EQ(unit->isRrCalculated(), c.settled);
    }
}

TEST_F(MonitorUnitTest, ClearingWithZeroRrKeepsNoLastRr)
{
    auto unit = makeUnit();
    unit->updateRr(18);
    // The first 61 zeros are held at 18, so it takes 62 to make the published rate 0 before the
    // clearing.
    for (int i = 0; i < 62; ++i)
        unit->updateRr(0);
    ASSERT_EQ(unit->rr(), 0);
    unit->clearVitalSigns();
    EXPECT_FALSE(unit->lastRr().has_value());
    // Comes right after the clearing, well within the time in which a remembered rate would have
    // been restored.
    unit->updateRr(0);
    EXPECT_FALSE(unit->isRrCalculated());
}

TEST_F(MonitorUnitTest, RejectsAbsentRatesBeforeAnythingChanges)
{
    auto unit = makeUnit();
    Recorder<EcgSampleData> published(unit->ecgSampleDataStream());
    Recorder<std::vector<int>> ecg(unit->ecgStream());

    // The heart rate is checked first, so its absence stops the update before the respiratory rate
    // or the samples are touched.
    EXPECT_THROW(unit->onGetEcgSampleData(EcgSampleData{std::nullopt, 20, {1, 2}}), PulsaException);
    EXPECT_FALSE(unit->hr().has_value());
    EXPECT_FALSE(unit->isRrCalculated()) << "rr not taken";

    // Absent rr before the RR settled: the HR is taken, the rest is not.
    try {
        // The heart rate is stored before the respiratory rate is checked, which is why 90 stays
        // although the call throws.
        unit->onGetEcgSampleData(EcgSampleData{90, std::nullopt, {1, 2}});
        FAIL() << "expected a rejection";
    } catch (const PulsaException& e) {
        EXPECT_EQ(e.error().kind, Error::Kind::InvalidArgument);
    }
    EXPECT_EQ(unit->hr(), 90);
    sched.runPending();
    EXPECT_TRUE(published.values.empty());
    EXPECT_TRUE(ecg.values.empty());

    // Once settled, an absent rr is published as absent.
    unit->onGetEcgSampleData(EcgSampleData{90, 20, {}});
    unit->onGetEcgSampleData(EcgSampleData{91, std::nullopt, {5}});
    sched.runPending();
    ASSERT_EQ(published.values.size(), 2u);
    EXPECT_EQ(published.values[1].hr, 91);
    EXPECT_FALSE(published.values[1].rr.has_value());
    // Two updates were accepted, but the first had no samples, so a single block arrives.
    EXPECT_EQ(ecg.values, std::vector<std::vector<int>>{{5}}) << "empty sample blocks are not published";

    unit->onGetEcgSampleData(std::nullopt);  // absent data is ignored
}

TEST_F(MonitorUnitTest, PublishedUpdateCarriesCleanedRates)
{
    auto unit = makeUnit();
    Recorder<EcgSampleData> published(unit->ecgSampleDataStream());
    unit->onGetEcgSampleData(EcgSampleData{80, 20, {}});
    // Both zeros fall within the holding runs, so the published record repeats 80 and 20 instead
    // of carrying the raw zeros.
    unit->onGetEcgSampleData(EcgSampleData{0, 0, {}});
    sched.runPending();
    ASSERT_EQ(published.values.size(), 2u);
    EXPECT_EQ(published.values[1].hr, 80);
    EXPECT_EQ(published.values[1].rr, 20);
}

// ---- silence watch and connection ----

TEST_F(MonitorUnitTest, SilenceClearsVitalsEveryFourSecondsKeepingLogAndBatteryProblem)
{
    auto unit = makeUnit();
    // One problem that clearing removes and one that it must keep. Both remain in the log, as
    // clearing vitals does not erase history.
    unit->addAlarms({Alarm{std::nullopt, "dog-1", AlarmType::hrHigh, DateTime::now()},
                     Alarm{std::nullopt, "dog-1", AlarmType::ecgBatteryLow, DateTime::now()}});
    feed(*unit, 90, 20, 1);
    Recorder<std::optional<int>> hr(unit->hrStream());
    sched.advance(3s);
    feed(*unit, 91, 20, 1);  // an update restarts the quiet period
    // 3.9 s after the second update the rates still stand, though 6.9 s have passed since the
    // first; the next 100 ms complete the four seconds.
    sched.advance(3900ms);
    EXPECT_EQ(unit->hr(), 91);
    sched.advance(100ms);
    EXPECT_FALSE(unit->hr().has_value());
    EXPECT_FALSE(unit->rr().has_value());
    EXPECT_FALSE(unit->isRrCalculated());
    EXPECT_EQ(unit->problems(), Types{AlarmType::ecgBatteryLow});
    EXPECT_EQ(unit->alarmLogs().size(), 2u);

    // Drops what was recorded so far, so that the next eight seconds show just the two repeated
    // clearings.
    hr.values.clear();
    sched.advance(8s);
    EXPECT_EQ(hr.values, (std::vector<std::optional<int>>{std::nullopt, std::nullopt})) << "cleared again every 4 s";
}

// Each kind of data has its own watch while the streams run: the ECG stalls while the rates still
// come, and the other way round; a failed stream being reopened is still watched; a shut one is not.
TEST_F(MonitorUnitTest, DataStallsKindByKindWhileTheStreamsRunAndEndsWithData)
{
    auto unit = makeUnit();
    Recorder<DataStall> stalls(unit->dataStallStream());
    sched.advance(10s);
    EXPECT_FALSE(unit->dataStall().any()) << "streams not started: nothing is expected";

    unit->onEcgConnectStatusChanged(ConnectStatus::connected);
    // The last samples arrive at 1.5 s and the last rates at 3 s, with the loop ending at 4 s. The
    // ECG is therefore due to stall at 5.5 s and the rates at 7 s.
    for (int s = 0; s < 4; ++s) {  // rates for 4 s, ECG twice a second for 2 s
        feed(*unit, 80, 20, 1);
        if (s < 2)
            unit->updateEcg({1, 2});
        sched.advance(500ms);
        if (s < 2)
            unit->updateEcg({3, 4});
        sched.advance(500ms);
    }
    sched.advance(1499ms);
    EXPECT_FALSE(unit->dataStall().any()) << "3.999 s since the last samples";
    sched.advance(1ms);
    // The first flag stands for the ECG samples, the second for the rates.
    EXPECT_EQ(unit->dataStall(), (DataStall{true, false}));
    EXPECT_FALSE(unit->isEcgReceived());
    unit->onEcgConnectStatusChanged(ConnectStatus::error);
    // Takes the clock from 5.5 s to 8.5 s, past the rates' limit at 7 s.
    sched.advance(3s);
    EXPECT_EQ(unit->dataStall(), (DataStall{true, true})) << "a failed stream counts as silent";
    unit->updateEcg({5});
    sched.runPending();
    EXPECT_EQ(unit->dataStall(), (DataStall{false, true}));
    EXPECT_TRUE(unit->isEcgReceived());

    unit->onEcgConnectStatusChanged(ConnectStatus::notFound);
    sched.advance(20s);
    EXPECT_FALSE(unit->dataStall().any()) << "shut streams: the connection status tells";
    EXPECT_FALSE(unit->isEcgReceived());
    unit->onEcgConnectStatusChanged(ConnectStatus::connected);
    sched.advance(3999ms);
    EXPECT_FALSE(unit->dataStall().any()) << "counted afresh from the streams' start";
    sched.advance(1ms);
    EXPECT_EQ(unit->dataStall(), (DataStall{true, true}));
    // Each state differs from the one before it: the 20 s with the streams shut add no repeated
    // entries.
    EXPECT_EQ(stalls.values,
              (std::vector<DataStall>{{}, {true, false}, {true, true}, {false, true}, {}, {true, true}}));
}

TEST_F(MonitorUnitTest, ClearingStopsRingingOnlyWhenNoProblemRemains)
{
    auto unit = makeUnit();
    // A rate problem goes with the rates it came from, so clearing the vitals leaves nothing to
    // ring for. A battery problem does not depend on them and survives.
    unit->addAlarms({Alarm{std::nullopt, "dog-1", AlarmType::rrLow, DateTime::now()}});
    EXPECT_EQ(ringer.ringingUnits(), std::vector<int>{7});
    unit->clearVitalSigns();
    EXPECT_TRUE(ringer.ringingUnits().empty());

    unit->addAlarms({Alarm{std::nullopt, "dog-1", AlarmType::ecgBatteryLow, DateTime::now()}});
    unit->clearVitalSigns();
    EXPECT_EQ(ringer.ringingUnits(), std::vector<int>{7}) << "the battery problem keeps it ringing";
}

TEST_F(MonitorUnitTest, DisconnectClearsVitalsZeroHistoriesAndBattery)
{
    auto unit = makeUnit();
    EXPECT_EQ(unit->ecgConnectStatus(), ConnectStatus::notFound);
    EXPECT_TRUE(unit->isNotConnected());
    unit->onEcgConnectStatusChanged(ConnectStatus::connected);
    EXPECT_FALSE(unit->isNotConnected());
    feed(*unit, 80, 20, 1);
    unit->updateHr(0);  // one zero held back
    unit->onEcgConnectStatusChanged(ConnectStatus::error);
    EXPECT_EQ(unit->hr(), 80) << "an error status clears nothing";
    EXPECT_FALSE(unit->ecgBatteryStream().hasValue());

    unit->onEcgConnectStatusChanged(ConnectStatus::disconnected);
    EXPECT_TRUE(unit->isNotConnected());
    EXPECT_FALSE(unit->hr().has_value());
    // Two layers: the stream now has a value, and that value is an absent battery level. Before
    // the disconnect nothing had been published at all.
    ASSERT_TRUE(unit->ecgBatteryStream().hasValue());
    EXPECT_FALSE(unit->ecgBatteryStream().value()->has_value());
    unit->updateHr(50);
    // Five zeros are the longest run that is held, so 50 must still show after the last of them.
    for (int i = 0; i < 5; ++i)
        unit->updateHr(0);
    EXPECT_EQ(unit->hr(), 50) << "the zero history started afresh";
}

// ---- batch filters ----

TEST(MonitorUnitFilters, TrimmedMeanOfValidValues)
{
    struct Case {
        std::vector<int> values;
        int hr;
        int rr;
    };
    // With three or more valid values, the lowest and highest are dropped and the rest averaged;
    // with fewer, the first valid one stands. Zero is valid for the heart rate but not for the
    // respiratory rate, so the first row gives 485 / 6 = 80 and 406 / 5 = 81. Negative codes are
    // left out while a valid value exists. With none, the heart rate takes the last code and the
    // respiratory rate becomes 0.
    const std::vector<Case> cases = {
        {{80, 82, 250, 81, 79, 80, 0, 83}, 80, 81},  // hr: (735-0-250)/6; rr drops the 0: (735-79-250)/5
        {{-101, -101, -101, -101, -101, -101, -101, -101}, -101, 0},
        {{-101, -101, -101, -101, -101, -101, -101, -316}, -316, 0},  // the last code stands
        {{-101, 70, -101, -101, 95, -101, -101, -101}, 70, 70},       // two valid: the first
        {{0, 0, 0, 0, 0, 0, 0, 0}, 0, 0},
        {{10, 11, 13, -1, -1, -1, -1, -1}, 11, 11},
        {{7, 9, 8, 10, 9, 9, 9, 9}, 8, 8},  // truncated: 53/6
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MonitorUnit::filterHr(c.values), c.hr) << ::testing::PrintToString(c.values);
        EXPECT_EQ(MonitorUnit::filterRr(c.values), c.rr) << ::testing::PrintToString(c.values);
    }
}

// ---- alarm check ----

TEST_F(MonitorUnitTest, BatchChecksRaiseOnceAndRecoverAtInclusiveLimits)
{
    struct Step {
        int hr;
        int rr;
        // The log accumulates over the steps, while problems holds just the conditions that are
        // still present.
        Types log;       // whole log after the batch
        Types problems;  // after the batch
        bool ringing;
    };
    struct Case {
        const char* name;
        AlarmSetting setting;
        std::vector<Step> steps;
    };
    // These two sit on either side of the point where -316 begins to count as a low heart rate: a
    // lower limit of 40 does not raise, 41 does.
    const AlarmSetting hrLow40{true, 40, 180, 10, 60};
    const AlarmSetting hrLow41{true, 41, 180, 10, 60};
    // Repeating a violation adds no second log entry while the problem stands. With -301 the
    // problem is gone by the end of the batch, so the next batch logs it again, and the log grows
    // although nothing is left ringing.
    const std::vector<Case> cases = {
        {"high limit is inclusive",
         kLimits,
         {{180, 20, {}, {}, false},
          {181, 20, {AlarmType::hrHigh}, {AlarmType::hrHigh}, true},
          {181, 20, {AlarmType::hrHigh}, {AlarmType::hrHigh}, true},
          {180, 20, {AlarmType::hrHigh}, {}, false}}},
        {"low limits are inclusive",
         kLimits,
         {{60, 10, {}, {}, false},
          {59, 9, {AlarmType::hrLow, AlarmType::rrLow}, {AlarmType::hrLow, AlarmType::rrLow}, true},
          {60, 9, {AlarmType::hrLow, AlarmType::rrLow}, {AlarmType::rrLow}, true},
          {60, 10, {AlarmType::hrLow, AlarmType::rrLow}, {}, false}}},
        {"hr and rr in one batch: hr first",
         kLimits,
         {{200, 61, {AlarmType::hrHigh, AlarmType::rrHigh}, {AlarmType::hrHigh, AlarmType::rrHigh}, true}}},
        {"-316 with hrLow 40 raises nothing", hrLow40, {{-316, 20, {}, {}, false}}},
        {"-316 with hrLow 41 raises hrLow", hrLow41, {{-316, 20, {AlarmType::hrLow}, {AlarmType::hrLow}, true}}},
        {"-101 raises hrLow and keeps it",
         kLimits,
         {{-101, 20, {AlarmType::hrLow}, {AlarmType::hrLow}, true},
          {-101, 20, {AlarmType::hrLow}, {AlarmType::hrLow}, true}}},
        {"other codes raise nothing", kLimits, {{-5, 20, {}, {}, false}}},
        {"-301 raises and clears in the same batch, again each batch",
         kLimits,
         {{-301, 20, {AlarmType::hrHigh}, {}, false}, {-301, 20, {AlarmType::hrHigh, AlarmType::hrHigh}, {}, false}}},
    };
    for (const auto& c : cases) {
        // The ringer is shared by the cases, so earlier plays must not be counted here.
        ringer.plays.clear();
        auto unit = makeUnit(c.setting);
        int expectedPlays = 0;
        Types previousLog;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const auto& s = c.steps[i];
            feed(*unit, s.hr, s.rr);
            EXPECT_EQ(logTypes(*unit), s.log) << c.name << " batch " << i;
            EXPECT_EQ(unit->problems(), s.problems) << c.name << " batch " << i;
            EXPECT_EQ(unit->problemsStream().value(), s.problems) << c.name << " batch " << i;
            EXPECT_EQ(!ringer.ringingUnits().empty(), s.ringing) << c.name << " batch " << i;
            // Counts batches that added to the log, not alarms: the step that raises hrLow and
            // rrLow together expects one play.
            if (s.log.size() > previousLog.size())
                ++expectedPlays;  // each new alarm starts the ringer afresh
            previousLog = s.log;
        }
        EXPECT_EQ(static_cast<int>(ringer.plays.size()), expectedPlays) << c.name;
        // Stops this unit's ringing, because the next case expects the shared ringer to be silent
        // unless its own unit rings.
        unit->dispose();
        sched.runPending();
    }
}

TEST_F(MonitorUnitTest, AlarmRecordCarriesPatientAndTime)
{
    auto unit = makeUnit();
    // Moves the clock away from the start, so the alarm's time has to be that of the batch.
    // Feeding takes no virtual time, which allows an exact comparison below.
    sched.advance(90s);
    feed(*unit, 200, 20);
    ASSERT_EQ(unit->alarmLogs().size(), 1u);
    const Alarm& a = unit->alarmLogs()[0];
    // Alarms raised by the unit itself carry no key.
    EXPECT_FALSE(a.key.has_value());
    EXPECT_EQ(a.patientId, "dog-1");
    EXPECT_EQ(a.dateTime, DateTime::now());
    EXPECT_FALSE(a.dateTime.isUtc());
    ASSERT_TRUE(unit->alarmLogsStream().value().has_value());
    EXPECT_EQ(unit->alarmLogsStream().value()->size(), 1u);
}

TEST_F(MonitorUnitTest, BatchCountsOnlyUpdatesPublishedWithSettledRr)
{
    auto unit = makeUnit();
    // Published before the RR settles: left out even though the RR has settled by delivery.
    unit->onGetEcgSampleData(EcgSampleData{200, 0, {}});
    // Seven settled updates follow one unsettled, so eight were delivered but seven count and the
    // batch is still one short.
    for (int i = 0; i < 7; ++i)
        unit->onGetEcgSampleData(EcgSampleData{200, 20, {}});
    sched.runPending();
    EXPECT_TRUE(unit->alarmLogs().empty());
    // Unsettled updates in between do not break the batch either.
    unit->clearVitalSigns();
    // Within three seconds a zero would bring back 20 and settle the rate, and the next updates
    // would then count towards the batch.
    sched.advance(3s);  // past the memory of the last RR
    feed(*unit, 200, 0, 3);
    EXPECT_FALSE(unit->isRrCalculated());
    // The eighth counted update: the seven from before the clearing are still in the batch.
    feed(*unit, 200, 20, 1);
    EXPECT_EQ(logTypes(*unit), Types{AlarmType::hrHigh});
}

TEST_F(MonitorUnitTest, StoppedMonitorChecksNothing)
{
    auto unit = makeUnit();
    unit->stopMonitor();
    EXPECT_FALSE(unit->isMonitored());
    // A full batch well above the limit, which would raise hrHigh in a monitored unit.
    feed(*unit, 200, 20);
    EXPECT_TRUE(unit->alarmLogs().empty());
}

TEST_F(MonitorUnitTest, NewLimitsApplyAtNextBatch)
{
    auto unit = makeUnit();
    feed(*unit, 150, 20, 4);
    // Changing the patient halfway keeps the four collected updates. The average of 150 was fine
    // under 180 but is above 120, the limit in force when the batch completes.
    unit->setPatient(patientWith({true, 60, 120, 10, 60}));
    feed(*unit, 150, 20, 4);
    EXPECT_EQ(logTypes(*unit), Types{AlarmType::hrHigh});
}

TEST_F(MonitorUnitTest, WithoutAlarmGenerationConditionsOnlyMarkALoggedUnit)
{
    auto unit = makeUnit(kLimits, /*canGenerateAlarm=*/false);
    // With alarm generation off, a violation is marked as a problem only if the unit's log already
    // holds an alarm.
    feed(*unit, 200, 20);
    EXPECT_TRUE(unit->problems().empty()) << "an empty log: violations change nothing";
    EXPECT_TRUE(ringer.ringingUnits().empty());

    unit->addAlarms({Alarm{std::nullopt, "dog-1", AlarmType::rrHigh, DateTime::now()}});
    // Leaves out plays caused by adding the alarm, so the last check concerns the batch alone.
    ringer.plays.clear();
    feed(*unit, 200, 20);
    EXPECT_EQ(logTypes(*unit), Types{AlarmType::rrHigh}) << "no alarm record is made";
    EXPECT_EQ(unit->problems(), Types{AlarmType::hrHigh}) << "hrHigh marked, rrHigh recovered";
    EXPECT_EQ(ringer.ringingUnits(), std::vector<int>{7});
    EXPECT_TRUE(ringer.plays.empty()) << "already ringing";
}

TEST_F(MonitorUnitTest, AlarmsOffIgnoresBatchesAndDiscardsAlarms)
{
    auto unit = makeUnit({false, 60, 180, 10, 60});
    EXPECT_FALSE(unit->canRingAlarm());
    EXPECT_EQ(unit->alarmOnOffStream().value(), false);
    feed(*unit, 200, 20);
    unit->addAlarms({Alarm{std::nullopt, "dog-1", AlarmType::hrHigh, DateTime::now()}});
    EXPECT_TRUE(unit->alarmLogs().empty());
    EXPECT_TRUE(unit->problems().empty());
    // Discarded alarms do not reach the stream either: it has not published even an empty log.
    EXPECT_FALSE(unit->alarmLogsStream().hasValue());

    MonitorUnit noPatient(8, services());
    EXPECT_FALSE(noPatient.canRingAlarm()) << "no limits, no alarm check";
}

// ---- snooze ----

TEST_F(MonitorUnitTest, SnoozeLengthComesFromPreferences)
{
    struct Case {
        std::map<std::string, int> values;
        Micros length;
    };
    // With nothing stored the snooze lasts five minutes; a stored 2 makes it two.
    for (const auto& c : {Case{{}, 5min}, Case{{{"snoozeMinutes", 2}}, 2min}}) {
        // Declared before the unit that points to it, so it is destroyed after the unit.
        InMemoryPreferences store(c.values);
        MonitorUnit unit(7, {&ringer, &store});
        unit.setPatient(patientWith(kLimits));
        unit.startMonitor(true);
        // The length is read once the store has opened, so the snooze begins while the pending
        // work runs, not inside this call.
        auto done = unit.startSnooze();
        sched.runPending();
        EXPECT_TRUE(done.hasValue());
        EXPECT_TRUE(unit.isOnSnooze());
        // One second before the end the unit is still snoozed; the next second lands exactly on
        // the end.
        sched.advance(c.length - 1s);
        EXPECT_TRUE(unit.isOnSnooze());
        sched.advance(1s);
        EXPECT_FALSE(unit.isOnSnooze());
        EXPECT_EQ(unit.isOnSnoozeStream().value(), false);
    }
}

TEST_F(MonitorUnitTest, SnoozeClearsAlarmsAndGatesChecks)
{
    auto unit = makeUnit();
    feed(*unit, 200, 20);
    ASSERT_EQ(ringer.ringingUnits(), std::vector<int>{7});

    // Checked before the scheduler runs: clearing the alarms does not wait for the preferences to
    // open.
    unit->startSnooze();
    EXPECT_TRUE(unit->alarmLogs().empty()) << "cleared at once";
    EXPECT_TRUE(unit->problems().empty());
    EXPECT_TRUE(ringer.ringingUnits().empty());
    sched.runPending();
    ASSERT_TRUE(unit->isOnSnooze());
    EXPECT_FALSE(unit->canRingAlarm());

    feed(*unit, 200, 20,
         12);  // one batch dropped whole, four updates into the next
    unit->addAlarms({Alarm{std::nullopt, "dog-1", AlarmType::hrHigh, DateTime::now()}});
    EXPECT_TRUE(unit->alarmLogs().empty()) << "nothing raised or added while snoozed";
    EXPECT_TRUE(ringer.ringingUnits().empty());
    EXPECT_EQ(unit->hr(), 200) << "rates go on updating";
}

// When a snooze ends, the last eight updates are checked at once: a violation that still holds rings
// again within the second, not a whole batch (up to 8 s) later.
TEST_F(MonitorUnitTest, SnoozeEndChecksTheLatestUpdatesAtOnce)
{
    prefs.setInt("snoozeMinutes", 2);
    struct Case {
        const char* name;
        bool byTimer;
        std::vector<int> hrsDuringSnooze;  // RR 20 throughout
        Types raised;
    };
    // The short cases rely on the five updates before the snooze still being among the last eight.
    // Five of 200 and three of 90 add up to 1270; without the lowest and highest that is 980 / 6 =
    // 163, below the limit of 180, so nothing is raised.
    const std::vector<Case> cases = {
        {"finish, still too fast", false, std::vector<int>(12, 200), {AlarmType::hrHigh}},
        {"timer end, still too fast", true, std::vector<int>(12, 200), {AlarmType::hrHigh}},
        {"finish, back in range", false, std::vector<int>(12, 90), {}},
        {"timer end, back in range", true, std::vector<int>(12, 90), {}},
        {"finish, recovered in the last eight", false, {200, 200, 200, 200, 90, 90, 90, 90, 90, 90, 90, 90}, {}},
        {"finish after three updates, the last eight still too fast", false, {200, 200, 200}, {AlarmType::hrHigh}},
        {"finish after three updates, the last eight recovering", false, {90, 90, 90}, {}},
    };
    for (const auto& c : cases) {
        auto unit = makeUnit();
        feed(*unit, 200, 20);
        const Micros start = sched.monotonicNow();
        unit->startSnooze();
        sched.runPending();
        ASSERT_TRUE(unit->isOnSnooze()) << c.name;
        // One update a second, the last one a second before the snooze ends; a short snooze ends
        // three seconds after it started.
        const Micros end = start + (c.byTimer ? 2min : c.hrsDuringSnooze.size() < 8 ? 3s : 90s);
        // Three updates start right at the snooze's start, so no silent gap drops the earlier
        // ones. Twelve fill the last eight by themselves, so the long wait before them does not
        // matter.
        sched.advanceTo(end - Seconds(c.hrsDuringSnooze.size()));
        ringer.plays.clear();
        for (int hr : c.hrsDuringSnooze) {
            unit->onGetEcgSampleData(EcgSampleData{hr, 20, {}});
            sched.runPending();
            // The last of these steps lands on the end, where the timer cases stop snoozing
            // without a call.
            sched.advance(1s);
        }
        if (!c.byTimer)
            unit->stopSnooze();
        ASSERT_FALSE(unit->isOnSnooze()) << c.name;
        // Gives a late alarm the chance to appear; the recorded play time then shows that it came
        // at the end itself, not within this second.
        sched.advance(1s);
        EXPECT_EQ(logTypes(*unit), c.raised) << c.name;
        if (c.raised.empty()) {
            EXPECT_TRUE(ringer.plays.empty()) << c.name;
        } else {
            ASSERT_EQ(ringer.plays.size(), 1u) << c.name;
            EXPECT_EQ(ringer.plays[0], end) << c.name << ": rings at the snooze's end";
        }
        unit->dispose();
        sched.runPending();
    }
}

TEST_F(MonitorUnitTest, SnoozeEndAfterAGapOrOnDisposeRaisesNothing)
{
    auto unit = makeUnit();
    unit->startSnooze();
    sched.runPending();
    feed(*unit, 200, 20);
    // The clearing also forgets the latest updates, so the eight high ones fed above are no longer
    // there to be checked.
    sched.advance(MonitorUnit::kSilencePeriod);  // updates stop: the vitals are cleared
    unit->stopSnooze();
    EXPECT_TRUE(unit->alarmLogs().empty()) << "rates from before the gap are not checked";

    unit->startSnooze();
    sched.runPending();
    feed(*unit, 200, 20);
    // Eight high updates are waiting and the snooze ends here, but disposal must not run the check
    // that stopSnooze would.
    unit->dispose();
    EXPECT_TRUE(unit->alarmLogs().empty());
    EXPECT_TRUE(ringer.ringingUnits().empty()) << "a disposed unit does not ring";
}

TEST_F(MonitorUnitTest, SnoozeAgainClearsButDoesNotExtend)
{
    prefs.setInt("snoozeMinutes", 2);
    auto unit = makeUnit();
    unit->startSnooze();
    // Also opens the store and starts the two-minute timer, so the second call below meets a
    // running snooze.
    sched.advance(1min);
    unit->addAlarms({Alarm{std::nullopt, "dog-1", AlarmType::hrHigh, DateTime::now()}});  // discarded anyway
    unit->startSnooze();
    sched.advance(1min);
    EXPECT_FALSE(unit->isOnSnooze()) << "ends two minutes after the first start";
}

TEST_F(MonitorUnitTest, SnoozeFailsWhenStoreCannotOpenButAlarmsAreCleared)
{
    // The alarms are cleared before the store is opened, so a failed open still silences the unit
    // but leaves it unsnoozed and able to ring again.
    prefs.setFailOpen(true);
    auto unit = makeUnit();
    feed(*unit, 200, 20);
    auto done = unit->startSnooze();
    sched.runPending();
    EXPECT_TRUE(done.hasError());
    EXPECT_TRUE(unit->alarmLogs().empty());
    EXPECT_TRUE(ringer.ringingUnits().empty());
    EXPECT_FALSE(unit->isOnSnooze());

    // A missing store is accepted at construction and reported when a snooze needs it, unlike a
    // missing ringer, which the constructor refuses.
    MonitorUnit noStore(8, {&ringer, nullptr});
    done = noStore.startSnooze();
    sched.runPending();
    ASSERT_TRUE(done.hasError()) << "no store given";
    EXPECT_EQ(done.error().kind, Error::Kind::NotFound);
    EXPECT_FALSE(noStore.isOnSnooze());
}

TEST_F(MonitorUnitTest, DisposeDuringPendingSnoozeLeavesUnitUntouched)
{
    // Keeps the open pending, so that disposal falls between the request and the start of the
    // snooze.
    prefs.setHoldOpen(true);
    // The second round also destroys the unit, so the late completion must not touch it.
    for (bool destroyed : {false, true}) {
        auto unit = makeUnit();
        auto done = unit->startSnooze();
        unit->dispose();
        if (destroyed)
            unit.reset();
        prefs.completePendingOpens();
        sched.runPending();
        ASSERT_TRUE(done.hasError()) << destroyed;
        EXPECT_EQ(done.error().kind, Error::Kind::Abandoned) << "the snooze never started";
        if (unit) {
            EXPECT_EQ(unit->isOnSnoozeStream().value(), false) << "disposed units stay unsnoozed";
        }
        EXPECT_EQ(sched.timerCount(), 0u) << "no snooze timer started";
    }
}

// ---- life cycle and forms ----

TEST_F(MonitorUnitTest, DisposeClearsAlarmsClosesStreamsAndIgnoresLateUpdates)
{
    auto unit = makeUnit();
    feed(*unit, 200, 20);
    bool snoozeDone = false;
    // The second callback reports the end of the stream. Like values, it arrives when the
    // scheduler runs, so it is checked after runPending().
    auto sub = unit->isOnSnoozeStream().listen([](bool) {}, [&] { snoozeDone = true; });
    // Wraps the disposal alone, so the text searched below comes from it and from nothing earlier.
    testing::internal::CaptureStderr();
    unit->dispose();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("7 disposed~~"), std::string::npos) << log;
    EXPECT_TRUE(unit->isDisposed());
    EXPECT_TRUE(ringer.ringingUnits().empty());
    EXPECT_TRUE(unit->alarmLogs().empty());
    EXPECT_TRUE(unit->hrStream().isClosed());
    // A closed stream still answers with its last value.
    EXPECT_EQ(unit->isOnSnoozeStream().value(), false);
    sched.runPending();
    EXPECT_TRUE(snoozeDone);

    // Late data and status changes must be ignored: either could otherwise start a timer again on
    // a disposed unit.
    unit->onGetEcgSampleData(EcgSampleData{90, 20, {1}});
    unit->onEcgConnectStatusChanged(ConnectStatus::disconnected);
    sched.advance(10s);
    EXPECT_EQ(sched.timerCount(), 0u) << "no timer left running";
}

TEST_F(MonitorUnitTest, NeedsARinger)
{
    try {
        MonitorUnit unit(1, {nullptr, &prefs});
        FAIL() << "built without a ringer";
    } catch (const PulsaException& e) {
        EXPECT_EQ(e.error().kind, Error::Kind::InvalidArgument);
    }
}

TEST_F(MonitorUnitTest, JsonFormAndLogOrder)
{
    MonitorUnit fresh(42, services());
    // Ids that are not set are written as null, not left out.
    EXPECT_EQ(fresh.toJson(), R"({"unit_id":42,"ecg_device_id":null,"is_monitored":false,"patient_id":null})");
    fresh.setPatient(patientWith(kLimits));
    EXPECT_EQ(fresh.toJson(), R"({"unit_id":42,"ecg_device_id":null,"is_monitored":false,"patient_id":"dog-1"})");

    auto unit = makeUnit();
    const DateTime t0 = DateTime::now();
    // Added with times 1, 3 and 2, so arrival order and time order differ. The log keeps arrival
    // order, while the descending form sorts a copy by time: 3, 2, 1.
    unit->addAlarms({Alarm{std::nullopt, "dog-1", AlarmType::hrHigh, t0.addMicros(1)},
                     Alarm{std::nullopt, "dog-1", AlarmType::rrLow, t0.addMicros(3)},
                     Alarm{std::nullopt, "dog-1", AlarmType::hrLow, t0.addMicros(2)}});
    EXPECT_EQ(logTypes(*unit), (Types{AlarmType::hrHigh, AlarmType::rrLow, AlarmType::hrLow}));
    Types desc;
    for (const auto& a : unit->alarmLogsOrderByDesc())
        desc.push_back(a.alarmType);
    EXPECT_EQ(desc, (Types{AlarmType::rrLow, AlarmType::hrLow, AlarmType::hrHigh}));
    EXPECT_EQ(logTypes(*unit), (Types{AlarmType::hrHigh, AlarmType::rrLow, AlarmType::hrLow})) << "log not reordered";
}

}  // namespace
