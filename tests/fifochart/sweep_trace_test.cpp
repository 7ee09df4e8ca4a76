#include "fifochart/sweep_trace.h"
#include "fifochart/background_painter.h"
#include "fifochart/data_painter.h"
#include "fifochart/fifo_chart.h"
#include "fifochart/fifo_chart_controller.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace pulsa;

namespace {

constexpr double kNoSample = std::numeric_limits<double>::quiet_NaN();
constexpr double kStep = 7.8125;  // ms per sample at 128 per second
// A 400 × 150 px tile at 52.2 px/cm: 392 samples span the width.
const DataBounds kTileBounds{0, -1097.6, 3065.13, 1775.9};
const QSize kTileSize(400, 150);
constexpr int kCapacity = 392;

// An ECG-like waveform in µV with a steep QRS spike, about 75 beats per minute.
double sampleAt(long i)
{
    const double t = static_cast<double>(i) / 128.0;
    const double phase = std::fmod(t, 0.8);
    double v = 80 * std::sin(2 * M_PI * t / 4.0);
    v += 150 * std::exp(-std::pow((phase - 0.15) / 0.03, 2));
    v += 1200 * std::exp(-std::pow((phase - 0.30) / 0.012, 2));
    v -= 250 * std::exp(-std::pow((phase - 0.33) / 0.01, 2));
    v += 300 * std::exp(-std::pow((phase - 0.55) / 0.05, 2));
    return std::round(v);
}

// Feeds two series the way a sweeping display does: each sample adds a point to both at the same x,
// the value in one and a gap in the other, and the receiving series changes at every wrap.
struct Sweep {
    FifoChartController controller{BackgroundSpec{}};
    std::shared_ptr<const LineSpec> line;
    double x = 0;
    bool toA = true;
    long next = 0;

    // With `pulse`, a fixed series lies under the two (as a calibration pulse does).
    explicit Sweep(bool fade, bool pulse = false)
        : line(std::make_shared<LineSpec>(LineSpec{2.0, 0xFF1B5E20, StrokeCap::Butt, fade, std::nullopt}))
    {
        controller.setFifoCapacity(kCapacity);
        if (pulse) {
            controller.addDataSeries(
                "mV", std::make_shared<LineSpec>(LineSpec{1.2, 0xFF607D8B, StrokeCap::Round, false, std::nullopt}));
            const QPointF points[] = {{160, 0}, {200, 0}, {200, 1000}, {400, 1000}, {400, 0}, {440, 0}};
            controller.addAll(points, "mV");
        }
        controller.addDataSeries("a", line);
        controller.addDataSeries("b", line);
    }
    void feed(int count)
    {
        std::vector<QPointF> a, b;
        for (int i = 0; i < count; ++i) {
            const double y = sampleAt(next++);
            a.emplace_back(x, toA ? y : kNoSample);
            b.emplace_back(x, toA ? kNoSample : y);
            x += kStep;
            if (x > kCapacity * kStep) {
                x = 0;
                toA = !toA;
            }
        }
        controller.addAll(a, "a");
        controller.addAll(b, "b");
    }
    std::vector<const DataChangeNotifier*> series() const
    {
        return {controller.series("a")->notifier.get(), controller.series("b")->notifier.get()};
    }
};

QImage blankTile(qreal dpr, QSize size = kTileSize)
{
    QImage img(size * dpr, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    return img;
}

// A grid under the trace, so composing over it is checked too.
QImage gridImage(qreal dpr)
{
    QImage img = blankTile(dpr);
    QPainter p(&img);
    BackgroundPainter(kTileBounds, BackgroundSpec{}).paint(p, QSizeF(kTileSize));
    return img;
}

// Both series drawn by the per-segment painter over `underlay`, as separate layers would show them.
QImage referenceRender(const Sweep& sweep, bool fade, qreal dpr, const QImage& underlay = {})
{
    QImage img = underlay.isNull() ? blankTile(dpr) : underlay.copy();
    QPainter p(&img);
    LineSpec line = *sweep.line;
    line.fade = fade;
    for (const auto* s : sweep.series())
        DataPainter(kTileBounds, line, *s).paint(p, QSizeF(kTileSize));
    return img;
}

struct Difference {
    int max = 0;
    int count = 0;  // pixels with a channel differing by more than `tolerance`
};

Difference difference(const QImage& x, const QImage& y, int tolerance)
{
    Difference d;
    if (x.size() != y.size())
        return {255, x.width() * x.height()};
    // Both images are premultiplied ARGB32: compare the stored channels.
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = reinterpret_cast<const QRgb*>(x.constScanLine(row))[col];
            const QRgb q = reinterpret_cast<const QRgb*>(y.constScanLine(row))[col];
            const int diff = std::max({std::abs(qAlpha(p) - qAlpha(q)), std::abs(qRed(p) - qRed(q)),
                                       std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
            d.max = std::max(d.max, diff);
            d.count += diff > tolerance;
        }
    return d;
}

int inkedPixels(const QImage& img)
{
    int n = 0;
    for (int row = 0; row < img.height(); ++row)
        for (int col = 0; col < img.width(); ++col)
            n += qAlpha(reinterpret_cast<const QRgb*>(img.constScanLine(row))[col]) != 0;
    return n;
}

}  // namespace

TEST(SweepTraceTest, IncrementalTraceEqualsAFullRedrawThroughSeveralWraps)
{
    // Frames of 5 samples, catch-up frames of 10, and one jump longer than the window (which must be
    // drawn in full), at two pixel ratios. Every few frames the kept image must equal a full redraw of
    // both series, up to the rasteriser's rounding where a stroke was clipped to a band: a segment left
    // behind or missed would differ by far more.
    for (const qreal dpr : {1.0, 2.0}) {
        Sweep sweep(false);
        SweepTrace trace;
        sweep.feed(150);
        trace.update(sweep.series(), *sweep.line, kTileBounds, kTileSize, dpr, false, QImage());
        for (int frame = 1; frame <= 330; ++frame) {
            sweep.feed(frame == 200 ? 450 : frame % 40 < 5 ? 10 : 5);
            trace.update(sweep.series(), *sweep.line, kTileBounds, kTileSize, dpr, false, QImage());
            if (frame % 11 != 0 && frame != 200 && frame != 201)
                continue;
            const Difference d = difference(trace.traceImage(), referenceRender(sweep, false, dpr), 10);
            ASSERT_EQ(d.count, 0) << "dpr " << dpr << " frame " << frame << " max " << d.max;
        }
        EXPECT_EQ(trace.fullRedrawCount(), 2) << dpr;  // the first frame and the long jump
    }
}

TEST(SweepTraceTest, ColumnFadeOverAnUnderlayMatchesThePerSegmentFade)
{
    // Each column gets its segment's alpha, and neighbouring segments are faded apart and blended, as
    // the per-segment painter does; where the head meets the oldest trace, segments are drawn one by
    // one. What remains is rounding, and a few pixels where segments three apart overlap.
    for (const qreal dpr : {1.0, 2.0}) {
        Sweep sweep(true);
        SweepTrace trace;
        const QImage grid = gridImage(dpr);
        for (int frame = 1; frame <= 250; ++frame) {
            sweep.feed(5);
            trace.update(sweep.series(), *sweep.line, kTileBounds, kTileSize, dpr, false, grid);
            if (frame % 25 != 0)
                continue;
            const QImage reference = referenceRender(sweep, true, dpr, grid);
            const Difference d = difference(trace.frame(), reference, 3);
            EXPECT_LT(d.count, inkedPixels(referenceRender(sweep, true, dpr)) / 100) << dpr << " frame " << frame;
            EXPECT_LE(d.max, 16) << dpr << " frame " << frame;
        }
        EXPECT_EQ(trace.fullRedrawCount(), 1);
    }
}

TEST(SweepChartTest, DrawsLikeSeparateLayersAndInFullOnlyWhenLaidOutOrReplaced)
{
    Sweep sweep(true, true);
    FifoChart swept(&sweep.controller, kTileBounds);
    swept.setSweepSeries({"a", "b"});
    FifoChart plain(&sweep.controller, kTileBounds);
    const auto render = [](FifoChart& chart) {
        QImage img(chart.size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        chart.render(&img);
        return img;
    };
    const auto expectAlike = [&](const char* when) {
        const QImage expected = render(plain);
        const Difference d = difference(render(swept), expected, 3);
        EXPECT_LT(d.count, inkedPixels(expected) / 100) << when;
        EXPECT_LE(d.max, 16) << when;
    };

    for (const QSize size : {kTileSize, QSize(300, 120)}) {
        swept.resize(size);
        plain.resize(size);
        for (int frame = 0; frame < 120; ++frame) {
            sweep.feed(5);
            render(swept);
        }
        expectAlike("after frames");
    }
    // The grid and the pulse under the trace are drawn once per layout; the trace is drawn in full
    // once per layout and otherwise only where it changed.
    EXPECT_EQ(swept.backgroundRenderCount(), 2);
    EXPECT_EQ(swept.seriesRenderCount("mV"), 2);
    EXPECT_EQ(swept.sweepFullRenderCount(), 2);
    EXPECT_EQ(swept.seriesRenderCount("a"), 240);

    // A replaced series starts empty: nothing of its old trace may remain.
    sweep.controller.addDataSeries("a", sweep.line);
    sweep.feed(5);
    expectAlike("after replacing a series");
    EXPECT_EQ(swept.sweepFullRenderCount(), 3);
}
