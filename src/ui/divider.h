#pragma once
// A thin separating line across a box (horizontal) or down it (vertical), centred in its
// thickness; a transparent divider only keeps the space.

#include <QColor>
#include <QWidget>

namespace pulsa {

class Divider : public QWidget {
    Q_OBJECT
public:
    static constexpr int kExtent = 9;

    explicit Divider(Qt::Orientation orientation = Qt::Horizontal, bool transparent = false, QWidget* parent = nullptr);
    bool isTransparent() const { return m_transparent; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Qt::Orientation m_orientation;
    bool m_transparent;
};

}  // namespace pulsa
