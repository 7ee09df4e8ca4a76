#include "circular_progress_indicator.h"

#include "pulsa_theme.h"

#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace pulsa {

CircularProgressIndicator::CircularProgressIndicator(QWidget* parent)
    : QWidget(parent), m_color(PulsaTheme::color(PulsaTheme::kAccent)), m_animation(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(1333);
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_phase = v.toDouble();
        update();
    });
}

void CircularProgressIndicator::setStrokeWidth(qreal width)
{
    m_strokeWidth = width;
    update();
}

void CircularProgressIndicator::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void CircularProgressIndicator::setDiameter(int side)
{
    m_diameter = side;
    if (side > 0)
        setFixedSize(side, side);
    updateGeometry();
}

QSize CircularProgressIndicator::sizeHint() const
{
    return m_diameter > 0 ? QSize(m_diameter, m_diameter) : QSize(36, 36);
}

void CircularProgressIndicator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height()) - m_strokeWidth;
    if (side <= 0)
        return;
    QRectF box(0, 0, side, side);
    box.moveCenter(QRectF(rect()).center());
    p.setPen(QPen(m_color, m_strokeWidth, Qt::SolidLine, Qt::FlatCap));
    // The arc grows and shrinks while the whole turns.
    const qreal span = 60 + 210 * (0.5 - 0.5 * std::cos(m_phase * 2 * M_PI));
    const qreal start = -m_phase * 720;
    p.drawArc(box, int(start * 16), int(-span * 16));
}

void CircularProgressIndicator::showEvent(QShowEvent*)
{
    m_animation->start();
}

void CircularProgressIndicator::hideEvent(QHideEvent*)
{
    m_animation->stop();
}

}  // namespace pulsa
