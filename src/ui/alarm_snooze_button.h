#pragma once
// The snooze control of a snoozed tile: a small round button with the snooze glyph whose menu has
// one entry that ends the snooze. It takes Tab focus; Enter or Space opens the menu.

#include <optional>

#include "core/monitor_unit.h"

#include <QWidget>

#include <memory>

class QMenu;

namespace pulsa {

class CircleIcon;

class AlarmSnoozeButton : public QWidget {
    Q_OBJECT
public:
    static constexpr QRgb kIconColor = 0xFF4982CF;
    static constexpr QPoint kMenuOffset{16, 16};

    explicit AlarmSnoozeButton(MonitorUnit& unit, QWidget* parent = nullptr);

    // The menu as it would open now: one entry, finishing the snooze.
    std::unique_ptr<QMenu> buildMenu();
    void openMenu();
    CircleIcon* face() const { return m_face; }

signals:
    // The menu was opened (it is deleted once closed).
    void menuOpened(QMenu* menu);

protected:
    // The button takes the press itself, so the tile under it is never left shaded as pressed by
    // a press whose release goes to the button (and then to its menu).
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    MonitorUnit& m_unit;
    CircleIcon* m_face;
};

}  // namespace pulsa
