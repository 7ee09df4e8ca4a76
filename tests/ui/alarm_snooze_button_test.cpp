/*
 * Snoozing from the log button's menu must empty the log and put the unit on snooze, and the
 * snooze button's single menu entry must end it. Both buttons act on the same unit, and the
 * scheduler runs after each trigger before the state is read.
 */
#include "ui/alarm_snooze_button.h"
#include "ui_test_support.h"

#include "ui/alarm_logs_button.h"

#include <QMenu>

#include <gtest/gtest.h>

using namespace pulsa;
using namespace pulsa::testing;

namespace {

using AlarmSnoozeButtonTest = UnitTest;

}  // namespace

TEST_F(AlarmSnoozeButtonTest, SnoozeEntriesStartAndFinishTheSnooze)
{
    unit.addAlarms({alarmAt(AlarmType::hrLow, 0)});
    sched.runPending();
    AlarmLogsButton logs(unit);
    logs.buildMenu()->actions()[0]->trigger();
    sched.runPending();
    EXPECT_TRUE(unit.isOnSnooze());
    EXPECT_TRUE(unit.alarmLogs().empty());

    AlarmSnoozeButton snooze(unit);
    EXPECT_EQ(snooze.toolTip(), "Snooze");
    auto menu = snooze.buildMenu();
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), "Finish Snooze");
    menu->actions()[0]->trigger();
    sched.runPending();
    EXPECT_FALSE(unit.isOnSnooze());
}
