/*
 * Checks an icon that pulses at a rate taken from a stream: first the arithmetic from rate to run
 * length, then the animation itself. Setting the animation's current time by hand replaces
 * waiting, so the turn from forward to backward happens at a known point.
 */
#include "ui/animated_icon_by_rate.h"
#include "manual_scheduler.h"
#include "ui/picture_icon.h"

#include <QVariantAnimation>

#include <gtest/gtest.h>

using namespace pulsa;

TEST(AnimatedIcon, DurationIsHalfABeatWithAFloor)
{
    // A run lasts 30000 / rate ms in whole numbers, never under 166: 7 gives 4285, and 200 would
    // give 150 but is raised to 166.
    const std::pair<int, int> cases[] = {{60, 500}, {30, 1000}, {180, 166}, {200, 166}, {1, 30000}, {7, 4285}};
    for (auto [rate, ms] : cases)
        EXPECT_EQ(AnimatedIconByRate::calculateDuration(rate), ms) << rate;
}

TEST(AnimatedIcon, PulsesWhileARateIsPresentAndRestsAtFullSizeOtherwise)
{
    ScopedManualScheduler sched;
    ReplayStream<std::optional<int>> rate;
    AnimatedIconByRate icon(rate, new HeartIcon());
    EXPECT_TRUE(icon.isStopped());

    rate.add(60);
    sched.runPending();
    ASSERT_TRUE(icon.isAnimating());
    EXPECT_EQ(icon.currentDuration(), 500);

    // Half-way through a run a new rate only changes the runs that follow.
    icon.animation()->setCurrentTime(250);
    rate.add(120);
    sched.runPending();
    EXPECT_EQ(icon.currentDuration(), 500);
    EXPECT_EQ(icon.nextDuration(), 250);
    EXPECT_GT(icon.value(), 0.4);
    EXPECT_LT(icon.currentScale(), 1.1);
    icon.animation()->setCurrentTime(500);  // the forward run ends: the pulse turns round
    EXPECT_TRUE(icon.isAnimating());
    EXPECT_EQ(icon.animation()->direction(), QAbstractAnimation::Backward);
    EXPECT_EQ(icon.currentDuration(), 250);

    // Zero, no value and a negative rate must all stop the icon. Each pass first restarts it at 90
    // and moves it to 100 ms, so the stop comes in mid-pulse.
    for (std::optional<int> rest : {std::optional<int>(0), std::optional<int>(), std::optional<int>(-2)}) {
        rate.add(90);
        sched.runPending();
        icon.animation()->setCurrentTime(100);
        rate.add(rest);
        sched.runPending();
        EXPECT_TRUE(icon.isStopped());
        EXPECT_FALSE(icon.isAnimating());
        EXPECT_EQ(icon.value(), 0);
        EXPECT_DOUBLE_EQ(icon.currentScale(), 1.1);
        EXPECT_DOUBLE_EQ(icon.currentOpacity(), 1.0);
    }
}
