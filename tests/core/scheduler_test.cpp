#include "core/scheduler.h"
#include "manual_scheduler.h"

#include <gtest/gtest.h>

#include <vector>

using namespace pulsa;
using namespace std::chrono_literals;

TEST(Timers, OneShotPeriodicAndCancel)
{
    ScopedManualScheduler sched;
    int oneShot = 0, ticks = 0;
    Timer t1, t2;
    t1.start(3s, [&] { ++oneShot; });
    t2.startPeriodic(41666us, [&] {
        if (++ticks == 13)
            t2.cancel();
    });
    EXPECT_TRUE(t1.isActive());
    sched.advance(2999ms);
    EXPECT_EQ(oneShot, 0);
    sched.advance(1ms);
    EXPECT_EQ(oneShot, 1);
    EXPECT_FALSE(t1.isActive());
    sched.advance(10s);
    EXPECT_EQ(ticks, 13);
    EXPECT_EQ(sched.timerCount(), 0u);
    {
        Timer t3;
        t3.start(1s, [&] { ++oneShot; });
    }  // destroyed: cancelled
    sched.advance(2s);
    EXPECT_EQ(oneShot, 1);
}

TEST(Timers, AlignedTicksFallOnMultiplesOfThePeriodAndStopWhenCancelledFromATick)
{
    ScopedManualScheduler sched;
    sched.advance(10ms);
    std::vector<std::int64_t> at;
    Timer t;
    t.startAligned(41666us, [&] {
        at.push_back(sched.monotonicNow().count());
        if (at.size() == 3)
            t.cancel();
    });
    EXPECT_TRUE(t.isActive());
    sched.advance(1s);
    EXPECT_EQ(at, (std::vector<std::int64_t>{41'666, 83'332, 124'998}));
    EXPECT_FALSE(t.isActive());
    EXPECT_EQ(sched.timerCount(), 0u);
    // Restarted exactly on a multiple, the first tick comes a full period later.
    sched.advanceTo(Micros(41'666 * 30));
    t.startAligned(41666us, [&] { at.push_back(sched.monotonicNow().count()); });
    sched.advance(41'665us);
    EXPECT_EQ(at.size(), 3u);
    sched.advance(1us);
    ASSERT_EQ(at.size(), 4u);
    EXPECT_EQ(at.back(), 41'666 * 31);
}
