#pragma once
// The alarm bell of a tile: a red bell (ringing while active) over a faint black copy shifted 2 left
// and 2 down, with the number of logged alarms in white on it.

#include <QRectF>
#include <QWidget>

class QPainter;

namespace pulsa {

class AlarmIcon : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 48;
    static constexpr QRgb kColor = 0xFFCD212A;
    static constexpr double kShadowOpacity = 0.38;

    AlarmIcon(int count, bool active, QWidget* parent = nullptr);

    void setCount(int count);
    void setActive(bool active);
    int count() const { return m_count; }
    bool isActive() const { return m_active; }

    // Draws the icon into box (kSize square, centred).
    static void paint(QPainter& painter, const QRectF& box, int count, bool active);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int m_count;
    bool m_active;
};

}  // namespace pulsa
