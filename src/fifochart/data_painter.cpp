#include "data_painter.h"

#include <QPainter>
#include <QPen>

#include <cmath>
#include <vector>

namespace pulsa {

namespace {

Qt::PenCapStyle toQt(StrokeCap cap)
{
    switch (cap) {
    case StrokeCap::Round:
        return Qt::RoundCap;
    case StrokeCap::Square:
        return Qt::SquareCap;
    case StrokeCap::Butt:
        break;
    }
    return Qt::FlatCap;
}

// Reused between paints so a repaint allocates nothing once warmed up (UI thread only).
std::vector<QLineF>& lineScratch()
{
    static std::vector<QLineF> lines;
    return lines;
}

}  // namespace

int DataPainter::fadeAlpha(std::size_t i, std::size_t n)
{
    // std::round rounds halves away from zero.
    return static_cast<int>(std::round(static_cast<double>(i + 1) / static_cast<double>(n) * 255.0));
}

void DataPainter::paint(QPainter& painter, QSizeF size) const
{
    const double w = size.width();
    const double h = size.height();
    if (h <= 1)
        return;
    const auto& data = m_notifier.data();
    const std::size_t n = data.size();
    const bool leadingDot = m_lineSpec.leadingPointSpec && n > 0 && !std::isnan(data.back().y());
    if (n < 2 && !leadingDot)
        return;

    painter.save();
    painter.setClipRect(QRectF(0, 0, w, h), Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing, true);

    // Screen x = (x - left) * sx, screen y = (bottom - y) * syScreen: y = bottom lands on the top edge.
    const double sx = w / m_bounds.width();
    const double sy = h / m_bounds.height();
    const double left = m_bounds.left;
    const double bottom = m_bounds.bottom;
    auto map = [&](const QPointF& p) { return QPointF((p.x() - left) * sx, (bottom - p.y()) * sy); };

    const QColor base = QColor::fromRgba(m_lineSpec.color);
    QPen pen(base, m_lineSpec.strokeWidth);
    pen.setCapStyle(toQt(m_lineSpec.strokeCap));
    pen.setJoinStyle(m_lineSpec.strokeCap == StrokeCap::Round ? Qt::RoundJoin : Qt::BevelJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);

    // Segments are drawn one by one (as separate lines, never joined), batched into one call per run
    // of equal colour: with fading the alpha changes at most 255 times along the series.
    auto& lines = lineScratch();
    lines.clear();
    int currentAlpha = -1;
    auto flush = [&] {
        if (!lines.empty()) {
            painter.drawLines(lines.data(), static_cast<int>(lines.size()));
            lines.clear();
        }
    };
    const bool fade = m_lineSpec.fade;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const QPointF& a = data[i];
        const QPointF& b = data[i + 1];
        if (std::isnan(a.y()) || std::isnan(b.y()))
            continue;
        if (fade) {
            const int alpha = fadeAlpha(i, n);
            if (alpha != currentAlpha) {
                flush();
                currentAlpha = alpha;
                QColor c = base;
                c.setAlpha(alpha);
                pen.setColor(c);
                painter.setPen(pen);
            }
        }
        lines.emplace_back(map(a), map(b));
    }
    flush();

    if (leadingDot) {
        const double radius = m_lineSpec.leadingPointSpec->radius;
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(0xFFFFFFFF));
        painter.drawEllipse(map(data.back()), radius, radius);
    }
    painter.restore();
}

}  // namespace pulsa
