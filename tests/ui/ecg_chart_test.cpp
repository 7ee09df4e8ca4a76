/*
 * Exercises the live ECG chart from paper scale to pixels. Samples arrive either through the
 * stream, where they are paced over timer ticks or drawn at once, or straight through drawFrame.
 * Each row draws into two series in turn, so that the old sweep stays visible while the new one
 * overwrites it, with NaN points marking the gaps. Many expected numbers follow from 128 samples a
 * second (7.8125 ms each), paper running at 2.5 cm a second and 1 mV per centimetre. Virtual time
 * comes from the manual scheduler, so ticks happen only when a test advances it.
 */
#include "ui/ecg_chart.h"
#include "manual_scheduler.h"
#include "ui/device_ext_info.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numeric>

using namespace pulsa;

namespace {

// One second divided into 24 frames, cut to whole microseconds.
constexpr Micros kTick{41'666};

// Consecutive values let a test tell from a point's y which sample it was.
std::vector<int> ramp(int count, int start = 0)
{
    std::vector<int> v(count);
    std::iota(v.begin(), v.end(), start);
    return v;
}

// Refers to the chart's own points rather than a copy, so it must not be used after the chart is
// gone.
const std::vector<QPointF>& series(EcgChart& chart, const char* name, int row = 0)
{
    return chart.controller(row).series(name)->notifier->data();
}

// The scheduler is declared first, so it is in place before the stream is built and is destroyed
// after it.
struct EcgChartTest : ::testing::Test {
    ScopedManualScheduler sched;
    Stream<std::vector<int>> stream;
};

}  // namespace

TEST_F(EcgChartTest, DesktopTileSpansPaperAtDefaultScale)
{
    EcgChart chart(stream, EcgChartParams::tile());
    EXPECT_EQ(EcgChart::defaultPixelPerCm(), 52.2);
    chart.resize(400, 150);
    chart.show();

    // At 52.2 px per cm, 400 px are 7.66 cm or 3065.13 ms, and 150 px are 2.87 cm or about 2873.5
    // µV from top to bottom. The width holds 392 whole sample steps, and 392 * 7.8125 gives the
    // sweep width of 3062.5 ms.
    const DataBounds b = chart.rowChart(0)->dataBounds();
    EXPECT_EQ(b.left, 0);
    EXPECT_NEAR(b.right, 3065.13, 0.01);
    EXPECT_NEAR(b.top, -1097.6, 0.05);
    EXPECT_NEAR(b.bottom, 1775.9, 0.05);
    EXPECT_EQ(chart.controller(0).fifoCapacity(), 392);
    EXPECT_EQ(chart.sweepWidth(), 3062.5);
}

TEST_F(EcgChartTest, ViewerRowOf25By3CmFillsOneSweepWithoutWrapping)
{
    struct Case {
        double pixelPerCm;
        QSize size;
    };
    // Each size is 25 cm by 3 cm at its scale, rounded to whole pixels: at 52.2 that is 1305 by
    // 156.6, hence 157.
    for (const auto& c : {Case{40, {1000, 120}}, Case{52.2, {1305, 157}}, Case{37.8, {945, 113}}}) {
        EcgChart chart(nullptr, EcgChartParams::viewerRow(ramp(1280, 1), c.pixelPerCm));
        EXPECT_TRUE(series(chart, "a").empty());  // nothing is placed before the row has its size
        chart.resize(c.size);
        chart.show();
        const DataBounds b = chart.rowChart(0)->dataBounds();
        EXPECT_NEAR(b.right, 10000, 1e-6) << c.pixelPerCm;
        EXPECT_EQ(chart.controller(0).fifoCapacity(), 1280) << c.pixelPerCm;
        // Only this scale gives a whole number of pixels for 3 cm, so only here are the voltage
        // bounds exact.
        if (c.pixelPerCm == 40) {
            EXPECT_NEAR(b.top, -1000, 1e-6);
            EXPECT_NEAR(b.bottom, 2000, 1e-6);
        }
        const auto& a = series(chart, "a");
        ASSERT_EQ(a.size(), 1280u);
        EXPECT_EQ(a.front(), QPointF(0, 1));
        EXPECT_EQ(a.back(), QPointF(1279 * 7.8125, 1280));
        EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](const QPointF& p) { return !std::isnan(p.y()); }));
        EXPECT_EQ(chart.channelIndex(), 0);
        EXPECT_TRUE(chart.seriesAFlag(0));
        // The position after the last sample, 1280 * 7.8125, is still inside the sweep; one more
        // sample would be needed to wrap.
        EXPECT_EQ(chart.sweepX(), 10000);
    }
}

TEST_F(EcgChartTest, BuildsPulseAndTwoTraceSeriesPerRow)
{
    EcgChart chart(nullptr, EcgChartParams::tile());
    const auto& map = chart.controller(0).dataMap();
    ASSERT_EQ(map.size(), 3u);
    EXPECT_EQ(map[0].name, "mV");
    EXPECT_EQ(map[1].name, "a");
    EXPECT_EQ(map[2].name, "b");
    EXPECT_EQ(map[0].notifier->data(),
              (std::vector<QPointF>{{160, 0}, {200, 0}, {200, 1000}, {400, 1000}, {400, 0}, {440, 0}}));
    // Both traces have equal line styles, so the curve does not change its look when drawing
    // passes from one series to the other.
    EXPECT_EQ(map[1].lineSpec, map[2].lineSpec);
    EXPECT_TRUE(map[1].lineSpec->fade);
    EXPECT_EQ(map[1].lineSpec->strokeWidth, 2.0);
    EXPECT_EQ(map[0].lineSpec->strokeCap, StrokeCap::Round);
    EXPECT_TRUE(chart.controller(0).backgroundSpec().showBorder);
}

TEST_F(EcgChartTest, SweepWrapsAfterCapacityPlusOneSamplesIntoTheOtherSeries)
{
    EcgChart chart(nullptr, EcgChartParams::tile());
    chart.resize(400, 150);
    chart.show();
    // A capacity of 392 steps has 393 places, 0 to 392. After 392 samples the sweep stands on the
    // last place, and sample 393 fills it and sends the sweep back to 0 on the other series.
    chart.drawFrame(ramp(392, 1));
    EXPECT_EQ(chart.sweepX(), 3062.5);
    EXPECT_TRUE(chart.seriesAFlag(0));
    chart.drawFrame(std::vector<int>{393});
    EXPECT_EQ(chart.sweepX(), 0);
    EXPECT_FALSE(chart.seriesAFlag(0));

    chart.drawFrame(std::vector<int>{-5});
    const auto& a = series(chart, "a");
    const auto& b = series(chart, "b");
    // Series a has received 393 samples and then a NaN for the place b has just drawn, 394 points
    // in all. The limit of 392 drops the first two, so the front is sample 3 at x = 2 * 7.8125.
    ASSERT_EQ(a.size(), 392u);  // the oldest point has dropped out
    ASSERT_EQ(b.size(), 392u);
    EXPECT_EQ(b.back(), QPointF(0, -5));
    EXPECT_EQ(a.back().x(), 0);
    EXPECT_TRUE(std::isnan(a.back().y()));
    EXPECT_EQ(a[a.size() - 2], QPointF(3062.5, 393));
    EXPECT_EQ(a.front(), QPointF(2 * 7.8125, 3));
}

TEST_F(EcgChartTest, RowsTakeTurnsAndFlipOnlyTheRowEntered)
{
    EcgChartParams params = EcgChartParams::tile();
    params.channelCount = 2;
    EcgChart chart(nullptr, params);
    chart.resize(400, 300);
    chart.show();
    EXPECT_EQ(chart.rowChart(1)->geometry(), QRect(0, 150, 400, 150));
    EXPECT_EQ(chart.controller(1).fifoCapacity(), 392);

    // These 393 samples fill row 0 exactly. Entering row 1 flips that row's flag and leaves row
    // 0's alone, so row 1 starts on series b.
    chart.drawFrame(ramp(393));
    EXPECT_EQ(chart.channelIndex(), 1);
    EXPECT_TRUE(chart.seriesAFlag(0));
    EXPECT_FALSE(chart.seriesAFlag(1));
    chart.drawFrame(std::vector<int>{7});
    EXPECT_EQ(series(chart, "b", 1).back(), QPointF(0, 7));
    EXPECT_EQ(series(chart, "a", 0).size(), 392u);

    // With the single sample already drawn, 392 more complete the 393 places of row 1.
    chart.drawFrame(ramp(392));
    EXPECT_EQ(chart.channelIndex(), 0);
    EXPECT_FALSE(chart.seriesAFlag(0));  // back to row 0, now on its other series
}

TEST_F(EcgChartTest, PacesAChunkOverTicksAndStopsWhenDrained)
{
    EcgChart chart(stream, EcgChartParams::tile());
    stream.add(ramp(64));
    sched.runPending();
    EXPECT_EQ(chart.pendingSampleCount(), 64u);
    EXPECT_TRUE(series(chart, "a").empty());

    // Each tick draws 5 samples, so 12 ticks draw 60; the 13th draws the remaining 4 and ends the
    // timer.
    sched.advance(kTick * 12);
    EXPECT_EQ(series(chart, "a").size(), 60u);
    EXPECT_TRUE(chart.isPacing());
    sched.advance(kTick);
    EXPECT_EQ(series(chart, "a").size(), 64u);
    EXPECT_FALSE(chart.isPacing());
    EXPECT_EQ(sched.timerCount(), 0u);

    // The next chunk starts a new timer.
    stream.add(ramp(5));
    sched.advance(kTick);
    EXPECT_EQ(series(chart, "a").size(), 69u);
}

TEST_F(EcgChartTest, BacklogIsDrawnFasterUntilBelowTwiceTheCatchUpSize)
{
    EcgChart chart(stream, EcgChartParams::tile());
    stream.add(ramp(800));
    sched.runPending();
    std::vector<std::size_t> pending;
    for (int i = 0; i < 4; ++i) {
        sched.advance(kTick);
        pending.push_back(chart.pendingSampleCount());
    }
    // With 800, 785 and 770 waiting, a tick draws 15 samples; at 755 it draws 10, which is still
    // twice the normal 5.
    EXPECT_EQ(pending, (std::vector<std::size_t>{785, 770, 755, 745}));
}

TEST_F(EcgChartTest, WithoutSmoothDrawingEachChunkIsDrawnAtOnce)
{
    EcgChartParams params = EcgChartParams::tile();
    params.smoothDrawing = false;
    EcgChart chart(stream, params);
    stream.add(ramp(64));
    // An empty chunk must neither add points nor start pacing.
    stream.add({});
    sched.runPending();
    EXPECT_EQ(series(chart, "a").size(), 64u);
    EXPECT_EQ(chart.pendingSampleCount(), 0u);
    EXPECT_FALSE(chart.isPacing());
}

namespace {
// Qt takes a plain function as message handler, which cannot capture a local list, so the list is
// reached through this pointer.
QStringList* g_log = nullptr;
void captureLog(QtMsgType, const QMessageLogContext&, const QString& msg)
{
    if (g_log)
        g_log->append(msg);
}
}  // namespace

TEST_F(EcgChartTest, DisposalLogsUnsubscribesAndStopsTheTimer)
{
    QStringList log;
    g_log = &log;
    auto previous = qInstallMessageHandler(captureLog);
    {
        EcgChart chart(stream, EcgChartParams::tile());
        stream.add(ramp(64));
        sched.advance(kTick);
        ASSERT_TRUE(chart.isPacing());
        EXPECT_TRUE(stream.hasListener());
    }
    // The handler is put back and the pointer cleared while log still exists; left set, it would
    // point to a destroyed list after the test.
    qInstallMessageHandler(previous);
    g_log = nullptr;
    EXPECT_TRUE(log.contains("dispose ecg chart"));
    EXPECT_FALSE(stream.hasListener());
    EXPECT_EQ(sched.timerCount(), 0u);
    stream.add(ramp(3));  // nobody listens any more
    sched.advance(kTick * 3);
}

TEST_F(EcgChartTest, FrameRepaintLeavesTheCachedGridAlone)
{
    EcgChart chart(nullptr, EcgChartParams::tile());
    chart.resize(400, 150);
    chart.show();
    QImage img(400, 150, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    chart.render(&img);
    FifoChart* row = chart.rowChart(0);
    // Counts taken after the first render are the baseline: the grid and the pulse may not be
    // rendered again by the frames that follow.
    const int backgrounds = row->backgroundRenderCount();
    const int pulses = row->seriesRenderCount("mV");
    chart.drawFrame(ramp(100, -50));
    chart.render(&img);
    EXPECT_EQ(row->backgroundRenderCount(), backgrounds);
    EXPECT_EQ(row->seriesRenderCount("mV"), pulses);
    EXPECT_EQ(row->seriesRenderCount("a"), 1);
    chart.drawFrame(ramp(5));
    chart.render(&img);
    // Later frames draw only what changed.
    EXPECT_EQ(row->seriesRenderCount("a"), 2);
    EXPECT_EQ(row->sweepFullRenderCount(), 1);
    // The calibration pulse's top (1000 µV) runs from 200 to 400 ms, 5 mm to 10 mm in.
    const DataBounds b = row->dataBounds();
    // Voltage grows upwards and pixels downwards, so the distance is measured from the upper
    // bound: (1775.9 - 1000) * 150 / 2873.5 gives row 40. Column 39 is 7.5 mm in, the middle of
    // the pulse's top.
    const int pulseTopY = static_cast<int>((b.bottom - 1000) * 150 / (b.bottom - b.top));
    const QColor top = img.pixelColor(static_cast<int>(0.75 * 52.2), pulseTopY);
    EXPECT_EQ(top.rgb(), QColor(0xFF607D8B).rgb());
}

// A row on an opaque colour is opaque (nothing beneath it is painted per frame); on a transparent
// one, as in the viewer, the widgets beneath must still be painted, or it would show garbage.
TEST_F(EcgChartTest, RowsAreOpaqueExactlyWhileTheirBackgroundIs)
{
    struct Case {
        const char* name;
        QRgb color;
        bool opaque;
    };
    const Case cases[] = {
        {"transparent", 0x00000000, false}, {"half transparent", 0x80FFFFFF, false},    {"card", 0xFFFFFFFF, true},
        {"shaded card", 0xFFF7F7F7, true},  {"back to transparent", 0x00000000, false},
    };
    EXPECT_TRUE(EcgChart(nullptr, EcgChartParams::tile()).rowChart(0)->testAttribute(Qt::WA_OpaquePaintEvent));
    EXPECT_FALSE(
        EcgChart(nullptr, EcgChartParams::viewerRow(ramp(10), 40)).rowChart(0)->testAttribute(Qt::WA_OpaquePaintEvent));
    EcgChart chart(nullptr, EcgChartParams::tile());
    chart.resize(400, 150);
    // One chart goes through all colours in order, so the last case also checks that opacity is
    // withdrawn again after an opaque colour.
    for (const Case& c : cases) {
        chart.setBackgroundColor(c.color);
        EXPECT_EQ(chart.rowChart(0)->testAttribute(Qt::WA_OpaquePaintEvent), c.opaque) << c.name;
        EXPECT_EQ(chart.controller(0).backgroundSpec().backgroundColor, c.color) << c.name;
    }
}

TEST(DeviceExtInfoTest, ScreenScaleFromDiagonal)
{
    // The diagonal of 929.75 px is divided by 6.1 inches * 2.54 cm, that is 15.494 cm, giving
    // about 60.01 px per cm.
    const auto p = pixelPerCmFromScreen(QSizeF(390, 844), 6.1);
    ASSERT_TRUE(p);
    EXPECT_NEAR(std::hypot(390, 844), 929.75, 0.01);
    EXPECT_NEAR(*p, 60.01, 0.005);
    for (double bad : {0.0, -6.1, std::nan("")})
        EXPECT_FALSE(pixelPerCmFromScreen(QSizeF(390, 844), bad)) << bad;

    // Sides of 152.4 and 203.2 mm make a diagonal of 254 mm, which is 10 inches.
    EXPECT_NEAR(*diagonalInches(QSizeF(254 * 0.6, 254 * 0.8)), 10.0, 1e-9);
    EXPECT_FALSE(diagonalInches(QSizeF(0, 0)));
    EXPECT_FALSE(DeviceExtInfo::isMobile());
}

// A live chart laid out anew (the window resized, the panel sliding in) must not show the sweep
// before and the sweep being drawn over the same stretch of paper.
TEST_F(EcgChartTest, ALiveTraceLaidOutAnewDropsThePreviousSweepInsteadOfDrawingTwice)
{
    EcgChartParams params = EcgChartParams::tile();
    params.smoothDrawing = false;
    EcgChart chart(stream, params);
    chart.resize(400, 150);  // 392 samples a sweep
    chart.show();
    stream.add(ramp(500, 1));  // one full sweep and the start of the next
    sched.runPending();

    chart.resize(600, 150);  // 588 samples a sweep
    stream.add(ramp(200, 1000));
    sched.runPending();
    // Counts the real points at each x over both series. Exact doubles work as keys because 7.8125
    // and its multiples here have exact binary values.
    std::map<double, int> tracesAt;
    for (const char* name : {"a", "b"})
        for (const QPointF& p : series(chart, name))
            if (!std::isnan(p.y()))
                ++tracesAt[p.x()];
    for (const auto& [x, traces] : tracesAt)
        ASSERT_EQ(traces, 1) << "two traces at " << x << " ms";
    // The sweep being drawn when the row grew goes on where it was, nothing of it lost: 107 samples
    // after the wrap (a sweep has 393 places), then 200.
    EXPECT_EQ(chart.sweepX(), 307 * 7.8125);
    EXPECT_EQ(tracesAt.size(), 307u);
}
