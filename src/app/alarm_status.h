#pragma once
// The alarm corner of a tile: the snooze control while the unit is snoozed, the alarm-log button
// otherwise (also before any snooze value). Rebuilt on every change of the alarm switch or snooze.

#include <optional>

#include "core/monitor_unit.h"

#include <QWidget>

class QMenu;

namespace pulsa {

class AlarmStatus : public QWidget {
    Q_OBJECT
public:
    explicit AlarmStatus(MonitorUnit& unit, QWidget* parent = nullptr);
    ~AlarmStatus() override;

    bool isShowingSnooze() const { return m_showingSnooze; }
    // The control shown now (an AlarmSnoozeButton or an AlarmLogsButton).
    QWidget* current() const { return m_current; }

signals:
    // The control shown opened its menu.
    void menuOpened(QMenu* menu);
    // A new control replaced the one shown.
    void rebuilt();

private:
    void rebuild();

    MonitorUnit& m_unit;
    QWidget* m_current = nullptr;
    bool m_showingSnooze = false;
    SubscriptionGroup m_subscriptions;
};

}  // namespace pulsa
