#include "time_ruler.h"

#include "time_axis.h"

#include "core/date_time.h"
#include "ui/pulsa_theme.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace pulsa {

namespace {

constexpr QRgb kRulerBackground = 0xFFF1F3F4;
constexpr QRgb kTickColor = 0xFF90A4AE;
constexpr double kMarksTop = 4;
constexpr double kMarksBottom = 34;
constexpr double kMinLabelGap = 72;

constexpr std::int64_t kMinute = 60'000'000;

}  // namespace

std::vector<std::int64_t> localTicks(std::int64_t fromUtc, std::int64_t toUtc, double width, double minPixels,
                                     std::int64_t* stepMicros)
{
    std::vector<std::int64_t> ticks;
    if (toUtc <= fromUtc || width <= 0)
        return ticks;
    static constexpr int kSteps[] = {1, 2, 5, 10, 15, 30, 60, 120, 180, 360, 720, 1440};
    const double perMinute = width / (double(toUtc - fromUtc) / kMinute);
    int step = kSteps[std::size(kSteps) - 1];
    for (int s : kSteps)
        if (s * perMinute >= minPixels) {
            step = s;
            break;
        }
    if (stepMicros)
        *stepMicros = std::int64_t(step) * kMinute;
    // The first tick at or before the view's start on the local clock's grid of the step.
    CalendarFields f = DateTime(fromUtc, false).fields();
    const int minutes = (f.hour * 60 + f.minute) / step * step;
    f.hour = minutes / 60;
    f.minute = minutes % 60;
    f.second = 0;
    f.microsecond = 0;
    std::int64_t t = DateTime::fromLocalFields(f).microsSinceEpoch();
    for (int guard = 0; t < toUtc && guard < 4096; ++guard, t += std::int64_t(step) * kMinute)
        if (t >= fromUtc)
            ticks.push_back(t);
    return ticks;
}

QString tickLabel(std::int64_t utc)
{
    const CalendarFields f = DateTime(utc, false).fields();
    if (f.hour == 0 && f.minute == 0)
        return QStringLiteral("%1-%2").arg(f.month, 2, 10, QLatin1Char('0')).arg(f.day, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(f.hour, 2, 10, QLatin1Char('0')).arg(f.minute, 2, 10, QLatin1Char('0'));
}

TimeRuler::TimeRuler(TimeAxis& axis, QWidget* parent) : TimelineView(axis, parent)
{
    setObjectName(QStringLiteral("reviewTimeRuler"));
    setFocusPolicy(Qt::StrongFocus);
}

QColor TimeRuler::colorOf(TimelineMark::Kind kind)
{
    switch (kind) {
        case TimelineMark::Kind::alarm:
            return PulsaTheme::color(kAlarmColor);
        case TimelineMark::Kind::snooze:
            return PulsaTheme::color(kSnoozeColor);
        case TimelineMark::Kind::connectionLoss:
            return PulsaTheme::color(kLossColor);
        case TimelineMark::Kind::recording:
            return PulsaTheme::color(kRecordingColor);
    }
    return Qt::black;
}

QRectF TimeRuler::bandOf(TimelineMark::Kind kind) const
{
    switch (kind) {
        case TimelineMark::Kind::recording:
            return {0, kMarksTop, double(width()), 6};
        case TimelineMark::Kind::snooze:
            return {0, kMarksTop + 7, double(width()), 6};
        case TimelineMark::Kind::connectionLoss:
            return {0, kMarksTop + 14, double(width()), kMarksBottom - kMarksTop - 14};
        case TimelineMark::Kind::alarm:
            break;
    }
    return {0, kMarksTop, double(width()), kMarksBottom - kMarksTop};
}

void TimeRuler::setMarks(std::vector<TimelineMark> marks)
{
    m_marks = std::move(marks);
    invalidateLayer();
}

void TimeRuler::setPlaceholder(const QString& text)
{
    m_placeholder = text;
    invalidateLayer();
}

void TimeRuler::paintLayer(QPainter& p) const
{
    const double w = width();
    p.fillRect(rect(), PulsaTheme::color(kRulerBackground));
    if (!m_axis.hasSpan()) {
        p.setPen(PulsaTheme::color(PulsaTheme::kGrey));
        p.setFont(PulsaTheme::smallBodyFont());
        p.drawText(rect(), Qt::AlignCenter, m_placeholder);
        return;
    }
    const QFont font = PulsaTheme::smallBodyFont();
    p.setFont(font);
    const std::vector<std::int64_t> ticks = localTicks(m_axis.viewFrom(), m_axis.viewTo(), w, kMinLabelGap);
    p.setPen(QPen(PulsaTheme::color(PulsaTheme::kDivider), 1));
    for (std::int64_t t : ticks) {
        const double x = std::round(m_axis.xOf(t, w)) + 0.5;
        p.drawLine(QPointF(x, kMarksTop), QPointF(x, kMarksBottom));
    }
    // Stretches first, alarms over them.
    for (const TimelineMark& m : m_marks) {
        if (m.kind == TimelineMark::Kind::alarm || m.toUtc < m_axis.viewFrom() || m.fromUtc > m_axis.viewTo())
            continue;
        const QRectF band = bandOf(m.kind);
        const double x0 = m_axis.xOf(m.fromUtc, w);
        const double x1 = m_axis.xOf(m.toUtc, w);
        p.fillRect(QRectF(x0, band.top(), std::max(2.0, x1 - x0), band.height()), colorOf(m.kind));
    }
    p.setPen(QPen(colorOf(TimelineMark::Kind::alarm), 2));
    const QRectF alarmBand = bandOf(TimelineMark::Kind::alarm);
    for (const TimelineMark& m : m_marks) {
        if (m.kind != TimelineMark::Kind::alarm || m.fromUtc < m_axis.viewFrom() || m.fromUtc > m_axis.viewTo())
            continue;
        const double x = std::round(m_axis.xOf(m.fromUtc, w));
        p.drawLine(QPointF(x, alarmBand.top()), QPointF(x, alarmBand.bottom()));
    }
    p.setPen(QPen(PulsaTheme::color(kTickColor), 1));
    p.drawLine(QPointF(0, kMarksBottom + 0.5), QPointF(w, kMarksBottom + 0.5));
    const QFontMetricsF metrics(font);
    for (std::int64_t t : ticks) {
        const double x = std::round(m_axis.xOf(t, w)) + 0.5;
        p.setPen(QPen(PulsaTheme::color(kTickColor), 1));
        p.drawLine(QPointF(x, kMarksBottom), QPointF(x, kMarksBottom + 5));
        const QString label = tickLabel(t);
        const double lw = metrics.horizontalAdvance(label);
        p.setPen(PulsaTheme::color(PulsaTheme::kButtonText));
        p.drawText(QPointF(std::clamp(x - lw / 2, 0.0, w - lw), kMarksBottom + 6 + metrics.ascent()), label);
    }
}

}  // namespace pulsa
