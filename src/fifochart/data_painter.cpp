#include "data_painter.h"

#include <QPainter>
#include <QPen>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <optional>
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

// Reused between paints so a repaint allocates nothing once warmed up (UI thread only; strokers
// never overlap, each flushes before the next one starts).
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

// The part of a device-space segment within the rows [low, high], or nothing. A segment can reach far
// past the device (a corrupt sample of 2^31 lies some 10^7 chart heights away); cut to the rows the
// device has, it keeps its direction, and neither the bands nor the rasterizer see coordinates out
// of their range.
std::optional<QLineF> cutToRows(const QLineF& d, double low, double high)
{
    double t0 = 0;
    double t1 = 1;
    const double dy = d.dy();
    if (dy != 0) {
        const double a = (low - d.y1()) / dy;
        const double b = (high - d.y1()) / dy;
        t0 = std::max(t0, std::min(a, b));
        t1 = std::min(t1, std::max(a, b));
    } else if (d.y1() < low || d.y1() > high) {
        return std::nullopt;
    }
    if (t0 > t1)
        return std::nullopt;
    if (t0 == 0 && t1 == 1)
        return d;  // within the rows: drawn exactly as given
    return QLineF(d.pointAt(t0), d.pointAt(t1));
}

void drawBanded(QPainter& painter, const QLineF& line, const QTransform& device, double deviceWidth, int rowsPerBand)
{
    const double half = deviceWidth / 2 + 1;
    // The device's rows in device pixels, at most its height times its pixel ratio; the cut ends lie
    // a stroke width beyond them, so their caps are never seen.
    const QPaintDevice* target = painter.device();
    const double rows = target->height() * std::max(1.0, target->devicePixelRatio());
    const QLineF mapped = device.map(line);
    const auto cut = cutToRows(mapped, -2 * half, rows + 2 * half);
    if (!cut)
        return;
    const QLineF d = *cut;
    const QLineF visible = d == mapped ? line : device.inverted().map(d);
    const int top = static_cast<int>(std::floor(std::min(d.y1(), d.y2()) - half));
    const int bottom = static_cast<int>(std::ceil(std::max(d.y1(), d.y2()) + half));
    const int left = static_cast<int>(std::floor(std::min(d.x1(), d.x2()) - half));
    const int right = static_cast<int>(std::ceil(std::max(d.x1(), d.x2()) + half));
    for (int y = top; y < bottom; y += rowsPerBand) {
        painter.save();
        clipToDeviceRect(painter, QRect(left, y, right - left, rowsPerBand));
        painter.drawLine(visible);
        painter.restore();
    }
}

}  // namespace

void clipToDeviceRect(QPainter& painter, const QRect& rect)
{
    // The device transform is the world transform followed by the device's own scale (its pixel
    // ratio): a world transform undoing the latter makes the rectangle land on device pixels.
    const QTransform user = painter.worldTransform();
    painter.setWorldTransform(painter.deviceTransform().inverted() * user);
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.setWorldTransform(user);
}

QPen seriesPen(const LineSpec& lineSpec)
{
    QPen pen(QColor::fromRgba(lineSpec.color), lineSpec.strokeWidth);
    pen.setCapStyle(toQt(lineSpec.strokeCap));
    pen.setJoinStyle(lineSpec.strokeCap == StrokeCap::Round ? Qt::RoundJoin : Qt::BevelJoin);
    return pen;
}

SegmentStroker::SegmentStroker(QPainter& painter, double strokeWidth)
    : m_painter(painter), m_device(painter.deviceTransform()), m_lines(lineScratch())
{
    // Banding works in device rows, so only where the painter neither rotates nor shears.
    m_bandable = m_device.type() <= QTransform::TxScale;
    m_deviceWidth = strokeWidth * std::max(std::abs(m_device.m11()), std::abs(m_device.m22()));
    m_lines.clear();
}

void SegmentStroker::add(const QLineF& segment)
{
    if (m_bandable) {
        if (const int rows = bandRows(m_device.map(segment.p1()), m_device.map(segment.p2()), m_deviceWidth)) {
            flush();
            drawBanded(m_painter, segment, m_device, m_deviceWidth, rows);
            return;
        }
    }
    m_lines.push_back(segment);
}

void SegmentStroker::flush()
{
    if (!m_lines.empty()) {
        m_painter.drawLines(m_lines.data(), static_cast<int>(m_lines.size()));
        m_lines.clear();
    }
}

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

    const ViewMapping map(m_bounds, size);

    const QColor base = QColor::fromRgba(m_lineSpec.color);
    QPen pen = seriesPen(m_lineSpec);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);

    // With fading the alpha changes at most 255 times along the series: one batch per run of equal
    // colour.
    int currentAlpha = -1;
    const bool fade = m_lineSpec.fade;
    {
        SegmentStroker stroker(painter, m_lineSpec.strokeWidth);
        for (std::size_t i = 0; i + 1 < n; ++i) {
            const QPointF& a = data[i];
            const QPointF& b = data[i + 1];
            if (std::isnan(a.y()) || std::isnan(b.y()))
                continue;
            if (fade) {
                const int alpha = fadeAlpha(i, n);
                if (alpha != currentAlpha) {
                    stroker.flush();
                    currentAlpha = alpha;
                    QColor c = base;
                    c.setAlpha(alpha);
                    pen.setColor(c);
                    painter.setPen(pen);
                }
            }
            stroker.add(QLineF(map(a), map(b)));
        }
    }

    if (leadingDot) {
        const double radius = m_lineSpec.leadingPointSpec->radius;
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(0xFFFFFFFF));
        painter.drawEllipse(map(data.back()), radius, radius);
    }
    painter.restore();
}

}  // namespace pulsa
