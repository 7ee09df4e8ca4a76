#include "fifochart/background_painter.h"
#include "fifochart/data_painter.h"
#include "fifochart/fifo_chart.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

using namespace pulsa;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The example paper: 0..10000 along x, -1000..2000 along y, on 500 × 150 px (0.05 px per unit).
const DataBounds kBounds{0, -1000, 10000, 2000};
const QSize kSize(500, 150);

QImage blank(QSize size = kSize)
{
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

int alphaAt(const QImage& img, int x, int y)
{
    return qAlpha(img.pixel(x, y));
}

bool isEmpty(const QImage& img)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) != 0)
                return false;
    return true;
}

// Grid lines fall on pixel boundaries; painting half a pixel in puts each on one column or row,
// so the positions can be read back exactly.
QImage paintBackground(const BackgroundSpec& spec, DataBounds bounds = kBounds)
{
    QImage img = blank();
    QPainter p(&img);
    p.translate(0.5, 0.5);
    BackgroundPainter(bounds, spec).paint(p, kSize);
    return img;
}

QImage paintSeries(const std::vector<QPointF>& points, const LineSpec& spec, QSize size = kSize)
{
    DataChangeNotifier notifier;
    notifier.setData(points);
    QImage img = blank(size);
    QPainter p(&img);
    DataPainter(kBounds, spec, notifier).paint(p, size);
    return img;
}

std::set<int> opaqueRowsInColumn(const QImage& img, int x)
{
    std::set<int> rows;
    for (int y = 1; y < img.height(); ++y)
        if (alphaAt(img, x, y) == 255)
            rows.insert(y);
    return rows;
}

const LineSpec kTrace{2.0, 0xFF1B5E20, StrokeCap::Butt, false, std::nullopt};

}  // namespace

TEST(BackgroundPainterTest, MajorHorizontalLinesEvery25PxWithZeroAt100)
{
    const QImage img = paintBackground(BackgroundSpec{});
    // Column 3 carries no vertical line: rows are major (opaque), minor (half) or empty.
    EXPECT_EQ(opaqueRowsInColumn(img, 3), (std::set<int>{25, 50, 75, 100, 125}));
    for (int y : {5, 10, 15, 20, 30, 145})
        EXPECT_NEAR(alphaAt(img, 3, y), 128, 2) << "minor row " << y;
    for (int y : {2, 24, 26, 99, 101})
        EXPECT_EQ(alphaAt(img, 3, y), 0) << "row " << y;
    EXPECT_EQ(img.pixel(3, 100), 0xFFC4CCD1u);
}

TEST(BackgroundPainterTest, MinorVerticalLinesEvery2PxAndMajorEvery10Px)
{
    const QImage img = paintBackground(BackgroundSpec{});
    // Row 2 carries no horizontal line.
    for (int x = 1; x < 60; ++x) {
        const int a = alphaAt(img, x, 2);
        if (x % 10 == 0)
            EXPECT_EQ(a, 255) << x;
        else if (x % 2 == 0)
            EXPECT_NEAR(a, 128, 2) << x;
        else
            EXPECT_EQ(a, 0) << x;
    }
}

TEST(BackgroundPainterTest, GridFollowsTheBoundsShiftAndSkipsNonPositiveIntervals)
{
    struct Case {
        const char* name;
        QPointF major, minor;
        DataBounds bounds;
        std::set<int> rows;  // opaque rows in column 3
    };
    const Case cases[] = {
        // Top value 1760: the multiples of 500 lie 260 units (13 px) below the top edge.
        {"shifted", {200, 500}, {0, 0}, {0, -1240, 10000, 1760}, {13, 38, 63, 88, 113, 138}},
        {"no horizontal lines", {200, 0}, {40, 0}, kBounds, {}},
        // Without a major interval the shift is the top value itself, moving the minor lines by
        // 2000 units (100 px).
        {"no major y", {200, 0}, {40, 500}, kBounds, {100, 125}},
    };
    for (const auto& c : cases) {
        BackgroundSpec spec;
        spec.majorInterval = c.major;
        spec.minorInterval = c.minor;
        spec.minorGridWidth = 1.0;
        EXPECT_EQ(opaqueRowsInColumn(paintBackground(spec, c.bounds), 3), c.rows) << c.name;
    }
}

TEST(BackgroundPainterTest, FillsBackgroundAndStrokesBorder)
{
    BackgroundSpec spec;
    spec.majorInterval = {0, 0};
    spec.minorInterval = {0, 0};
    spec.backgroundColor = 0xFF000080;
    spec.showBorder = true;
    QImage img = blank();
    QPainter p(&img);
    BackgroundPainter(kBounds, spec).paint(p, kSize);
    p.end();
    EXPECT_EQ(img.pixel(250, 75), 0xFF000080u);
    EXPECT_NE(img.pixel(250, 0), 0xFF000080u);  // the border's inner half
    EXPECT_NE(img.pixel(499, 75), 0xFF000080u);
}

TEST(BackgroundPainterTest, RepaintsOnlyForNewBounds)
{
    const BackgroundSpec spec;
    const BackgroundPainter a(kBounds, spec);
    EXPECT_FALSE(BackgroundPainter(kBounds, spec).shouldRepaint(a));
    EXPECT_TRUE(BackgroundPainter({0, -1000, 10000, 2500}, spec).shouldRepaint(a));
}

TEST(DataPainterTest, MapsDataToPixels)
{
    // (0,0)-(2000,0): a 2 px line on rows 99-100 ending at x = 100 px.
    const QImage img = paintSeries({{0, 0}, {2000, 0}}, kTrace);
    for (int x : {1, 50, 99}) {
        EXPECT_EQ(img.pixel(x, 99), 0xFF1B5E20u) << x;
        EXPECT_EQ(img.pixel(x, 100), 0xFF1B5E20u) << x;
        EXPECT_EQ(alphaAt(img, x, 98), 0) << x;
        EXPECT_EQ(alphaAt(img, x, 101), 0) << x;
    }
    EXPECT_EQ(alphaAt(img, 100, 99), 0);

    // The highest value at the top edge, the lowest at the bottom edge.
    const QImage vertical = paintSeries({{5000, -1000}, {5000, 2000}}, kTrace);
    EXPECT_EQ(alphaAt(vertical, 249, 0), 255);
    EXPECT_EQ(alphaAt(vertical, 250, 149), 255);
}

// A paint device that only counts the lines handed to its engine.
class LineCountingDevice : public QPaintDevice {
public:
    long lines() const { return m_engine.lines; }
    QPaintEngine* paintEngine() const override { return &m_engine; }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
            case PdmWidth:
                return kSize.width();
            case PdmHeight:
                return kSize.height();
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY:
                return 96;
            case PdmDepth:
                return 32;
            case PdmWidthMM:
                return kSize.width() * 254 / 960;
            case PdmHeightMM:
                return kSize.height() * 254 / 960;
            case PdmNumColors:
                return 0;
            case PdmDevicePixelRatio:
                return 1;
            case PdmDevicePixelRatioScaled:
                return static_cast<int>(devicePixelRatioFScale());
            default:
                return QPaintDevice::metric(m);
        }
    }

private:
    struct Engine : QPaintEngine {
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawLines(const QLineF*, int count) override { lines += count; }
        Type type() const override { return QPaintEngine::User; }
        long lines = 0;
    };
    mutable Engine m_engine;
};

// A corrupt sample at the end of the int32 range lies some 10^7 chart heights away: the segment to
// it is drawn up to the chart's edge, in a few bands of the chart's own rows, not in bands all the
// way out to the point.
TEST(DataPainterTest, SegmentToAPointFarOutsideIsDrawnToTheEdge)
{
    // The segment starts 500 units up, on row 75.
    const struct {
        double value;
        int edgeRow;
        int midRow;
    } cases[] = {{2147483647.0, 1, 40}, {-2147483648.0, 148, 110}};
    for (const auto& c : cases) {
        const QImage img = paintSeries({{4000, 500}, {4001, c.value}}, kTrace);
        const std::set<int> rows = opaqueRowsInColumn(img, 200);
        EXPECT_TRUE(rows.count(c.edgeRow) && rows.count(c.midRow)) << c.value;

        DataChangeNotifier notifier;
        notifier.setData({{4000, 500}, {4001, c.value}});
        LineCountingDevice device;
        {
            QPainter p(&device);
            DataPainter(kBounds, kTrace, notifier).paint(p, kSize);
        }
        EXPECT_LT(device.lines(), kSize.height()) << c.value;
    }
}

TEST(DataPainterTest, NaNLeavesGaps)
{
    const QImage img = paintSeries({{0, 0}, {1000, kNaN}, {2000, 0}, {3000, 0}}, kTrace);
    EXPECT_EQ(alphaAt(img, 25, 99), 0);
    EXPECT_EQ(alphaAt(img, 75, 99), 0);
    EXPECT_EQ(alphaAt(img, 125, 99), 255);

    EXPECT_TRUE(isEmpty(paintSeries({{0, 0}, {1000, kNaN}, {2000, 500}, {3000, kNaN}, {4000, 0}}, kTrace)));
}

TEST(DataPainterTest, FadeGivesOlderSegmentsLowerAlpha)
{
    LineSpec spec = kTrace;
    spec.fade = true;
    const QImage img = paintSeries({{0, 0}, {2000, 0}, {4000, 0}, {6000, 0}}, spec);
    EXPECT_EQ(alphaAt(img, 50, 99), 64);
    EXPECT_EQ(alphaAt(img, 150, 99), 128);
    EXPECT_EQ(alphaAt(img, 250, 99), 191);
    const QColor c = img.pixelColor(250, 99);  // the series colour, only its alpha replaced
    EXPECT_NEAR(c.red(), 0x1B, 1);
    EXPECT_NEAR(c.green(), 0x5E, 1);
    EXPECT_NEAR(c.blue(), 0x20, 1);
}

TEST(DataPainterTest, FadeAlphaRoundsHalvesAwayFromZero)
{
    struct Case {
        std::size_t i, n;
        int alpha;
    };
    for (const auto& c : {Case{0, 4, 64}, Case{1, 4, 128}, Case{2, 4, 191}, Case{0, 2, 128}, Case{390, 392, 254},
                          Case{0, 392, 1}, Case{0, 1020, 0}})
        EXPECT_EQ(DataPainter::fadeAlpha(c.i, c.n), c.alpha) << c.i << "/" << c.n;
}

TEST(DataPainterTest, OnePointDrawsOnlyTheLeadingDot)
{
    EXPECT_TRUE(isEmpty(paintSeries({{2000, 0}}, kTrace)));

    LineSpec spec = kTrace;
    spec.leadingPointSpec = LeadingPointSpec{};
    const QImage img = paintSeries({{2000, 0}}, spec);
    EXPECT_EQ(img.pixel(100, 100), 0xFFFFFFFFu);
    EXPECT_EQ(alphaAt(img, 105, 100), 0);

    // A gap as the newest point shows no dot.
    EXPECT_TRUE(isEmpty(paintSeries({{2000, 0}, {2100, kNaN}}, spec)));
}

TEST(DataPainterTest, ViewOnePixelTallDrawsNothing)
{
    EXPECT_TRUE(isEmpty(paintSeries({{0, 0}, {2000, 0}}, kTrace, QSize(500, 1))));
}

namespace {

struct ChartFixture : ::testing::Test {
    FifoChartController controller{BackgroundSpec{}};
    std::shared_ptr<const LineSpec> red =
        std::make_shared<LineSpec>(LineSpec{4.0, 0xFFFF0000, StrokeCap::Butt, false, std::nullopt});
    std::shared_ptr<const LineSpec> blue =
        std::make_shared<LineSpec>(LineSpec{4.0, 0xFF0000FF, StrokeCap::Butt, false, std::nullopt});
    std::unique_ptr<FifoChart> chart;

    void SetUp() override
    {
        controller.addDataSeries("x", red);
        controller.addDataSeries("y", blue);
        chart = std::make_unique<FifoChart>(&controller, kBounds);
        chart->resize(kSize);
    }
    QImage render()
    {
        QImage img = blank();
        chart->render(&img);
        return img;
    }
};

const std::vector<QPointF> kLine{{0, 0}, {4000, 0}};

}  // namespace

TEST_F(ChartFixture, BackgroundIsCachedWhileOnlyDataChanges)
{
    render();
    EXPECT_EQ(chart->backgroundRenderCount(), 1);
    controller.addAll(kLine, "x");
    render();
    controller.addAll(kLine, "x");
    render();
    EXPECT_EQ(chart->backgroundRenderCount(), 1);
    EXPECT_EQ(chart->seriesRenderCount("x"), 2);
    EXPECT_EQ(chart->seriesRenderCount("y"), 0);  // never had data

    chart->setDataBounds({0, -1000, 10000, 2500});
    render();
    EXPECT_EQ(chart->backgroundRenderCount(), 2);
    chart->setDataBounds({0, -1000, 10000, 2500});
    render();
    EXPECT_EQ(chart->backgroundRenderCount(), 2);
}

TEST_F(ChartFixture, StacksSeriesInTheirFirstOrderEvenWhenReplaced)
{
    controller.addAll(kLine, "x");
    controller.addAll(kLine, "y");
    EXPECT_EQ(render().pixel(50, 100), 0xFF0000FFu);  // "y" lies over "x"

    controller.addDataSeries("x", red);
    controller.addAll(kLine, "x");
    EXPECT_EQ(render().pixel(50, 100), 0xFF0000FFu);  // the new "x" keeps the lower place

    controller.addDataSeries("y", blue);  // emptied: "x" shows through
    EXPECT_EQ(render().pixel(50, 100), 0xFFFF0000u);
}

TEST(DataPainterTest, TallSegmentsMatchAPlainStroke)
{
    // Tall strokes are drawn in bands to keep the rasteriser on this thread; the result must be the
    // plain stroke up to the rasteriser's rounding (a few 255ths of coverage), whatever the painter's
    // offset or scale or the device's pixel ratio.
    struct Case {
        const char* name;
        std::vector<QPointF> points;
        QTransform transform;
        qreal dpr = 1;
    };
    const Case cases[] = {
        {"steep", {{1000, -900}, {1040, 1900}}, {}},
        {"diagonal", {{0, -1000}, {3000, 2000}}, {}},
        {"offset", {{1000, -900}, {1100, 1900}}, QTransform::fromTranslate(0.5, 0.3)},
        {"scaled", {{1000, -900}, {1020, 1900}}, QTransform::fromScale(2, 2)},
        {"pixel ratio 2", {{1000, -900}, {1040, 1900}}, {}, 2},
        {"pixel ratio 1.5", {{1000, -900}, {1100, 1900}}, {}, 1.5},
    };
    for (const auto& c : cases) {
        DataChangeNotifier notifier;
        notifier.setData(c.points);
        QImage banded = blank(kSize * 2);
        banded.setDevicePixelRatio(c.dpr);
        QImage plain = banded;
        {
            QPainter p(&banded);
            p.setTransform(c.transform);
            DataPainter(kBounds, kTrace, notifier).paint(p, kSize);
        }
        {
            QPainter p(&plain);
            p.setTransform(c.transform);
            p.setRenderHint(QPainter::Antialiasing);
            p.setClipRect(QRectF(QPointF(0, 0), kSize));
            QPen pen(QColor::fromRgba(kTrace.color), kTrace.strokeWidth);
            pen.setCapStyle(Qt::FlatCap);
            p.setPen(pen);
            const auto toScreen = [](QPointF v) { return QPointF(v.x() * 0.05, (2000 - v.y()) * 0.05); };
            p.drawLine(toScreen(c.points[0]), toScreen(c.points[1]));
        }
        EXPECT_FALSE(isEmpty(plain)) << c.name;
        int maxDiff = 0;
        for (int y = 0; y < plain.height(); ++y)
            for (int x = 0; x < plain.width(); ++x)
                maxDiff = std::max(maxDiff, std::abs(qAlpha(plain.pixel(x, y)) - qAlpha(banded.pixel(x, y))));
        EXPECT_LE(maxDiff, 4) << c.name;
    }
}
