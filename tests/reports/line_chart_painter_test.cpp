// The offscreen line chart: its scale bounds, and what lands on the pixels.
#include "reports/line_chart_painter.h"
#include "reports/report_fonts.h"
#include "reports/vital_signs_report.h"

#include "core/vital_signs_dao.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace pulsa;

namespace {

constexpr int kW = VitalSignsReport::kChartWidth;
constexpr int kH = VitalSignsReport::kChartHeight;
const QColor kLine(0xFF, 0x6F, 0x61);

std::vector<int> ramp(int from, int to)
{
    std::vector<int> v;
    for (int x = from; x <= to; ++x)
        v.push_back(x);
    return v;
}

QImage paint(const std::vector<int>& values, std::optional<LineChartRange> range)
{
    return VitalSignsReport::renderLineChart(values, kLine, QStringLiteral("Heart Rate"), range);
}

bool near(QRgb a, QRgb b, int tolerance = 6)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance && std::abs(qAlpha(a) - qAlpha(b)) <= tolerance;
}

// Rows of column x whose pixel is (near) the given colour, as [first, last] or none.
std::optional<std::pair<int, int>> rowsOf(const QImage& image, int x, QRgb color)
{
    std::optional<std::pair<int, int>> run;
    for (int y = 0; y < image.height(); ++y) {
        if (!near(image.pixel(x, y), color))
            continue;
        if (!run)
            run = std::make_pair(y, y);
        run->second = y;
    }
    return run;
}

// The lowest row of column x with a dark, mostly opaque pixel: the bottom line of the plot.
int bottomLine(const QImage& image, int x)
{
    for (int y = image.height() - 1; y >= 0; --y) {
        const QRgb p = image.pixel(x, y);
        if (qAlpha(p) >= 100 && qRed(p) < 40)
            return y;
    }
    return -1;
}

int countColor(const QImage& image, QRgb color, QRect area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += near(image.pixel(x, y), color, 40) ? 1 : 0;
    return n;
}

class LineChartPainterTest : public ::testing::Test {
protected:
    void SetUp() override { ReportFonts::ensureLoaded(); }
};

}  // namespace

TEST_F(LineChartPainterTest, BoundsAreMultiplesOfTwentyAroundValuesAndLimits)
{
    struct Case {
        const char* what;
        std::vector<int> values;
        std::optional<LineChartRange> range;
        LineChartPainter::Bounds expected;
    };
    const Case cases[] = {
        {"values 62-118, limits 50/160", ramp(62, 118), LineChartRange{50, 160}, {20, 180}},
        {"values 41-59, no limits", ramp(41, 59), std::nullopt, {20, 60}},
        {"no values", {}, LineChartRange{50, 160}, {0, 1}},
        {"low limit 0", ramp(10, 30), LineChartRange{0, 40}, {0, 60}},
        {"negative minimum", ramp(-7, 30), std::nullopt, {0, 40}},
        {"values beyond both limits", {10, 250}, LineChartRange{60, 160}, {0, 260}},
        {"fractional limits are truncated", {100}, LineChartRange{59.9, 160.9}, {20, 180}},
        {"one value on a multiple of 20", {100}, std::nullopt, {80, 120}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LineChartPainter::bounds(c.values, c.range), c.expected) << c.what;
}

TEST_F(LineChartPainterTest, BandsStandBeyondTheLimitsAtTheirScaledHeights)
{
    const QImage image = paint(ramp(62, 118), LineChartRange{50, 160});
    ASSERT_EQ(image.size(), QSize(kW, kH));
    const int x = kW - 100;  // clear of the "Low" and "High" labels at the right edge
    const auto high = rowsOf(image, x, VitalSignsColors::highColor);
    const auto low = rowsOf(image, x, VitalSignsColors::lowColor);
    ASSERT_TRUE(high && low);
    EXPECT_LT(high->second, low->first);
    // Bounds 20..180: the gap between the bands spans 160 - 50 of the 160 units of the plot.
    const double plot = low->second - high->first;
    const double gap = low->first - high->second;
    EXPECT_NEAR(gap / plot, 110.0 / 160.0, 0.02);
    // The high band fills the plot from its top: 20 of 160 units.
    EXPECT_NEAR((high->second - high->first) / plot, 20.0 / 160.0, 0.02);
    // The line runs between the bands only: every value lies within the limits.
    const auto line = rowsOf(image, kW / 2, kLine.rgba());
    ASSERT_TRUE(line);
    EXPECT_GT(line->first, high->second);
    EXPECT_LT(line->second, low->first);
}

TEST_F(LineChartPainterTest, LineIsDrawnOverBothBands)
{
    std::vector<int> values;
    for (int i = 0; i < 40; ++i)
        values.push_back(i % 2 ? 200 : 30);  // above 160 and below 60 in turn
    const QImage image = paint(values, LineChartRange{60, 160});
    const auto high = rowsOf(image, kW - 100, VitalSignsColors::highColor);
    const auto low = rowsOf(image, kW - 100, VitalSignsColors::lowColor);
    ASSERT_TRUE(high && low);
    EXPECT_GT(countColor(image, kLine.rgba(), QRect(100, high->first, kW - 200, high->second - high->first)), 0);
    EXPECT_GT(countColor(image, kLine.rgba(), QRect(100, low->first, kW - 200, low->second - low->first)), 0);
}

TEST_F(LineChartPainterTest, NoValuesShadeThePlotWithAGreyKeyAndNoBands)
{
    const QImage image = paint({}, LineChartRange{60, 160});
    EXPECT_EQ(countColor(image, VitalSignsColors::highColor, image.rect()), 0);
    EXPECT_EQ(countColor(image, VitalSignsColors::lowColor, image.rect()), 0);
    // Shade: black at 12 % over the middle of the plot.
    const QRgb middle = image.pixel(kW / 2, kH / 2);
    EXPECT_NEAR(qAlpha(middle), 0x1F, 2);
    EXPECT_EQ(qRed(middle), 0);
    // The colour key is grey, not the line colour.
    EXPECT_GT(countColor(image, 0xFF9E9E9E, QRect(0, 0, 80, 20)), 0);
    EXPECT_EQ(countColor(image, kLine.rgba(), image.rect()), 0);
}

TEST_F(LineChartPainterTest, LowLimitAtTheBottomBoundDrawsNoLowBandButKeepsItsLabel)
{
    const QImage image = paint(ramp(10, 30), LineChartRange{0, 40});
    EXPECT_EQ(countColor(image, VitalSignsColors::lowColor, image.rect()), 0);
    EXPECT_GT(countColor(image, VitalSignsColors::highColor, image.rect()), 0);
    // The bottom line is the black line of the low bound; "Low" stands on it at the right edge.
    const int bottom = bottomLine(image, kW / 2);
    ASSERT_GT(bottom, kH / 2);
    EXPECT_GT(countColor(image, 0xFF000000, QRect(kW - 30, bottom - 16, 30, 14)), 10);
}

TEST_F(LineChartPainterTest, ValuesBelowZeroFallBelowThePlot)
{
    EXPECT_EQ(LineChartPainter::bounds({-2, -2, 100}, std::nullopt).minY, 0);
    const QImage image = paint({-2, -2, 100}, std::nullopt);
    const int bottom = bottomLine(image, kW / 4);
    ASSERT_GT(bottom, kH / 2);
    const auto line = rowsOf(image, kW / 4, kLine.rgba());
    ASSERT_TRUE(line);
    EXPECT_GT(line->first, bottom);
}

TEST_F(LineChartPainterTest, PaintingTwiceGivesTheSamePicture)
{
    const LineChartPainter painter(ramp(40, 90), kLine, QColor::fromRgba(VitalSignsColors::highColor),
                                   QColor::fromRgba(VitalSignsColors::lowColor), QStringLiteral("Heart Rate"),
                                   LineChartRange{50, 80});
    QImage a(kW, kH, QImage::Format_ARGB32_Premultiplied);
    a.fill(Qt::transparent);
    QImage b = a;
    for (QImage* image : {&a, &b}) {
        QPainter p(image);
        painter.paint(p, QSizeF(kW, kH));
    }
    EXPECT_EQ(a, b);
}
