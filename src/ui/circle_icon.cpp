#include "circle_icon.h"

#include <QPainter>

namespace pulsa {

CircleIcon::CircleIcon(QIcon icon, int iconSize, QWidget* parent)
    : QWidget(parent), m_icon(std::move(icon)), m_iconSize(iconSize)
{
    setFixedSize(kSize, kSize);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CircleIcon::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF face = QRectF(rect()).adjusted(1.5, 1, -1.5, -2);
    // Elevation 2: a soft shadow below the face.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 40));
    p.drawEllipse(face.translated(0, 1.5));
    p.setBrush(QColor(0, 0, 0, 25));
    p.drawEllipse(face.adjusted(-0.5, 0, 0.5, 1.5).translated(0, 0.5));
    p.setBrush(Qt::white);
    p.drawEllipse(face);
    const QRect iconBox(QPoint(), QSize(m_iconSize, m_iconSize));
    QRect target = iconBox;
    target.moveCenter(face.center().toPoint());
    m_icon.paint(&p, target, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
}

}  // namespace pulsa
