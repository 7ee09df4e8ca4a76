#include "core/stream.h"
#include "manual_scheduler.h"

#include <gtest/gtest.h>

using namespace pulsa;
using namespace std::chrono_literals;

TEST(Streams, DeliveryIsDeferredAndReplayGoesToLateListener)
{
    ScopedManualScheduler sched;
    ReplayStream<int> s;
    std::vector<int> early, late;
    auto a = s.listen([&](int v) { early.push_back(v); });
    s.add(1);
    EXPECT_TRUE(early.empty()) << "never delivered inside the publishing call";
    EXPECT_EQ(s.value(), 1) << "the latest value is readable at once";
    sched.runPending();
    EXPECT_EQ(early, std::vector<int>{1});
    s.add(2);
    auto b = s.listen([&](int v) { late.push_back(v); });
    sched.runPending();
    EXPECT_EQ(late, std::vector<int>{2}) << "a late listener gets only the latest value";
    EXPECT_EQ(early, (std::vector<int>{1, 2}));
}

TEST(Streams, BroadcastHasNoReplayAndCancelledSubscriptionGetsNothing)
{
    ScopedManualScheduler sched;
    Stream<int> s;
    std::vector<int> got;
    s.add(1);
    auto sub = s.listen([&](int v) { got.push_back(v); });
    s.add(2);
    sub.cancel();  // cancelled before delivery: the queued value is dropped too
    s.add(3);
    sched.runPending();
    EXPECT_TRUE(got.empty());
}

TEST(Streams, CloseNotifiesDoneOnceAndIgnoresLaterValues)
{
    ScopedManualScheduler sched;
    Stream<int> s;
    int done = 0;
    std::vector<int> got;
    auto sub = s.listen([&](int v) { got.push_back(v); }, [&] { ++done; });
    s.add(1);
    s.close();
    s.add(2);
    sched.runPending();
    EXPECT_EQ(got, std::vector<int>{1});
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(s.isClosed());
}

TEST(Streams, SubscriptionGroupAndDestroyedSubscriberUnsubscribe)
{
    ScopedManualScheduler sched;
    Stream<int> s;
    int count = 0;
    {
        SubscriptionGroup group;
        group.add(s.listen([&](int) { ++count; }));
        group.add(s.listen([&](int) { ++count; }));
        s.add(1);
        sched.runPending();
        EXPECT_EQ(count, 2);
    }
    s.add(2);
    sched.runPending();
    EXPECT_EQ(count, 2);
    EXPECT_FALSE(s.hasListener());
}

TEST(Streams, DebounceOfBurstGivesOneValueOneSecondAfterLast)
{
    ScopedManualScheduler sched;
    Stream<int> s;
    std::vector<std::pair<long, int>> got;
    auto sub = listenDebounced<int>(
        s, 1s, [&](int v) { got.emplace_back(std::chrono::duration_cast<Millis>(sched.monotonicNow()).count(), v); });
    for (int i = 1; i <= 5; ++i) {
        s.add(i);
        sched.advance(100ms);
    }
    // last value added at t = 400 ms
    sched.advance(899ms);
    EXPECT_TRUE(got.empty());
    sched.advance(1ms);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], std::make_pair(1400L, 5));
    sched.advance(5s);
    EXPECT_EQ(got.size(), 1u);
}
