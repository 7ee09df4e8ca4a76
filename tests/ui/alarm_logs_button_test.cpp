/*
 * Drives the alarm log button through the fixture's unit: alarms are added, the scheduler is run,
 * and the button's count, visibility and animation are read back. The menu it builds is then
 * checked entry by entry and used to clear the log. A second case covers alarms that are logged
 * but no longer active, comparing the button pixel by pixel with the icon painter's own output.
 * State is read only after sched.runPending() has let the change reach the button.
 */
#include "ui/alarm_logs_button.h"
#include "ui_test_support.h"

#include "ui/alarm_icon.h"
#include "ui/menu_entry.h"
#include "ui/problems_yoyo_effect_state.h"

#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QWidgetAction>

#include <gtest/gtest.h>

using namespace pulsa;
using namespace pulsa::testing;

namespace {

using AlarmLogsButtonTest = UnitTest;

}  // namespace

TEST_F(AlarmLogsButtonTest, AlarmButtonCountsTheLogAndListsItNewestFirst)
{
    QWidget corner;
    auto& button = *new AlarmLogsButton(unit, &corner);
    // A child widget reports itself visible only while its ancestors are shown, so without this
    // the later visibility check could not pass.
    corner.show();
    sched.runPending();
    EXPECT_FALSE(button.isVisible());  // empty log: nothing shown

    // The offsets -3, -1, -2 are out of order, so the expected list (-1, -2, -3) can come only
    // from sorting by time, not from reversing the order of arrival.
    unit.addAlarms({alarmAt(AlarmType::hrLow, -3), alarmAt(AlarmType::rrHigh, -1), alarmAt(AlarmType::hrHigh, -2)});
    sched.runPending();
    EXPECT_TRUE(button.isVisible());
    EXPECT_EQ(button.count(), 3);
    EXPECT_TRUE(button.isActive());
    EXPECT_TRUE(button.state().isRunning());
    EXPECT_EQ(button.state().durationMs(), 500);

    auto menu = button.buildMenu();
    const auto actions = menu->actions();
    ASSERT_EQ(actions.size(), 6);
    EXPECT_EQ(actions[0]->text(), "Snooze");
    EXPECT_EQ(actions[1]->text(), "Clear");
    EXPECT_EQ(static_cast<MenuEntry*>(static_cast<QWidgetAction*>(actions[1])->defaultWidget())->color().rgba(),
              0xFFCD212Au);
    EXPECT_FALSE(actions[2]->isEnabled());
    EXPECT_EQ(static_cast<QWidgetAction*>(actions[2])->defaultWidget()->height(), 10);
    const QStringList expected{"RR HIGH!", "HR HIGH!", "HR LOW!"};
    // Indexes 0 to 2 hold the two commands and the spacer, so log row i is action 3 + i.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(actions[3 + i]->isEnabled());
        EXPECT_EQ(actions[3 + i]->text(), expected[i]);
        auto* row = static_cast<QWidgetAction*>(actions[3 + i])->defaultWidget();
        auto* typeLabel = row->findChild<QLabel*>("alarmType");
        EXPECT_GE(typeLabel->width(), AlarmLogsButton::kAlarmTextWidth);
        EXPECT_GE(typeLabel->width(), typeLabel->fontMetrics().horizontalAdvance(typeLabel->text()));
        EXPECT_FALSE(row->findChild<QLabel*>("alarmTime")->text().isEmpty());
    }

    // Clearing from the menu empties the log and hides the button.
    actions[1]->trigger();
    sched.runPending();
    EXPECT_TRUE(unit.alarmLogs().empty());
    EXPECT_FALSE(button.isVisible());
    EXPECT_FALSE(button.state().isRunning());
}

TEST_F(AlarmLogsButtonTest, LoggedAlarmsWithoutActiveConditionShowAStillPlainBell)
{
    unit.addAlarms({alarmAt(AlarmType::hrLow, 0)});
    unit.updateHr(72);
    unit.updateRr(20);
    sched.runPending();
    unit.onEcgConnectStatusChanged(ConnectStatus::notFound);  // clears the HR/RR conditions, keeps the log
    sched.runPending();
    AlarmLogsButton button(unit);
    sched.runPending();
    EXPECT_EQ(button.count(), 1);
    EXPECT_FALSE(button.isActive());
    EXPECT_FALSE(button.state().isRunning());
    EXPECT_EQ(button.rotationTurns(), 0);

    // At rest the button shows exactly the bell as drawn for its count and state, and a new count
    // is drawn anew rather than taken from what was drawn before.
    auto bellOf = [&](int count, bool active) {
        QImage img(button.size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        AlarmIcon::paint(p, QRectF(button.rect()), count, active);
        return img;
    };
    auto shown = [&] {
        QImage img(button.size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        // Passing only DrawChildren leaves out the window background, so the transparent image
        // holds just the bell and can equal the one from bellOf.
        button.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
        return img;
    };
    EXPECT_EQ(shown(), bellOf(1, false));
    unit.addAlarms({alarmAt(AlarmType::rrHigh, 1)});
    sched.runPending();
    ASSERT_EQ(button.count(), 2);
    EXPECT_EQ(shown(), bellOf(2, button.isActive()));
}
