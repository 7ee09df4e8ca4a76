#include "review_icons.h"

#include "ui/pulsa_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace pulsa::ReviewIcons {

namespace {

// The icon in normal and disabled (faded) form, drawn by paint on the 24 × 24 grid.
template <class Paint>
QIcon drawn(const QColor& color, Paint paint)
{
    QIcon icon;
    for (const auto& [mode, alpha] : {std::pair{QIcon::Normal, 1.0}, std::pair{QIcon::Disabled, 0.38}}) {
        for (int scale : {1, 2}) {
            QPixmap pixmap(24 * scale, 24 * scale);
            pixmap.fill(Qt::transparent);
            pixmap.setDevicePixelRatio(scale);
            QPainter p(&pixmap);
            p.setRenderHint(QPainter::Antialiasing);
            QColor c = color;
            c.setAlphaF(c.alphaF() * alpha);
            paint(p, c);
            p.end();
            icon.addPixmap(pixmap, mode);
        }
    }
    return icon;
}

}  // namespace

QIcon history(const QColor& color)
{
    return drawn(color, [](QPainter& p, const QColor& c) {
        p.setPen(QPen(c, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // Most of a circle, open at the upper left where the arrow turns back.
        p.drawArc(QRectF(4, 4, 16, 16), 120 * 16, -300 * 16);
        QPainterPath arrow;
        arrow.moveTo(3.0, 6.5);
        arrow.lineTo(5.8, 10.0);
        arrow.lineTo(9.2, 7.6);
        p.drawPath(arrow);
        // The hands at ten past: back to a moment.
        p.drawLine(QPointF(12, 12), QPointF(12, 7.5));
        p.drawLine(QPointF(12, 12), QPointF(15.5, 14));
    });
}

QIcon alarmList(const QColor& color)
{
    return drawn(color, [](QPainter& p, const QColor& c) {
        PulsaIcons::paint(p, Glyph::bell, QRectF(1, 4, 13, 13), c);
        p.setPen(QPen(c, 2, Qt::SolidLine, Qt::RoundCap));
        for (double y : {6.0, 11.0, 16.0, 21.0})
            p.drawLine(QPointF(16, y), QPointF(22, y));
        p.drawLine(QPointF(4, 21), QPointF(12, 21));
    });
}

}  // namespace pulsa::ReviewIcons
