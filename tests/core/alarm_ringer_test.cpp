/*
 * Plays an alarm ringer against a hand-stepped clock and checks the virtual seconds at which its
 * sound starts. The manual scheduler comes first in each test, because the overridden
 * playAlarmSound reads the time from the current scheduler instance. Starts and stops change the
 * set of ringing units, and advancing the clock lets repeats fall due and reach the log.
 */
#include "core/alarm_ringer.h"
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
        // Logged before the failure checks, so a play that fails still counts.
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
    // The repeat due at 20 s moves to 24 s when b starts at 14 s.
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
        // A relative step, as the second round begins at 20 s on the same clock. Plays at 0, 10
        // and 20 s into the round make three.
        sched.advance(20s);
        EXPECT_EQ(ringer.plays.size(), 3u) << "failure kind " << failure;
    }
}

}  // namespace
