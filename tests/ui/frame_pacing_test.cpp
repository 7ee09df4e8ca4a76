#include "manual_scheduler.h"
#include "ui/frame_animation_driver.h"
#include "ui/frame_ticker.h"

#include <QCoreApplication>
#include <QVariantAnimation>
#include <QWidget>

#include <algorithm>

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

namespace {
// Counts its paints.
class PaintCounter : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};
}  // namespace

// Tickers of one period share the grid; what they mark dirty is painted at the tick itself, without
// waiting for Qt's queued repaint; a ticker cancelled from its own work stops, and the last one
// leaves no timer behind.
TEST(FrameTickerTest, TickersShareTheGridAndTheirWindowIsPaintedAtTheTick)
{
    ScopedManualScheduler sched;
    PaintCounter window;
    window.resize(40, 40);
    window.show();
    QCoreApplication::processEvents();
    const int paintsBefore = window.paints;

    std::vector<std::pair<char, std::int64_t>> ticks;
    FrameTicker a, b;
    a.start(41666us, [&] {
        ticks.emplace_back('a', sched.monotonicNow().count());
        window.update();
    });
    sched.advance(20ms);
    b.start(41666us, [&] {
        ticks.emplace_back('b', sched.monotonicNow().count());
        if (std::count_if(ticks.begin(), ticks.end(), [](const auto& t) { return t.first == 'b'; }) == 2)
            b.cancel();
    });
    sched.advance(21666us);  // the first tick
    EXPECT_EQ(window.paints, paintsBefore + 1);
    sched.advance(100ms);
    EXPECT_EQ(ticks, (std::vector<std::pair<char, std::int64_t>>{
                         {'a', 41'666}, {'b', 41'666}, {'a', 83'332}, {'b', 83'332}, {'a', 124'998}}));
    EXPECT_EQ(window.paints, paintsBefore + 3);
    EXPECT_TRUE(a.isActive());
    EXPECT_FALSE(b.isActive());
    a.cancel();
    EXPECT_EQ(sched.timerCount(), 0u);
}
