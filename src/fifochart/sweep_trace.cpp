#include "sweep_trace.h"

#include "data_painter.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pulsa {

namespace {

bool isSegment(const QPointF& a, const QPointF& b)
{
    return !std::isnan(a.y()) && !std::isnan(b.y());
}

bool overlaps(int first, int last, int from, int to)
{
    return first < to && last > from;
}

// v clamped to [lo, hi] and truncated; NaN gives lo.
int clampToInt(double v, int lo, int hi)
{
    if (!(v > lo))
        return lo;
    if (!(v < hi))
        return hi;
    return static_cast<int>(v);
}

// A premultiplied pixel times alpha / 255, rounded, two channels at a time.
inline quint32 multiplyPixel(quint32 pixel, quint32 alpha)
{
    quint32 rb = (pixel & 0x00ff00ff) * alpha;
    rb = ((rb + ((rb >> 8) & 0x00ff00ff) + 0x00800080) >> 8) & 0x00ff00ff;
    quint32 ag = ((pixel >> 8) & 0x00ff00ff) * alpha;
    ag = (ag + ((ag >> 8) & 0x00ff00ff) + 0x00800080) & 0xff00ff00;
    return ag | rb;
}

// a × b / 255, rounded.
inline quint32 multiplyAlpha(quint32 a, quint32 b)
{
    const quint32 t = a * b + 0x80;
    return (t + (t >> 8)) >> 8;
}

// Premultiplied `top` over `bottom`.
inline quint32 over(quint32 top, quint32 bottom)
{
    const quint32 alpha = top >> 24;
    if (alpha == 255 || !bottom)
        return top;
    return top + multiplyPixel(bottom, 255 - alpha);
}

// Which trace image holds the segment starting at stream index `index`.
inline int layerOf(std::uint64_t index)
{
    return static_cast<int>(index % SweepTrace::kLayers);
}

}  // namespace

bool SweepTrace::isMixed(int column) const
{
    // Alphas a few 255ths apart within a column show no difference; the jump from the head of the
    // sweep to its oldest trace does.
    constexpr int kMixedAlphas = 8;
    return m_lineSpec.fade && m_alphaHigh[column] - m_alphaLow[column] > kMixedAlphas;
}

QPen SweepTrace::coveragePen() const
{
    // The trace images hold coverage only: an opaque pen.
    QPen pen = seriesPen(m_lineSpec);
    pen.setColor(Qt::black);
    return pen;
}

void SweepTrace::addBoxes(Track& t, std::size_t from)
{
    const double dpr = m_geometry.dpr;
    for (std::size_t k = from > 0 ? from - 1 : 0; k + 1 < t.points.size(); ++k) {
        const QPointF& a = t.points[k];
        const QPointF& b = t.points[k + 1];
        Box box;
        if (isSegment(a, b)) {
            box.first = clampToInt(std::floor(std::min(a.x(), b.x()) * dpr - m_reach), 0, m_pixels.width());
            box.last = clampToInt(std::ceil(std::max(a.x(), b.x()) * dpr + m_reach), 0, m_pixels.width());
            box.top = clampToInt(std::floor(std::min(a.y(), b.y()) * dpr - m_reach), 0, m_pixels.height() - 1);
            box.bottom = clampToInt(std::ceil(std::max(a.y(), b.y()) * dpr + m_reach), 0, m_pixels.height() - 1);
        }
        t.boxes.push_back(box);
    }
}

void SweepTrace::addInk(const Box& box, int first, int last)
{
    for (int c = std::max(box.first, first); c < std::min(box.last, last); ++c) {
        m_inkTop[c] = std::min(m_inkTop[c], box.top);
        m_inkBottom[c] = std::max(m_inkBottom[c], box.bottom);
    }
}

void SweepTrace::tightenInk(int first, int last)
{
    // The boxes are generous (every row a stroke might reach); the rows that really hold ink keep the
    // composition, which runs over every inked pixel on every frame, small.
    const qsizetype stride = m_traces[0].bytesPerLine();
    std::array<const uchar*, kLayers> traces;
    for (int layer = 0; layer < kLayers; ++layer)
        traces[layer] = m_traces[layer].constBits();
    const auto inked = [&](int c, int y) {
        const qsizetype at = y * stride + c;
        for (const uchar* trace : traces)
            if (trace[at])
                return true;
        return false;
    };
    for (int c = first; c < last; ++c) {
        int top = m_inkTop[c];
        int bottom = m_inkBottom[c];
        while (top <= bottom && !inked(c, top))
            ++top;
        while (bottom >= top && !inked(c, bottom))
            --bottom;
        if (top > bottom) {
            top = m_pixels.height();
            bottom = -1;
        }
        m_inkTop[c] = top;
        m_inkBottom[c] = bottom;
    }
}

void SweepTrace::eraseColumns(int first, int last)
{
    int top = m_pixels.height();
    int bottom = -1;
    for (int c = first; c < last; ++c) {
        top = std::min(top, m_inkTop[c]);
        bottom = std::max(bottom, m_inkBottom[c]);
        m_inkTop[c] = m_pixels.height();
        m_inkBottom[c] = -1;
    }
    for (QImage& trace : m_traces) {
        uchar* bits = trace.bits();
        const qsizetype stride = trace.bytesPerLine();
        for (int y = top; y <= bottom; ++y)
            std::memset(bits + y * stride + first, 0, static_cast<std::size_t>(last - first));
    }
}

void SweepTrace::clear()
{
    for (QImage& trace : m_traces)
        trace = QImage();
    m_frame = QImage();
    m_tracks.clear();
}

QImage SweepTrace::traceImage() const
{
    if (m_traces[0].isNull())
        return {};
    QImage image(m_traces[0].size(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(m_traces[0].devicePixelRatio());
    const quint32 color = m_lineSpec.color | 0xFF000000u;
    for (int y = 0; y < image.height(); ++y) {
        auto* out = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            quint32 coverage = 0;
            for (const QImage& trace : m_traces) {
                const quint32 t = trace.constScanLine(y)[x];
                coverage = t + multiplyAlpha(coverage, 255 - t);
            }
            out[x] = multiplyPixel(color, coverage);
        }
    }
    return image;
}

bool SweepTrace::canAppend(std::span<const DataChangeNotifier* const> series) const
{
    if (m_traces[0].isNull() || m_tracks.size() != series.size())
        return false;
    for (std::size_t i = 0; i < series.size(); ++i) {
        const Track& t = m_tracks[i];
        const DataChangeNotifier* s = series[i];
        if (t.notifier != s || t.revision != s->revision() || s->appendedCount() < t.appended)
            return false;
        const std::uint64_t added = s->appendedCount() - t.appended;
        const std::uint64_t n = s->data().size();
        // Every point kept must be one already drawn or one appended since.
        if (added > n || t.points.size() + added < n)
            return false;
    }
    return true;
}

void SweepTrace::update(std::span<const DataChangeNotifier* const> series, const LineSpec& lineSpec, DataBounds bounds,
                        QSize size, qreal dpr, bool redrawAll, const QImage& underlay)
{
    const QSize px(qRound(size.width() * dpr), qRound(size.height() * dpr));
    // A view one pixel tall or less shows no series, nor does an empty range of values.
    if (px.isEmpty() || size.height() <= 1 || !(bounds.width() > 0) || !(bounds.height() > 0)) {
        clear();
        return;
    }
    const Geometry geometry{bounds, size, dpr, lineSpec.strokeWidth, lineSpec.color, lineSpec.strokeCap, lineSpec.fade};
    const bool appended = !redrawAll && geometry == m_geometry && canAppend(series);
    m_geometry = geometry;
    m_lineSpec = lineSpec;
    m_pixels = px;
    m_map = ViewMapping(bounds, size);
    // A stroke reaches at most half its width past the box of its ends (half the diagonal of a square
    // cap, under 0.75 of the width), plus a pixel for antialiasing and rounding.
    m_reach = lineSpec.strokeWidth * dpr * 0.75 + 1;
    if (appended)
        redrawChanged(series);
    else
        this->redrawAll(series);

    const bool hasUnderlay = underlay.size() == px && underlay.format() == QImage::Format_ARGB32_Premultiplied;
    if (!appended || m_frame.size() != px) {
        // The frame starts as the underlay with nothing over it.
        if (m_frame.size() != px)
            m_frame = QImage(px, QImage::Format_ARGB32_Premultiplied);
        if (hasUnderlay)
            std::memcpy(m_frame.bits(), underlay.constBits(), static_cast<std::size_t>(underlay.sizeInBytes()));
        else
            m_frame.fill(0);
        m_frameTop.assign(px.width(), px.height());
        m_frameBottom.assign(px.width(), -1);
    }
    m_frame.setDevicePixelRatio(dpr);
    computeColumnAlpha();
    composeColumns(hasUnderlay ? underlay : QImage());
    paintMixedColumns();
}

void SweepTrace::redrawAll(std::span<const DataChangeNotifier* const> series)
{
    ++m_fullRedraws;
    m_tracks.assign(series.size(), Track{});
    for (std::size_t i = 0; i < series.size(); ++i) {
        Track& t = m_tracks[i];
        const auto& data = series[i]->data();
        t.notifier = series[i];
        t.appended = series[i]->appendedCount();
        t.revision = series[i]->revision();
        t.points.reserve(data.size());
        for (const QPointF& p : data)
            t.points.push_back(m_map(p));
        addBoxes(t, 0);
    }
    m_inkTop.assign(m_pixels.width(), m_pixels.height());
    m_inkBottom.assign(m_pixels.width(), -1);
    for (int layer = 0; layer < kLayers; ++layer) {
        QImage& trace = m_traces[layer];
        if (trace.size() != m_pixels)
            trace = QImage(m_pixels, QImage::Format_Alpha8);
        trace.setDevicePixelRatio(m_geometry.dpr);
        trace.fill(0);
        QPainter p(&trace);
        strokeBand(p, layer, 0, m_pixels.width());
    }
    tightenInk(0, m_pixels.width());
}

void SweepTrace::redrawChanged(std::span<const DataChangeNotifier* const> series)
{
    // The columns that change: those of the segments that dropped out and of the new ones.
    auto& bands = m_bands;
    bands.clear();
    for (std::size_t i = 0; i < series.size(); ++i) {
        Track& t = m_tracks[i];
        const DataChangeNotifier* s = series[i];
        const auto& data = s->data();
        const std::size_t added = s->appendedCount() - t.appended;
        const std::size_t dropped = t.points.size() + added - data.size();
        // Box k < dropped belongs to a segment starting at a dropped point.
        const std::size_t droppedBoxes = std::min(dropped, t.boxes.size());
        for (std::size_t k = 0; k < droppedBoxes; ++k)
            if (t.boxes[k].first < t.boxes[k].last)
                bands.emplace_back(t.boxes[k].first, t.boxes[k].last);
        t.points.erase(t.points.begin(), t.points.begin() + static_cast<std::ptrdiff_t>(dropped));
        t.boxes.erase(t.boxes.begin(), t.boxes.begin() + static_cast<std::ptrdiff_t>(droppedBoxes));
        const std::size_t kept = t.points.size();
        for (auto p = data.end() - static_cast<std::ptrdiff_t>(added); p != data.end(); ++p)
            t.points.push_back(m_map(*p));
        addBoxes(t, kept);
        for (std::size_t k = kept > 0 ? kept - 1 : 0; k < t.boxes.size(); ++k)
            if (t.boxes[k].first < t.boxes[k].last)
                bands.emplace_back(t.boxes[k].first, t.boxes[k].last);
        t.appended = s->appendedCount();
    }
    if (bands.empty())
        return;
    std::sort(bands.begin(), bands.end());
    std::size_t merged = 0;
    for (std::size_t i = 1; i < bands.size(); ++i) {
        if (bands[i].first <= bands[merged].second)
            bands[merged].second = std::max(bands[merged].second, bands[i].second);
        else
            bands[++merged] = bands[i];
    }
    bands.resize(merged + 1);

    for (const auto& [first, last] : bands)
        eraseColumns(first, last);
    // Each band is redrawn from every segment that touches it, in the order of a full redraw and
    // clipped to the band, so its pixels come out as a full redraw would leave them.
    for (int layer = 0; layer < kLayers; ++layer) {
        QPainter p(&m_traces[layer]);
        for (const auto& [first, last] : bands)
            strokeBand(p, layer, first, last);
    }
    for (const auto& [first, last] : bands)
        tightenInk(first, last);
}

void SweepTrace::strokeBand(QPainter& painter, int layer, int first, int last)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setClipRect(QRectF(QPointF(0, 0), QSizeF(m_geometry.size)), Qt::IntersectClip);
    if (first > 0 || last < m_pixels.width())
        clipToDeviceRect(painter, QRect(first, 0, last - first, m_pixels.height()));
    painter.setPen(coveragePen());
    painter.setBrush(Qt::NoBrush);
    {
        SegmentStroker stroker(painter, m_lineSpec.strokeWidth);
        for (const Track& t : m_tracks) {
            const std::uint64_t base = t.firstIndex();
            for (std::size_t k = 0; k < t.boxes.size(); ++k) {
                const Box& box = t.boxes[k];
                if (!overlaps(box.first, box.last, first, last) || layerOf(base + k) != layer)
                    continue;
                stroker.add(QLineF(t.points[k], t.points[k + 1]));
                addInk(box, first, last);
            }
        }
    }
    painter.restore();
}

void SweepTrace::computeColumnAlpha()
{
    const int w = m_pixels.width();
    m_mixedBands.clear();
    if (!m_lineSpec.fade) {
        // The colour's own alpha; composing the trace images blends overlaps as separate strokes do.
        m_columnAlpha.assign(w, qAlpha(m_lineSpec.color));
        return;
    }
    // Each column takes the alpha of the segment whose x range holds the column's centre. Columns
    // between sweeps (the blank at the head) take the alpha of the nearer side.
    m_columnAlpha.assign(w, -1);
    m_alphaLow.assign(w, 256);
    m_alphaHigh.assign(w, -1);
    m_boxTop.assign(w, m_pixels.height());
    m_boxBottom.assign(w, -1);
    const double dpr = m_geometry.dpr;
    for (const Track& t : m_tracks) {
        const std::size_t n = t.points.size();
        for (std::size_t k = 0; k < t.boxes.size(); ++k) {
            const Box& box = t.boxes[k];
            if (box.first >= box.last)
                continue;
            const int alpha = DataPainter::fadeAlpha(k, n);
            for (int c = box.first; c < box.last; ++c) {
                m_alphaLow[c] = std::min(m_alphaLow[c], alpha);
                m_alphaHigh[c] = std::max(m_alphaHigh[c], alpha);
                m_boxTop[c] = std::min(m_boxTop[c], box.top);
                m_boxBottom[c] = std::max(m_boxBottom[c], box.bottom);
            }
            const int from = clampToInt(std::ceil(t.points[k].x() * dpr - 0.5), 0, w);
            const int to = clampToInt(std::ceil(t.points[k + 1].x() * dpr - 0.5), 0, w);
            if (from < to)
                std::fill(m_columnAlpha.begin() + from, m_columnAlpha.begin() + to, alpha);
        }
    }
    for (int c = 0; c < w;) {
        if (m_columnAlpha[c] >= 0) {
            ++c;
            continue;
        }
        int end = c;
        while (end < w && m_columnAlpha[end] < 0)
            ++end;
        const int left = c - 1;
        const int right = end < w ? end : -1;
        for (int g = c; g < end; ++g) {
            if (left >= 0 && (right < 0 || g - left <= right - g))
                m_columnAlpha[g] = m_columnAlpha[left];
            else
                m_columnAlpha[g] = right >= 0 ? m_columnAlpha[right] : 255;
        }
        c = end;
    }
    for (int c = 0; c < w; ++c) {
        // A column's alpha stays within those of the segments touching it.
        if (m_alphaHigh[c] >= 0)
            m_columnAlpha[c] = std::clamp(m_columnAlpha[c], m_alphaLow[c], m_alphaHigh[c]);
        if (!isMixed(c))
            continue;
        if (!m_mixedBands.empty() && m_mixedBands.back().second == c)
            m_mixedBands.back().second = c + 1;
        else
            m_mixedBands.emplace_back(c, c + 1);
    }
}

void SweepTrace::composeColumns(const QImage& underlay)
{
    // Only rows that may hold ink now or did at the last composition are touched: there the frame is
    // the underlay with the line colour over it, at the coverage of the trace images, each faded by
    // its column's alpha and blended over the others.
    const int w = m_pixels.width();
    static_assert(kLayers == 3, "the composition below blends three trace images");
    std::array<const uchar*, kLayers> traces;
    for (int layer = 0; layer < kLayers; ++layer)
        traces[layer] = m_traces[layer].constBits();
    const qsizetype traceStride = m_traces[0].bytesPerLine();
    const uchar* under = underlay.isNull() ? nullptr : underlay.constBits();
    uchar* dst = m_frame.bits();
    const qsizetype stride = m_frame.bytesPerLine();
    // The alpha of a segment is its column's (the line's own without fading).
    const quint32 color = m_lineSpec.color | 0xFF000000u;
    for (int c = 0; c < w; ++c) {
        // A mixed column gets only the underlay here, and its segments afterwards, anywhere they
        // may reach.
        const bool mixed = isMixed(c);
        const int top = mixed ? std::min(m_inkTop[c], m_boxTop[c]) : m_inkTop[c];
        const int bottom = mixed ? std::max(m_inkBottom[c], m_boxBottom[c]) : m_inkBottom[c];
        const int from = std::min(top, m_frameTop[c]);
        const int to = std::max(bottom, m_frameBottom[c]);
        const quint32 alpha = static_cast<quint32>(m_columnAlpha[c]);
        const int inkFrom = mixed ? to + 1 : top;
        const int inkTo = mixed ? to : bottom;
        uchar* out = dst + c * 4;
        const uchar* in = under ? under + c * 4 : nullptr;
        for (int y = from; y <= to; ++y) {
            const quint32 u = in ? *reinterpret_cast<const quint32*>(in + y * stride) : 0;
            quint32 pixel = u;
            if (y >= inkFrom && y <= inkTo) {
                const qsizetype at = y * traceStride + c;
                const quint32 t0 = traces[0][at];
                const quint32 t1 = traces[1][at];
                const quint32 t2 = traces[2][at];
                if (t0 | t1 | t2) {
                    quint32 coverage = multiplyAlpha(t0, alpha);
                    const quint32 f1 = multiplyAlpha(t1, alpha);
                    coverage = f1 + multiplyAlpha(coverage, 255 - f1);
                    const quint32 f2 = multiplyAlpha(t2, alpha);
                    coverage = f2 + multiplyAlpha(coverage, 255 - f2);
                    pixel = over(multiplyPixel(color, coverage), u);
                }
            }
            *reinterpret_cast<quint32*>(out + y * stride) = pixel;
        }
        m_frameTop[c] = top;
        m_frameBottom[c] = bottom;
    }
}

void SweepTrace::paintMixedColumns()
{
    if (m_mixedBands.empty())
        return;
    QPainter p(&m_frame);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setClipRect(QRectF(QPointF(0, 0), QSizeF(m_geometry.size)), Qt::IntersectClip);
    QPen pen = seriesPen(m_lineSpec);
    QColor color = QColor::fromRgba(m_lineSpec.color);
    p.setBrush(Qt::NoBrush);
    for (const auto& [first, last] : m_mixedBands) {
        p.save();
        clipToDeviceRect(p, QRect(first, 0, last - first, m_pixels.height()));
        {
            // The per-segment fade, in the order of the per-segment painter.
            SegmentStroker stroker(p, m_lineSpec.strokeWidth);
            int currentAlpha = -1;
            for (const Track& t : m_tracks) {
                for (std::size_t k = 0; k < t.boxes.size(); ++k) {
                    if (!overlaps(t.boxes[k].first, t.boxes[k].last, first, last))
                        continue;
                    const int alpha = DataPainter::fadeAlpha(k, t.points.size());
                    if (alpha != currentAlpha) {
                        stroker.flush();
                        currentAlpha = alpha;
                        color.setAlpha(alpha);
                        pen.setColor(color);
                        p.setPen(pen);
                    }
                    stroker.add(QLineF(t.points[k], t.points[k + 1]));
                }
            }
        }
        p.restore();
    }
}

}  // namespace pulsa
