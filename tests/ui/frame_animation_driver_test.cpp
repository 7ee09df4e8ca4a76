#include "core/manual_scheduler.h"
#include "ui/frame_animation_driver.h"

#include <QCoreApplication>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <vector>

using namespace pulsa;
using namespace std::chrono_literals;

// Animations step only on the multiples of the frame period, follow the scheduler's clock, and the
// driver leaves no timer behind once nothing animates.
TEST(FrameAnimationDriverTest, StepsAnimationsOnTheFrameGridAndStopsWithThem)
{
    ScopedManualScheduler sched;
    sched.advance(10ms);  // start off the grid
    FrameAnimationDriver driver(24);
    driver.install();
    const std::size_t timersBefore = sched.timerCount();

    QVariantAnimation animation;
    animation.setStartValue(0.0);
    animation.setEndValue(1.0);
    animation.setDuration(500);
    std::vector<Micros> steps;
    std::vector<double> values;
    QObject::connect(&animation, &QVariantAnimation::valueChanged, [&](const QVariant& v) {
        steps.push_back(sched.monotonicNow());
        values.push_back(v.toDouble());
    });
    animation.start();
    // Qt starts its animation timers through queued calls.
    for (int i = 0; i < 3 && !driver.isRunning(); ++i)
        QCoreApplication::processEvents();
    ASSERT_TRUE(driver.isRunning());
    steps.clear();  // the start value, set at once
    values.clear();
    sched.advance(600ms);

    EXPECT_EQ(animation.state(), QAbstractAnimation::Stopped);
    ASSERT_GE(steps.size(), 12u);
    EXPECT_LE(steps.size(), 16u);
    for (const Micros t : steps)
        EXPECT_EQ(t.count() % 41'666, 0) << t.count();
    // Values follow virtual time: the first frame lands 31.7 ms after the start (at 41.666 ms).
    EXPECT_NEAR(values.front(), 31.0 / 500, 0.01);
    EXPECT_DOUBLE_EQ(values.back(), 1.0);
    for (std::size_t i = 1; i < values.size(); ++i)
        EXPECT_GT(values[i], values[i - 1]);
    for (int i = 0; i < 3 && driver.isRunning(); ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(driver.isRunning());
    EXPECT_EQ(sched.timerCount(), timersBefore);
    driver.uninstall();
}
