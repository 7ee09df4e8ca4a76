/*
 * Drives promises, futures and coroutines on a manually stepped scheduler and checks when waiters
 * run and how errors and abandonment reach them. Settling a promise makes its future ready at once
 * but only queues the continuations, so the tests call runPending() between settling and looking
 * for effects. The helper coroutines supply the awaiting side, and Worker adds an owner that can
 * go away while its coroutine is suspended. One test installs a QtScheduler instead, to cover work
 * still queued at shutdown.
 */
#include "core/future.h"
#include "core/qt_scheduler.h"
#include "manual_scheduler.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace pulsa;
using namespace std::chrono_literals;

namespace {

// The frame keeps flag as a reference, so the caller's variable must outlive the delay.
Future<void> setAfterDelay(bool& flag, Micros delay)
{
    Delay wait{delay};
    co_await wait;
    flag = true;
}

// Awaits strictly in order: b is not looked at until a has a value. An error in a leaves the
// coroutine at the first co_await and becomes the error of the returned future.
Future<int> addLater(Future<int> a, Future<int> b)
{
    const int x = co_await a;
    const int y = co_await b;
    co_return x + y;
}

// The throw does not reach the caller as an exception; it settles the returned future with the
// typed error.
Future<void> failsAfter(Future<int> a)
{
    co_await a;
    throw PulsaException(Error::grpc(14, "unavailable"));
}

// Marks its flag when the coroutine frame holding it is destroyed.
struct FrameWatch {
    // Points outside the frame, so the flag can still be read once the frame is gone.
    bool* destroyed;
    ~FrameWatch() { *destroyed = true; }
};

// An owner whose coroutine touches its members after every await.
struct Worker {
    explicit Worker(int* resumedCount) : resumed(resumedCount) {}
    // Points at the test's counter, which stays readable after the worker is destroyed.
    int* resumed;
    Lifetime lifetime;

    Future<int> doubleOf(Future<int> input, bool* frameDestroyed)
    {
        // Lives in the frame across the co_await, so its destructor runs both when the coroutine
        // finishes and when it is destroyed while suspended.
        FrameWatch watch{frameDestroyed};
        // The lines after the await read the member resumed, which is gone once the worker is.
        // Binding to lifetime keeps them from running then.
        auto bound = input.boundTo(lifetime);
        const int value = co_await bound;
        ++*resumed;
        co_return value * 2;
    }
};

}  // namespace

TEST(Futures, CoroutinesAwaitAndPropagateTypedErrors)
{
    ScopedManualScheduler sched;
    Promise<int> pa, pb;
    auto sum = addLater(pa.future(), pb.future());
    EXPECT_FALSE(sum.isReady());
    // With only the first input settled, the coroutine moves on to wait for the second; 2 + 40
    // gives 42 after both.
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
    // The start value -1 tells a callback that has not run from one that received code 14.
    failed.then([] {}, [&](const Error& e) { seen = e.code; });
    EXPECT_EQ(seen, -1) << "continuations run later";
    sched.runPending();
    EXPECT_EQ(seen, 14);
}

// At shutdown the owner is gone and the work it waited on is dropped: the left-over posted work, run
// before the program ends, destroys the waiting coroutine's frame instead of leaking it.
TEST(Futures, LeftoverPostedWorkFreesTheFramesOfAbandonedCoroutines)
{
    // Put back at the end, because the local scheduler dies with this test and must not stay
    // installed.
    Scheduler* previous = Scheduler::hasInstance() ? &Scheduler::instance() : nullptr;
    QtScheduler scheduler;
    Scheduler::setInstance(&scheduler);
    bool destroyed = false;
    int resumed = 0;
    {
        std::optional<Promise<int>> input(std::in_place);
        auto worker = std::make_unique<Worker>(&resumed);
        auto result = worker->doubleOf(input->future(), &destroyed);
        // The owner goes before the promise, so it is already dead when the continuation is
        // queued. The result handle goes with the block, and that does not destroy the frame
        // either.
        worker.reset();
        input.reset();  // abandoned: the waiting coroutine's continuation is posted
    }
    EXPECT_FALSE(destroyed);
    runLeftoverPostedWork();
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(resumed, 0);
    Scheduler::setInstance(previous);
}

TEST(Futures, PromiseSettlesOnceAndDelayUsesVirtualTime)
{
    ScopedManualScheduler sched;
    Completer c;
    c.resolve();
    // The first settlement wins: a reject after a resolve is ignored and the value stays.
    c.reject(Error::other("late"));
    EXPECT_TRUE(c.future().hasValue());

    bool resumed = false;
    auto task = setAfterDelay(resumed, 3s);
    // Two of the three seconds leave the coroutine suspended; it resumes when exactly three have
    // passed.
    sched.advance(2s);
    EXPECT_FALSE(resumed);
    sched.advance(1s);
    EXPECT_TRUE(resumed);
    EXPECT_TRUE(task.isReady());
}

TEST(Futures, ThenWithAnOwnerRunsOnlyWhileTheOwnerLives)
{
    ScopedManualScheduler sched;
    // Destroying the Lifetime and invalidating it in place must have the same effect.
    enum class Owner { alive, destroyed, invalidated };
    for (Owner state : {Owner::alive, Owner::destroyed, Owner::invalidated}) {
        auto owner = std::make_unique<Lifetime>();
        Promise<int> promise;
        int value = 0;
        auto captured = std::make_shared<int>(0);
        std::weak_ptr<int> capturedWatch = captured;
        promise.future().then(
            *owner, [&value, captured](int v) { value = v; }, [&value](const Error&) { value = -1; });
        // Leaves the callback's copy as the last owner, so capturedWatch expires exactly when the
        // callback is released.
        captured.reset();
        promise.resolve(5);  // settled first: the owner is asked when the continuation runs
        if (state == Owner::destroyed)
            owner.reset();
        else if (state == Owner::invalidated)
            owner->invalidate();
        sched.runPending();
        // A dead owner leaves 0, not -1: the error callback is skipped as well.
        EXPECT_EQ(value, state == Owner::alive ? 5 : 0) << int(state);
        EXPECT_TRUE(capturedWatch.expired()) << "the callbacks are released either way";
    }
    EXPECT_FALSE(LifetimeToken().isAlive());
}

TEST(Futures, BoundAwaitResumesALiveOwnerAndDestroysTheCoroutineOfADeadOne)
{
    ScopedManualScheduler sched;
    int resumed = 0;

    auto live = std::make_unique<Worker>(&resumed);
    Promise<int> input;
    bool liveFrameDestroyed = false;
    auto doubled = live->doubleOf(input.future(), &liveFrameDestroyed);
    input.resolve(21);
    sched.runPending();
    ASSERT_TRUE(doubled.hasValue());
    EXPECT_EQ(doubled.value(), 42);
    EXPECT_EQ(resumed, 1);
    EXPECT_TRUE(liveFrameDestroyed) << "a finished coroutine frees its frame";

    // The owner goes while its coroutine waits: nothing after the co_await runs, the frame is
    // destroyed once the awaited future settles, and the coroutine's own future is abandoned.
    auto dead = std::make_unique<Worker>(&resumed);
    Promise<int> later;
    bool deadFrameDestroyed = false;
    auto dropped = dead->doubleOf(later.future(), &deadFrameDestroyed);
    int waiterErrors = 0;
    // Counts abandonment errors alone, so another kind of error would leave the count at 0.
    dropped.then([](int) {}, [&](const Error& e) { waiterErrors += e.kind == Error::Kind::Abandoned; });
    dead.reset();
    sched.runPending();
    EXPECT_FALSE(deadFrameDestroyed) << "still waiting: the awaited work has not finished";
    later.resolve(1);
    sched.runPending();
    EXPECT_TRUE(deadFrameDestroyed);
    EXPECT_EQ(resumed, 1);
    ASSERT_TRUE(dropped.hasError());
    EXPECT_EQ(dropped.error().kind, Error::Kind::Abandoned);
    EXPECT_EQ(waiterErrors, 1);

    // An owner that is gone before the awaited future is even settled is dropped the same way.
    auto gone = std::make_unique<Worker>(&resumed);
    bool goneFrameDestroyed = false;
    Promise<int> never;
    auto abandoned = gone->doubleOf(never.future(), &goneFrameDestroyed);
    gone->lifetime.invalidate();
    // The input fails with its own error, yet the coroutine's future must report abandonment,
    // since the dead owner is what ended it.
    never.reject(Error::other("failed meanwhile"));
    sched.runPending();
    EXPECT_TRUE(goneFrameDestroyed);
    EXPECT_EQ(resumed, 1);
    EXPECT_EQ(abandoned.error().kind, Error::Kind::Abandoned) << "not the awaited future's error";
}

TEST(Futures, DestroyingTheLastPromiseHandleRejectsItsWaiters)
{
    ScopedManualScheduler sched;
    std::optional<Promise<int>> promise(std::in_place);
    auto future = promise->future();
    std::optional<Error> seen;
    future.then([](int) {}, [&](const Error& e) { seen = e; });
    auto sum = addLater(future, makeReadyFuture(1));  // a coroutine waiting on it
    {
        // Both handles share one promise. Dropping the first changes nothing; the copy going at
        // the end of the block rejects the waiters.
        Promise<int> copy = *promise;
        promise.reset();
        sched.runPending();
        EXPECT_FALSE(future.isReady()) << "a copy still holds the promise";
    }
    EXPECT_TRUE(future.hasError());
    EXPECT_FALSE(seen) << "waiters hear of it later, like of any result";
    sched.runPending();
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->kind, Error::Kind::Abandoned);
    ASSERT_TRUE(sum.hasError()) << "the waiting coroutine resumed with the error";
    EXPECT_EQ(sum.error().kind, Error::Kind::Abandoned);

    // A settled promise keeps its result when it goes.
    auto kept = [] {
        // The promise is destroyed as the lambda returns, leaving the future as the one handle to
        // the value.
        Promise<int> p;
        p.resolve(3);
        return p.future();
    }();
    EXPECT_EQ(kept.value(), 3);
}
