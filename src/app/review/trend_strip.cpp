#include "trend_strip.h"

#include "review_data.h"
#include "time_axis.h"

#include "ui/pulsa_theme.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace pulsa {

namespace {

constexpr double kAxisWidth = 30;

// A scale's top: the highest value rounded up to a step, never below the floor.
int scaleTop(int highest, int floor, int step)
{
    return std::max(floor, (highest + step - 1) / step * step);
}

}  // namespace

TrendStrip::TrendStrip(TimeAxis& axis, QString hrName, QString rrName, QWidget* parent)
    : TimelineView(axis, parent), m_hrName(std::move(hrName)), m_rrName(std::move(rrName))
{
    setObjectName(QStringLiteral("reviewTrendStrip"));
}

void TrendStrip::setMedians(std::vector<RateMedian> medians)
{
    m_medians = std::move(medians);
    int hr = 0;
    int rr = 0;
    for (const RateMedian& m : m_medians) {
        hr = std::max(hr, m.hr.value_or(0));
        rr = std::max(rr, m.rr.value_or(0));
    }
    m_hrTop = scaleTop(hr, 200, 50);
    m_rrTop = scaleTop(rr, 60, 20);
    invalidateLayer();
}

QRectF TrendStrip::plotRect() const
{
    return QRectF(0, 6, width(), height() - 12);
}

void TrendStrip::paintLayer(QPainter& p) const
{
    p.fillRect(rect(), Qt::white);
    if (!m_axis.hasSpan())
        return;
    const QRectF plot = plotRect();
    const double w = width();
    p.setPen(QPen(PulsaTheme::color(PulsaTheme::kDivider), 1));
    for (double f : {0.0, 0.5, 1.0}) {
        const double y = std::round(plot.bottom() - f * plot.height()) + 0.5;
        p.drawLine(QPointF(kAxisWidth, y), QPointF(w - kAxisWidth, y));
    }
    // Only the minutes in view (and one either side, so the lines reach the edges).
    auto first = std::lower_bound(m_medians.begin(), m_medians.end(), m_axis.viewFrom(),
                                  [](const RateMedian& m, std::int64_t t) { return m.minuteUtc < t; });
    auto last = std::upper_bound(m_medians.begin(), m_medians.end(), m_axis.viewTo(),
                                 [](std::int64_t t, const RateMedian& m) { return t < m.minuteUtc; });
    if (first != m_medians.begin())
        --first;
    if (last != m_medians.end())
        ++last;
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipRect(QRectF(kAxisWidth, 0, w - 2 * kAxisWidth, height()));
    auto line = [&](std::optional<int> RateMedian::*value, int top, QRgb color) {
        QPainterPath path;
        std::optional<std::int64_t> previous;
        for (auto it = first; it != last; ++it) {
            const std::optional<int> v = (*it).*value;
            if (!v) {
                previous.reset();
                continue;
            }
            // Centred in its minute; a missing minute breaks the line.
            const QPointF point(m_axis.xOf(it->minuteUtc + kMinuteMicros / 2, w),
                                plot.bottom() - std::min(1.0, double(*v) / top) * plot.height());
            if (previous && it->minuteUtc - *previous <= kMinuteMicros)
                path.lineTo(point);
            else
                path.moveTo(point);
            previous = it->minuteUtc;
        }
        p.setPen(QPen(PulsaTheme::color(color), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(path);
    };
    line(&RateMedian::rr, m_rrTop, kRrColor);
    line(&RateMedian::hr, m_hrTop, kHrColor);
    p.setClipping(false);
    p.setRenderHint(QPainter::Antialiasing, false);
    QFont font = PulsaTheme::smallBodyFont();
    font.setPixelSize(10);
    p.setFont(font);
    const QFontMetricsF metrics(font);
    auto axisLabel = [&](const QString& text, double y, bool left, QRgb color) {
        const double tw = metrics.horizontalAdvance(text);
        const double x = left ? kAxisWidth - 4 - tw : w - kAxisWidth + 4;
        p.setPen(PulsaTheme::color(color));
        p.drawText(QPointF(x, std::clamp(y + metrics.ascent() / 2 - 1, metrics.ascent(), double(height()) - 1)), text);
    };
    for (double f : {0.0, 0.5, 1.0}) {
        const double y = plot.bottom() - f * plot.height();
        axisLabel(QString::number(int(std::lround(f * m_hrTop))), y, true, 0xFFD84315);
        axisLabel(QString::number(int(std::lround(f * m_rrTop))), y, false, 0xFF9E7A00);
    }
    // The legend at the top left of the plot.
    double x = kAxisWidth + 6;
    for (const auto& [name, color] : {std::pair{m_hrName, kHrColor}, std::pair{m_rrName, kRrColor}}) {
        p.fillRect(QRectF(x, 4 + metrics.ascent() / 2 - 1, 10, 3), PulsaTheme::color(color));
        x += 14;
        p.setPen(PulsaTheme::color(PulsaTheme::kButtonText));
        p.drawText(QPointF(x, 4 + metrics.ascent()), name);
        x += metrics.horizontalAdvance(name) + 12;
    }
}

}  // namespace pulsa
