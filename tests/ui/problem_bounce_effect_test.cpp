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
    state.animation()->setCurrentTime(300);
    EXPECT_LT(bounce.currentShift().y(), 0);  // moving up
    EXPECT_EQ(bounce.currentShift().x(), 0);

    problems.add({AlarmType::rrLow, AlarmType::hrHigh, AlarmType::hrLow});
    sched.runPending();
    EXPECT_EQ(state.animation()->currentTime(), 300);  // not restarted

    state.animation()->setCurrentTime(750);  // forward run done: back again
    EXPECT_FALSE(state.isForward());
    EXPECT_EQ(state.animation()->state(), QAbstractAnimation::Running);
    EXPECT_NEAR(bounce.currentShift().y(), -15, 0.5);  // 15 % of the height at the far end

    problems.add({});
    sched.runPending();
    EXPECT_FALSE(state.isRunning());
    EXPECT_NE(state.animation()->state(), QAbstractAnimation::Running);
    EXPECT_EQ(state.value(), 0);
    EXPECT_EQ(child->pos(), QPoint(0, 0));
}
