#pragma once
// The alarm-log button of a tile: hidden while the log is empty; otherwise a bell with the number
// of logged alarms that wobbles while any alarm condition is active, and opens a menu with snooze,
// clear and the logged alarms, newest first. It takes Tab focus; Enter or Space opens the menu.

#include <optional>

#include "core/monitor_unit.h"

#include <QPixmap>
#include <QWidget>

#include <memory>

class QMenu;

namespace pulsa {

class ProblemsYoyoEffectState;

class AlarmLogsButton : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDurationMs = 500;
    static constexpr int kSize = 56;
    static constexpr int kDividerHeight = 10;
    static constexpr int kAlarmTextWidth = 85;
    static constexpr QRgb kClearColor = 0xFFCD212A;

    explicit AlarmLogsButton(MonitorUnit& unit, QWidget* parent = nullptr);
    ~AlarmLogsButton() override;

    int count() const { return m_count; }
    bool isActive() const { return m_active; }
    // The current turn of the wobble (fractions of a full turn).
    double rotationTurns() const;
    ProblemsYoyoEffectState& state() const { return *m_state; }

    // The menu as it would open now. Its actions, in order: snooze, clear, the divider, one per alarm.
    std::unique_ptr<QMenu> buildMenu();
    // Opens the menu at the button.
    void openMenu();

    QSize sizeHint() const override { return {kSize, kSize}; }

signals:
    // The menu was opened (it is deleted once closed).
    void menuOpened(QMenu* menu);

protected:
    void paintEvent(QPaintEvent*) override;
    // The button takes the press itself, so the tile under it is never left shaded as pressed by
    // a press whose release goes to the button (and then to its menu).
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    void setCount(int count);

    MonitorUnit& m_unit;
    int m_count = 0;
    bool m_active = false;
    ProblemsYoyoEffectState* m_state;
    SubscriptionGroup m_subscriptions;
    // The bell as drawn for m_bellCount and m_bellActive at the current size.
    QPixmap m_bell;
    int m_bellCount = -1;
    bool m_bellActive = false;
};

}  // namespace pulsa
