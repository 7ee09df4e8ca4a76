/*
 * Drives a bounce effect with problem sets and steps its animation by hand to check when it runs
 * and where the child goes. A predicate picks the problems that count; the first match starts the
 * run, further matches leave it alone, and a set without one stops it and puts the child back at
 * rest. The stream is declared before the effect so that it outlives it.
 */
#include "ui/problem_bounce_effect.h"
#include "core/alarm_utils.h"
#include "manual_scheduler.h"
#include "ui/problems_yoyo_effect_state.h"

#include <QVariantAnimation>
#include <QWidget>

#include <gtest/gtest.h>

using namespace pulsa;

TEST(ProblemsYoyo, StartsOnAProblemKeepsRunningOnRepeatsAndStopsAtRest)
{
    ScopedManualScheduler sched;
    ReplayStream<ProblemSet> problems;
    auto* child = new QWidget;
    ProblemBounceEffect bounce(child, problems, [](const ProblemSet& s) { return Problems::containsHr(s); });
    bounce.resize(100, 100);
    auto& state = bounce.state();
    EXPECT_EQ(state.durationMs(), 750);

    problems.add({AlarmType::rrLow});  // not this panel's problem
    sched.runPending();
    EXPECT_FALSE(state.isRunning());

    problems.add({AlarmType::rrLow, AlarmType::hrHigh});
    sched.runPending();
    ASSERT_TRUE(state.isRunning());
    EXPECT_EQ(state.animation()->state(), QAbstractAnimation::Running);
    // Setting the time by hand picks an exact point of the run without waiting for it.
    state.animation()->setCurrentTime(300);
    EXPECT_LT(bounce.currentShift().y(), 0);  // moving up
    EXPECT_EQ(bounce.currentShift().x(), 0);

    problems.add({AlarmType::rrLow, AlarmType::hrHigh, AlarmType::hrLow});
    sched.runPending();
    EXPECT_EQ(state.animation()->currentTime(), 300);  // not restarted

    state.animation()->setCurrentTime(750);  // forward run done: back again
    EXPECT_FALSE(state.isForward());
    EXPECT_EQ(state.animation()->state(), QAbstractAnimation::Running);
    // The child is smaller than the effect, so the distance is taken from the child's height.
    EXPECT_NEAR(bounce.currentShift().y(), -0.15 * child->height(), 0.5);  // 15 % of its height at the far end

    problems.add({});
    sched.runPending();
    EXPECT_FALSE(state.isRunning());
    EXPECT_NE(state.animation()->state(), QAbstractAnimation::Running);
    EXPECT_EQ(state.value(), 0);
    EXPECT_EQ(child->geometry(), bounce.restRect());
}

TEST(ProblemBounce, TheChildStaysWhollyInsideTheEffectAllTheWay)
{
    struct Case {
        const char* what;
        QPointF offset;
        QRect rest;  // in an effect of 230 × 115
    };
    // The effect keeps room for the move: 115 / 1.15 = 100 high with the 15 spare above, where the
    // child goes. Moving down and left also takes width, 230 / 1.15 = 200, with 30 spare on the
    // left.
    for (const Case& c : {Case{"default: 15 % up", ProblemBounceEffect::kDefaultOffset, QRect(0, 15, 230, 100)},
                          Case{"down and left", QPointF(-0.15, 0.15), QRect(30, 0, 200, 100)}}) {
        ScopedManualScheduler sched;
        ReplayStream<ProblemSet> problems;
        auto* child = new QWidget;
        ProblemBounceEffect bounce(
            child, problems, [](const ProblemSet& s) { return !s.empty(); }, c.offset);
        bounce.resize(230, 115);
        bounce.show();
        EXPECT_EQ(child->geometry(), c.rest) << c.what;
        problems.add({AlarmType::hrHigh});
        sched.runPending();
        auto& animation = *bounce.state().animation();
        // Out (ease) and back (bounce, which overshoots nothing but is checked all the same).
        for (int ms : {0, 150, 300, 450, 600, 750, 600, 450, 300, 150, 0}) {
            animation.setCurrentTime(ms);
            EXPECT_TRUE(bounce.rect().contains(child->geometry())) << c.what << " at " << ms << " ms";
        }
        // With the default offset y goes from 15 to 15 - 15 = 0, the effect's top edge.
        animation.setCurrentTime(750);
        // The far end: the offset's fraction of the child's own size.
        EXPECT_EQ(child->pos(), c.rest.topLeft() + QPoint(qRound(c.offset.x() * c.rest.width()),
                                                          qRound(c.offset.y() * c.rest.height())))
            << c.what;
    }
}
