/*
 * Checks when streams, timers and coroutine futures call back, using a manual scheduler in place
 * of real time. Publishing a value or settling a promise leaves the callbacks waiting until the
 * test runs pending work or advances the clock, so checks before that step show deferral and
 * checks after it show delivery. The scheduler is declared first in each test and therefore
 * outlives the streams, timers and futures that depend on it.
 */
#include "core/future.h"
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
    // Value 2 is still undelivered when b subscribes. It must reach b once, through the replay,
    // and not again from the pending delivery to a.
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
    // Nobody is listening yet, and a plain Stream keeps nothing for a later subscriber.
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
    // Queued before the close, so it is still delivered; the 2 added after the close is dropped.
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
        // Leaving this block destroys the group, which cancels both subscriptions before the next
        // value is added.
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
    // Values go in at 0, 100, 200, 300 and 400 ms, each restarting the one-second wait. The loop
    // ends at 500 ms, so 899 ms more reaches 1399 and the last step reaches 1400.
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

TEST(Timers, OneShotPeriodicAndCancel)
{
    ScopedManualScheduler sched;
    int oneShot = 0, ticks = 0;
    Timer t1, t2;
    t1.start(3s, [&] { ++oneShot; });
    // The callback cancels its own timer on tick 13, at 541,658 us. That falls inside the first
    // advance, so the later ten seconds must add no ticks.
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
    // Moves the clock off the grid before starting. The first aligned tick is due 31,666 us later,
    // at 41,666, whereas a period counted from the start would end at 51,666.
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

namespace {
// The flag is held by reference across the suspension, so the caller's variable must outlive the
// coroutine.
Future<void> setAfterDelay(bool& flag, Micros delay)
{
    co_await Delay{delay};
    flag = true;
}

// Taking the futures by value keeps them in the coroutine frame, so temporaries passed by the
// caller stay usable after the first suspension. The awaits run in sequence, and the sum appears
// only once both have values.
Future<int> addLater(Future<int> a, Future<int> b)
{
    const int x = co_await a;
    const int y = co_await b;
    co_return x + y;
}

Future<void> failsAfter(Future<int> a)
{
    co_await a;
    // An exception leaving the coroutine body settles the returned future as failed, with the
    // typed Error kept.
    throw PulsaException(Error::grpc(14, "unavailable"));
}
}  // namespace

TEST(Futures, CoroutinesAwaitAndPropagateTypedErrors)
{
    ScopedManualScheduler sched;
    Promise<int> pa, pb;
    auto sum = addLater(pa.future(), pb.future());
    EXPECT_FALSE(sum.isReady());
    pa.resolve(2);
    sched.runPending();
    EXPECT_FALSE(sum.isReady());
    pb.resolve(40);
    sched.runPending();
    ASSERT_TRUE(sum.hasValue());
    EXPECT_EQ(sum.value(), 42);

    auto failed = failsAfter(makeReadyFuture(1));
    sched.runPending();
    ASSERT_TRUE(failed.hasError());
    EXPECT_TRUE(failed.error().isGrpc(14));

    int seen = -1;
    failed.then([] {}, [&](const Error& e) { seen = e.code; });
    EXPECT_EQ(seen, -1) << "continuations run later";
    sched.runPending();
    EXPECT_EQ(seen, 14);
}

TEST(Futures, PromiseSettlesOnceAndDelayUsesVirtualTime)
{
    ScopedManualScheduler sched;
    Completer c;
    c.resolve();
    // The first settlement wins: this late reject is ignored without throwing, and the future
    // keeps its value.
    c.reject(Error::other("late"));
    EXPECT_TRUE(c.future().hasValue());

    bool resumed = false;
    auto task = setAfterDelay(resumed, 3s);
    sched.advance(2s);
    EXPECT_FALSE(resumed);
    sched.advance(1s);
    EXPECT_TRUE(resumed);
    EXPECT_TRUE(task.isReady());
}
