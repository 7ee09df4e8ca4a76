#include "core/alarm_ringer.h"
#include "core/monitor_unit.h"
#include "core/service_registry.h"
#include "manual_scheduler.h"

#include <gtest/gtest.h>

using namespace pulsa;
using namespace std::chrono_literals;

namespace {

// Records the virtual time of every play; can be made to fail.
class RecordingRinger : public AlarmRinger {
public:
    Future<void> playAlarmSound() override
    {
        plays.push_back(std::chrono::duration_cast<Seconds>(Scheduler::instance().monotonicNow()).count());
        if (failWith == 1)
            throw std::runtime_error("no sound device");
        if (failWith == 2)
            return makeFailedFuture<void>(Error::fileSystem("temporary folder is read-only"));
        return makeReadyFuture();
    }
    std::vector<long long> plays;  // seconds
    int failWith = 0;
};

using Plays = std::vector<long long>;

TEST(AlarmRinger, TwoUnitsShareOneRepeatingSound)
{
    ScopedManualScheduler sched;
    RecordingRinger ringer;
    const int a = 1, b = 2;
    ringer.startRingAlarm(a);
    sched.advanceTo(14s);
    ringer.startRingAlarm(b);  // sounds at once and restarts the period
    sched.advanceTo(30s);
    ringer.stopRingAlarm(a);
    EXPECT_EQ(ringer.ringingUnits(), std::vector<int>{b});
    sched.advanceTo(40s);
    ringer.stopRingAlarm(b);
    sched.advanceTo(120s);
    EXPECT_EQ(ringer.plays, (Plays{0, 10, 14, 24, 34})) << "the repeat due at 44 s finds nobody ringing";
    EXPECT_EQ(sched.timerCount(), 0u) << "and schedules no further repeat";
}

TEST(AlarmRinger, RepeatedStartAndUnknownStopChangeNothing)
{
    ScopedManualScheduler sched;
    RecordingRinger ringer;
    ringer.startRingAlarm(5);
    sched.advanceTo(6s);
    ringer.startRingAlarm(5);
    ringer.stopRingAlarm(99);
    EXPECT_EQ(ringer.ringingUnits(), std::vector<int>{5});
    sched.advanceTo(10s);
    EXPECT_EQ(ringer.plays, (Plays{0, 10})) << "played once, period not restarted";
}

TEST(AlarmRinger, FailingPlayDoesNotStopTheRepeats)
{
    ScopedManualScheduler sched;
    for (int failure : {1, 2}) {
        RecordingRinger ringer;
        ringer.failWith = failure;
        EXPECT_NO_THROW(ringer.startRingAlarm(1));
        sched.advance(20s);
        EXPECT_EQ(ringer.plays.size(), 3u) << "failure kind " << failure;
    }
}

// ---- service registry ----

struct Counter {
    virtual ~Counter() = default;
    int value = 0;
};
struct Other {};

TEST(ServiceRegistry, BuildsOnceLazilyAndReturnsTheSameInstance)
{
    ServiceRegistry registry;
    int builds = 0;
    registry.registerSingleton<Counter>([&] {
        ++builds;
        return std::make_unique<Counter>();
    });
    EXPECT_EQ(builds, 0) << "built on first lookup only";
    EXPECT_TRUE(registry.isRegistered<Counter>());
    EXPECT_FALSE(registry.isRegistered<Other>());
    Counter& first = registry.get<Counter>();
    first.value = 3;
    EXPECT_EQ(&registry.get<Counter>(), &first);
    EXPECT_EQ(builds, 1);

    EXPECT_THROW(registry.registerSingleton<Counter>([] { return std::make_shared<Counter>(); }), PulsaException);
    try {
        registry.get<Other>();
        FAIL();
    } catch (const PulsaException& e) {
        EXPECT_EQ(e.error().kind, Error::Kind::NotFound);
    }

    registry.reset();
    EXPECT_FALSE(registry.isRegistered<Counter>());
}

TEST(ServiceRegistry, FailingBuilderCanBeRetried)
{
    ServiceRegistry registry;
    bool fail = true;
    registry.registerSingleton<Counter>([&]() -> std::unique_ptr<Counter> {
        if (fail)
            throw PulsaException(Error::other("not yet"));
        return std::make_unique<Counter>();
    });
    EXPECT_THROW(registry.get<Counter>(), PulsaException);
    fail = false;
    EXPECT_NO_THROW(registry.get<Counter>());
}

TEST(ServiceRegistry, MonitorUnitsShareTheRegisteredRinger)
{
    ScopedManualScheduler sched;
    auto& registry = ServiceRegistry::instance();
    registry.reset();
    EXPECT_THROW(MonitorUnit(1), PulsaException) << "no ringer anywhere";

    registry.registerSingleton<AlarmRinger>([] { return std::make_unique<RecordingRinger>(); });
    {
        MonitorUnit a(1), b(2);
        Patient p;
        p.patientId = "cat";
        p.alarmSetting = {true, 60, 180, 10, 60};
        a.setPatient(p);
        b.setPatient(p);
        a.addAlarms({Alarm{std::nullopt, "cat", AlarmType::hrHigh, DateTime::now()}});
        b.addAlarms({Alarm{std::nullopt, "cat", AlarmType::rrLow, DateTime::now()}});
        auto& ringer = static_cast<RecordingRinger&>(registry.get<AlarmRinger>());
        EXPECT_EQ(ringer.ringingUnits(), (std::vector<int>{1, 2}));
        EXPECT_EQ(ringer.plays.size(), 2u);
    }
    registry.reset();
}

}  // namespace
