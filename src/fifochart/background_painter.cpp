#include "background_painter.h"

#include <QPainter>
#include <QPen>
#include <QString>

#include <charconv>
#include <cmath>

namespace pulsa {

double positiveMod(double value, double modulus)
{
    const double r = std::fmod(value, modulus);
    return r < 0 ? r + modulus : r;
}

namespace {

// A decimal that always shows a fractional part: 500 -> "500.0", 12.5 -> "12.5".
QString decimalText(double v)
{
    if (std::isfinite(v) && v == std::trunc(v) && std::abs(v) < 1e15)
        return QString::number(v, 'f', 1);
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    return QString::fromLatin1(buf, static_cast<int>(res.ptr - buf));
}

}  // namespace

void BackgroundPainter::paint(QPainter& painter, QSizeF size) const
{
    const double w = size.width();
    const double h = size.height();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF view(0, 0, w, h);
    painter.fillRect(view, QColor::fromRgba(m_spec.backgroundColor));
    if (m_spec.showBorder) {
        QPen border(QColor::fromRgba(m_spec.majorGridColor), m_spec.majorGridWidth);
        border.setJoinStyle(Qt::MiterJoin);
        painter.setPen(border);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(view);
    }
    painter.setClipRect(view, Qt::IntersectClip);

    const double sx = w / m_bounds.width();
    const double sy = h / m_bounds.height();
    const double sX =
        m_spec.majorInterval.x() > 0 ? positiveMod(m_bounds.left, m_spec.majorInterval.x()) : m_bounds.left;
    const double sY =
        m_spec.majorInterval.y() > 0 ? positiveMod(m_bounds.bottom, m_spec.majorInterval.y()) : m_bounds.bottom;
    const QPointF scale(sx, sy);
    const QPointF shift(sX, sY);

    QPen pen(QColor::fromRgba(m_spec.minorGridColor));
    pen.setCapStyle(Qt::FlatCap);
    drawGridLine(painter, pen, m_spec.minorGridWidth, scale, shift, m_spec.minorInterval.x(), Axis::Vertical);
    drawGridLine(painter, pen, m_spec.minorGridWidth, scale, shift, m_spec.minorInterval.y(), Axis::Horizontal);
    pen.setColor(QColor::fromRgba(m_spec.majorGridColor));
    drawGridLine(painter, pen, m_spec.majorGridWidth, scale, shift, m_spec.majorInterval.x(), Axis::Vertical);
    drawGridLine(painter, pen, m_spec.majorGridWidth, scale, shift, m_spec.majorInterval.y(), Axis::Horizontal,
                 m_spec.canDrawIntervalText);
    painter.restore();
}

void BackgroundPainter::drawGridLine(QPainter& painter, QPen& pen, double strokeWidth, QPointF scale, QPointF shift,
                                     double interval, Axis axis, bool canDrawIntervalText) const
{
    if (!(interval > 0))
        return;
    const bool vertical = axis == Axis::Vertical;
    const double sx = scale.x();
    const double sy = scale.y();
    // Lines are placed in screen coordinates, so the pen width is the on-screen width directly.
    pen.setWidthF(strokeWidth);
    painter.setPen(pen);
    const double major = vertical ? m_spec.majorInterval.x() : m_spec.majorInterval.y();
    const double extent = vertical ? m_bounds.width() : m_bounds.height();
    const double start = major > 0 ? -major : 0.0;
    const double viewW = m_bounds.width() * sx;
    const double viewH = m_bounds.height() * sy;
    // Step by index rather than accumulating, so long grids do not drift.
    for (long k = 0;; ++k) {
        const double g = start + static_cast<double>(k) * interval;
        if (!(g < extent + interval))
            break;
        if (vertical) {
            const double x = (g + shift.x()) * sx;
            painter.drawLine(QLineF(x, 0, x, viewH));
        } else {
            const double y = (g + shift.y()) * sy;
            painter.drawLine(QLineF(0, y, viewW, y));
            if (canDrawIntervalText) {
                const double value = std::trunc(m_bounds.bottom / interval) * interval - g;
                drawIntervalTextY(painter, decimalText(value) + QString::fromStdString(m_spec.intervalTextSuffix),
                                  scale, shift, QPointF(-shift.x(), g * sy));
                painter.setPen(pen);
            }
        }
    }
}

void BackgroundPainter::drawIntervalTextY(QPainter& painter, const QString& text, QPointF scale, QPointF shift,
                                          QPointF position) const
{
    // The canvas of the grid is scaled by (sx, sy) and shifted by (sX, sY) data units; undoing the
    // scale leaves the shift in screen pixels, so the text keeps its natural proportions.
    painter.save();
    painter.setPen(QColor(0x60, 0x60, 0x60));
    const QPointF topLeft(position.x() + shift.x() * scale.x(), position.y() + shift.y() * scale.y());
    const QFontMetricsF metrics(painter.font());
    painter.drawText(QPointF(topLeft.x(), topLeft.y() + metrics.ascent()), text);
    painter.restore();
}

}  // namespace pulsa
