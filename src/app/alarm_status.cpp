#include "alarm_status.h"

#include "ui/alarm_logs_button.h"
#include "ui/alarm_snooze_button.h"

#include <QHBoxLayout>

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
    delete m_current;
    if (m_showingSnooze)
        m_current = new AlarmSnoozeButton(m_unit, this);
    else
        m_current = new AlarmLogsButton(m_unit, this);
    layout()->addWidget(m_current);
}

}  // namespace pulsa
