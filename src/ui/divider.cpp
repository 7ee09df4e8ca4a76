#include "divider.h"

#include "pulsa_theme.h"

#include <QPainter>

namespace pulsa {

Divider::Divider(Qt::Orientation orientation, bool transparent, QWidget* parent)
    : QWidget(parent), m_orientation(orientation), m_transparent(transparent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (orientation == Qt::Horizontal)
        setFixedHeight(kExtent);
    else
        setFixedWidth(kExtent);
}

void Divider::paintEvent(QPaintEvent*)
{
    if (m_transparent)
        return;
    QPainter p(this);
    const QColor c = PulsaTheme::color(PulsaTheme::kDivider);
    if (m_orientation == Qt::Horizontal)
        p.fillRect(QRect(0, height() / 2, width(), 1), c);
    else
        p.fillRect(QRect(width() / 2, 0, 1, height()), c);
}

}  // namespace pulsa
