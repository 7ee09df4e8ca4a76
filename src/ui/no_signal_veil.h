#pragma once
// Laid over a tile's live ECG while the patient's ECG is not being received (its streams shut, as
// when its server is lost, or its samples stalled): the frozen trace is greyed out and marked
// "No signal", so it never passes for a live one. Gone as soon as samples flow again. It takes no
// input: presses reach the tile beneath.

#include "core/monitor_unit.h"

#include <QWidget>

namespace pulsa {

class NoSignalVeil : public QWidget {
    Q_OBJECT
public:
    // Covers `covered` (its parent from now on) and follows its size.
    NoSignalVeil(MonitorUnit& unit, QWidget* covered);

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();

    MonitorUnit& m_unit;
    SubscriptionGroup m_subscriptions;
};

}  // namespace pulsa
