#include "data_painter.h"

#include <QPainter>
#include <QPen>
#include <QTransform>

#include <algorithm>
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

// Qt's raster engine hands the spans of one rasterised line to worker threads once they pass about
// a hundred; for a short line that costs several times the drawing itself and blocks the UI thread
// on the workers. A line expected to produce more spans than this is drawn in horizontal bands
// clipped at whole device rows: every pixel is still drawn once, with the same coverage.
constexpr double kSpansPerBand = 64;

// Rows of one band for a line from a to b (device px) of width w, or 0 when it needs no banding.
int bandRows(QPointF a, QPointF b, double w)
{
    const double dx = std::abs(b.x() - a.x());
    const double dy = std::abs(b.y() - a.y());
    // At least three spans per row: most segments are too short to need a closer look.
    if ((dy + 1) * 3 <= kSpansPerBand)
        return 0;
    const double len = std::sqrt(dx * dx + dy * dy);
    const double spansPerRow = std::ceil(dx / dy + w * len / dy) + 2;
    const double rows = std::ceil(dy + w * dx / len) + 1;
    if (rows * spansPerRow <= kSpansPerBand)
        return 0;
    return std::max(1, static_cast<int>(kSpansPerBand / spansPerRow));
}

void drawBanded(QPainter& painter, const QLineF& line, const QTransform& device, double deviceWidth, int rowsPerBand)
{
    const QLineF d = device.map(line);
    const double half = deviceWidth / 2 + 1;
    const int top = static_cast<int>(std::floor(std::min(d.y1(), d.y2()) - half));
    const int bottom = static_cast<int>(std::ceil(std::max(d.y1(), d.y2()) + half));
    const int left = static_cast<int>(std::floor(std::min(d.x1(), d.x2()) - half));
    const int right = static_cast<int>(std::ceil(std::max(d.x1(), d.x2()) + half));
    const QTransform user = painter.transform();
    for (int y = top; y < bottom; y += rowsPerBand) {
        painter.save();
        painter.resetTransform();
        painter.setClipRect(QRect(left, y, right - left, rowsPerBand), Qt::IntersectClip);
        painter.setTransform(user);
        painter.drawLine(line);
        painter.restore();
    }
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
    // Banding works in device rows, so only where the painter neither rotates nor shears.
    const QTransform device = painter.deviceTransform();
    const bool bandable = device.type() <= QTransform::TxScale;
    const double deviceWidth = m_lineSpec.strokeWidth * std::max(std::abs(device.m11()), std::abs(device.m22()));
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
        const QLineF segment(map(a), map(b));
        if (bandable) {
            if (const int rows = bandRows(device.map(segment.p1()), device.map(segment.p2()), deviceWidth)) {
                flush();
                drawBanded(painter, segment, device, deviceWidth, rows);
                continue;
            }
        }
        lines.push_back(segment);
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
