#include "time_axis.h"

#include <algorithm>
#include <cmath>

namespace pulsa {

void TimeAxis::setSpan(std::int64_t fromUtc, std::int64_t toUtc)
{
    m_spanFrom = fromUtc;
    m_spanTo = std::max(toUtc, fromUtc + 1);
    m_viewFrom = m_viewTo = 0;
    showWholeSpan();
    if (m_moment)
        m_moment = clampToSpan(*m_moment);
    emit changed();
}

std::int64_t TimeAxis::clampToSpan(std::int64_t utc) const
{
    return hasSpan() ? std::clamp(utc, m_spanFrom, m_spanTo) : utc;
}

void TimeAxis::setView(std::int64_t fromUtc, std::int64_t toUtc)
{
    if (!hasSpan())
        return;
    const std::int64_t span = m_spanTo - m_spanFrom;
    // Narrower than the minimum only when the whole span is.
    std::int64_t width = std::clamp(toUtc - fromUtc, std::min(kMinViewMicros, span), span);
    std::int64_t from = fromUtc + (toUtc - fromUtc - width) / 2;
    from = std::clamp(from, m_spanFrom, m_spanTo - width);
    if (from == m_viewFrom && from + width == m_viewTo)
        return;
    m_viewFrom = from;
    m_viewTo = from + width;
    emit viewChanged();
    emit changed();
}

void TimeAxis::zoom(double factor, std::int64_t anchorUtc)
{
    const double width = double(m_viewTo - m_viewFrom);
    if (!hasSpan() || factor <= 0 || width <= 0)
        return;
    // The anchor keeps its place on screen unless the view meets an end of the span or a limit.
    const double share = std::clamp(double(anchorUtc - m_viewFrom) / width, 0.0, 1.0);
    const double newWidth = width * factor;
    const auto from = std::int64_t(std::llround(double(anchorUtc) - share * newWidth));
    setView(from, from + std::int64_t(std::llround(newWidth)));
}

void TimeAxis::setMoment(std::int64_t utc)
{
    const std::int64_t moment = clampToSpan(utc);
    if (hasSpan() && (moment < m_viewFrom || moment > m_viewTo)) {
        const std::int64_t width = m_viewTo - m_viewFrom;
        setView(moment - width / 2, moment - width / 2 + width);
    }
    if (m_moment == moment)
        return;
    m_moment = moment;
    emit changed();
}

void TimeAxis::setShown(std::optional<std::pair<std::int64_t, std::int64_t>> shown)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    emit changed();
}

void TimeAxis::pick(std::int64_t utc)
{
    setMoment(utc);
    emit picked(qint64(*m_moment));
}

void TimeAxis::pickAt(double x, double width)
{
    if (hasSpan())
        pick(timeAt(std::clamp(x, 0.0, width), width));
}

void TimeAxis::wheelAt(double x, double width, int angleDelta)
{
    constexpr double kZoomPerNotch = 0.8;
    if (hasSpan() && angleDelta != 0)
        zoom(std::pow(kZoomPerNotch, angleDelta / 120.0), timeAt(x, width));
}

double TimeAxis::xOf(std::int64_t utc, double width) const
{
    const double w = double(m_viewTo - m_viewFrom);
    return w > 0 ? double(utc - m_viewFrom) / w * width : 0;
}

std::int64_t TimeAxis::timeAt(double x, double width) const
{
    if (width <= 0)
        return m_viewFrom;
    return m_viewFrom + std::int64_t(std::llround(x / width * double(m_viewTo - m_viewFrom)));
}

}  // namespace pulsa
