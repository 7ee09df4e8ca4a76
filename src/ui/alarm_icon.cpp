#include "alarm_icon.h"

#include "pulsa_icons.h"
#include "pulsa_theme.h"

#include <QPainter>

namespace pulsa {

AlarmIcon::AlarmIcon(int count, bool active, QWidget* parent) : QWidget(parent), m_count(count), m_active(active)
{
    setFixedSize(kSize, kSize);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void AlarmIcon::setCount(int count)
{
    m_count = count;
    update();
}

void AlarmIcon::setActive(bool active)
{
    m_active = active;
    update();
}

void AlarmIcon::paint(QPainter& painter, const QRectF& box, int count, bool active)
{
    QRectF bell(0, 0, kSize, kSize);
    bell.moveCenter(box.center());
    const Glyph glyph = active ? Glyph::ringingBell : Glyph::bell;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QColor shadow(Qt::black);
    shadow.setAlphaF(kShadowOpacity);
    PulsaIcons::paint(painter, glyph, bell.translated(-2, 2), shadow);
    PulsaIcons::paint(painter, glyph, bell, PulsaTheme::color(kColor));
    QFont font = PulsaTheme::largeTitleFont();
    // Three digits or more would not fit the dome at the title size.
    if (count >= 100)
        font.setPixelSize(13);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(bell.adjusted(0, -2, 0, -2), Qt::AlignCenter, QString::number(count));
    painter.restore();
}

void AlarmIcon::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paint(p, QRectF(rect()), m_count, m_active);
}

}  // namespace pulsa
