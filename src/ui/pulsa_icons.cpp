#include "pulsa_icons.h"

#include <QPainter>
#include <QPainterPath>

namespace pulsa::PulsaIcons {

namespace {

QPainterPath bellPath()
{
    QPainterPath p;
    // Dome and skirt.
    p.moveTo(12, 3.2);
    p.cubicTo(8.6, 3.2, 6.5, 5.9, 6.5, 9.5);
    p.lineTo(6.5, 14.6);
    p.lineTo(4.5, 17.0);
    p.lineTo(4.5, 18.0);
    p.lineTo(19.5, 18.0);
    p.lineTo(19.5, 17.0);
    p.lineTo(17.5, 14.6);
    p.lineTo(17.5, 9.5);
    p.cubicTo(17.5, 5.9, 15.4, 3.2, 12, 3.2);
    p.closeSubpath();
    // Clapper.
    p.addEllipse(QPointF(12, 19.8), 2.0, 2.0);
    // Top knob.
    p.addEllipse(QPointF(12, 3.0), 1.3, 1.3);
    p.setFillRule(Qt::WindingFill);
    return p;
}

void strokeArc(QPainter& p, const QRectF& box, double startDeg, double spanDeg, double width)
{
    QPen pen(p.brush().color(), width, Qt::SolidLine, Qt::RoundCap);
    p.save();
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawArc(box, int(startDeg * 16), int(spanDeg * 16));
    p.restore();
}

void drawWifiArcs(QPainter& p, double strokeOpacityOuter = 1.0)
{
    const QPointF c(12, 19.5);
    p.drawEllipse(c, 1.8, 1.8);
    const double radii[] = {6.0, 10.5, 15.0};
    for (int i = 0; i < 3; ++i) {
        const double r = radii[i];
        p.save();
        if (i == 2)
            p.setOpacity(p.opacity() * strokeOpacityOuter);
        strokeArc(p, QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), 45, 90, 2.4);
        p.restore();
    }
}

void drawGlyph(QPainter& p, Glyph glyph)
{
    switch (glyph) {
        case Glyph::bell:
            p.drawPath(bellPath());
            break;
        case Glyph::ringingBell: {
            p.save();
            p.translate(12, 12);
            p.scale(0.82, 0.82);
            p.translate(-12, -11);
            p.drawPath(bellPath());
            p.restore();
            // Ringing waves either side of the dome.
            strokeArc(p, QRectF(1.2, 2.5, 10, 10), 110, 70, 1.8);
            strokeArc(p, QRectF(12.8, 2.5, 10, 10), 0, 70, 1.8);
            break;
        }
        case Glyph::snooze: {
            // Alarm clock with a "z" on its face.
            QPen pen(p.brush().color(), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            p.save();
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QPointF(12, 13), 7.5, 7.5);
            p.drawLine(QPointF(3.5, 6.0), QPointF(6.8, 3.2));
            p.drawLine(QPointF(20.5, 6.0), QPointF(17.2, 3.2));
            QPainterPath z;
            z.moveTo(9.2, 10.2);
            z.lineTo(14.8, 10.2);
            z.lineTo(9.2, 16.0);
            z.lineTo(14.8, 16.0);
            p.drawPath(z);
            p.restore();
            break;
        }
        case Glyph::clearAll:
            p.drawRect(QRectF(5, 6, 14, 2.2));
            p.drawRect(QRectF(3, 11, 14, 2.2));
            p.drawRect(QRectF(1, 16, 14, 2.2));
            break;
        case Glyph::wifi:
            drawWifiArcs(p);
            break;
        case Glyph::wifiSignal: {
            // Filled signal fan with a faint outer band.
            QPainterPath fan;
            const QPointF c(12, 20);
            fan.moveTo(c);
            fan.arcTo(QRectF(c.x() - 16, c.y() - 16, 32, 32), 45, 90);
            fan.closeSubpath();
            p.save();
            p.setOpacity(p.opacity() * 0.3);
            p.drawPath(fan);
            p.restore();
            QPainterPath inner;
            inner.moveTo(c);
            inner.arcTo(QRectF(c.x() - 11, c.y() - 11, 22, 22), 45, 90);
            inner.closeSubpath();
            p.drawPath(inner);
            break;
        }
        case Glyph::wifiOff:
            drawWifiArcs(p);
            {
                QPen pen(p.brush().color(), 2.4, Qt::SolidLine, Qt::RoundCap);
                p.save();
                p.setPen(pen);
                p.drawLine(QPointF(3.5, 3.5), QPointF(20.5, 20.5));
                p.restore();
            }
            break;
        case Glyph::cast: {
            QPen pen(p.brush().color(), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            p.save();
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            QPainterPath frame;
            frame.moveTo(2, 8);
            frame.lineTo(2, 4);
            frame.lineTo(22, 4);
            frame.lineTo(22, 20);
            frame.lineTo(14, 20);
            p.drawPath(frame);
            strokeArc(p, QRectF(2 - 8, 20 - 8, 16, 16), 0, 90, 2.0);
            strokeArc(p, QRectF(2 - 4, 20 - 4, 8, 8), 0, 90, 2.0);
            p.restore();
            p.drawEllipse(QPointF(2.8, 19.2), 1.4, 1.4);
            break;
        }
        case Glyph::plus:
            p.drawRect(QRectF(5, 11, 14, 2.4));
            p.drawRect(QRectF(10.8, 5.2, 2.4, 14));
            break;
        case Glyph::minus:
            p.drawRect(QRectF(5, 11, 14, 2.4));
            break;
        case Glyph::close:
            p.save();
            p.translate(12, 12);
            p.rotate(45);
            p.drawRect(QRectF(-8, -1.2, 16, 2.4));
            p.drawRect(QRectF(-1.2, -8, 2.4, 16));
            p.restore();
            break;
        case Glyph::error: {
            QPainterPath disc;
            disc.addEllipse(QPointF(12, 12), 10, 10);
            QPainterPath mark;
            mark.addRect(QRectF(11, 6.5, 2, 7));
            mark.addRect(QRectF(11, 15.5, 2, 2));
            p.drawPath(disc.subtracted(mark));
            break;
        }
        case Glyph::refresh: {
            strokeArc(p, QRectF(5, 5, 14, 14), 60, 300, 2.2);
            QPainterPath head;
            head.moveTo(13.5, 2.2);
            head.lineTo(19.8, 6.2);
            head.lineTo(13.2, 9.6);
            head.closeSubpath();
            p.drawPath(head);
            break;
        }
        case Glyph::save: {
            QPainterPath disk;
            disk.moveTo(3, 3);
            disk.lineTo(17, 3);
            disk.lineTo(21, 7);
            disk.lineTo(21, 21);
            disk.lineTo(3, 21);
            disk.closeSubpath();
            QPainterPath holes;
            holes.addRect(QRectF(6, 5, 10, 5));
            holes.addEllipse(QPointF(12, 15.5), 3, 3);
            p.drawPath(disk.subtracted(holes));
            break;
        }
    }
}

}  // namespace

void paint(QPainter& painter, Glyph glyph, const QRectF& target, const QColor& color)
{
    if (target.isEmpty())
        return;
    const double side = std::min(target.width(), target.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(target.center().x() - side / 2, target.center().y() - side / 2);
    painter.scale(side / 24.0, side / 24.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    drawGlyph(painter, glyph);
    painter.restore();
}

QPixmap pixmap(Glyph glyph, int size, const QColor& color, qreal devicePixelRatio)
{
    QPixmap pm(QSize(size, size) * devicePixelRatio);
    pm.setDevicePixelRatio(devicePixelRatio);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paint(p, glyph, QRectF(0, 0, size, size), color);
    return pm;
}

QIcon icon(Glyph glyph, const QColor& color, int size)
{
    QIcon result;
    for (qreal dpr : {1.0, 2.0}) {
        result.addPixmap(pixmap(glyph, size, color, dpr), QIcon::Normal);
        QColor faded = color;
        faded.setAlphaF(color.alphaF() * 0.38);
        result.addPixmap(pixmap(glyph, size, faded, dpr), QIcon::Disabled);
    }
    return result;
}

}  // namespace pulsa::PulsaIcons
