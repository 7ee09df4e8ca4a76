#include "alarm_status.h"

#include "ui/alarm_logs_button.h"
#include "ui/alarm_snooze_button.h"

#include <QHBoxLayout>
#include <QMenu>

namespace pulsa {

AlarmStatus::AlarmStatus(MonitorUnit& unit, QWidget* parent) : QWidget(parent), m_unit(unit)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    rebuild();
    m_subscriptions.add(unit.alarmOnOffStream().listen([this](const bool&) { rebuild(); }));
    m_subscriptions.add(unit.isOnSnoozeStream().listen([this](const bool&) { rebuild(); }));
}

AlarmStatus::~AlarmStatus()
{
    m_subscriptions.cancel();
}

void AlarmStatus::rebuild()
{
    m_showingSnooze = m_unit.isOnSnoozeStream().value().value_or(false);
    // The keyboard stays on the corner when its control changes (snoozing from the alarm-log menu).
    const bool hadFocus = m_current && m_current->hasFocus();
    delete m_current;
    if (m_showingSnooze) {
        auto* snooze = new AlarmSnoozeButton(m_unit, this);
        connect(snooze, &AlarmSnoozeButton::menuOpened, this, &AlarmStatus::menuOpened);
        m_current = snooze;
    } else {
        auto* logs = new AlarmLogsButton(m_unit, this);
        connect(logs, &AlarmLogsButton::menuOpened, this, &AlarmStatus::menuOpened);
        m_current = logs;
    }
    layout()->addWidget(m_current);
    if (hadFocus)
        m_current->setFocus(Qt::OtherFocusReason);
    emit rebuilt();
}

}  // namespace pulsa
