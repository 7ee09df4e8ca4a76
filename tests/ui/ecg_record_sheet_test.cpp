// The record sheet at the station's scale: its geometry, its rows and its seconds scales.
#include "ui/ecg_record_sheet.h"

#include "core/ecg_rows.h"
#include "core/pulsa_strings.h"
#include "fifochart/fifo_chart.h"
#include "manual_scheduler.h"
#include "ui/ecg_chart.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace pulsa;

namespace {

// Pixels per centimetre; a 25 cm row is therefore 1305 px wide.
constexpr double kScale = 52.2;

struct EcgRecordSheetTest : ::testing::Test {
    ScopedManualScheduler sched;

    // Counts the points of series a that carry a value. NaN points are gaps and are left out, so
    // an empty row gives 0.
    static std::size_t traced(EcgRecordSheet& sheet, int row)
    {
        std::size_t n = 0;
        for (const QPointF& p : sheet.chart(row)->controller(0).series("a")->notifier->data())
            n += std::isnan(p.y()) ? 0 : 1;
        return n;
    }
};

}  // namespace

TEST_F(EcgRecordSheetTest, RowsAndScalesSitOnTheCentimetreGrid)
{
    EcgRecordSheet sheet(kScale, QStringLiteral("s"));
    EXPECT_DOUBLE_EQ(sheet.sheetSize().width(), 1305);
    EXPECT_NEAR(sheet.sheetSize().height(), 835.2, 1e-9);
    // Rows repeat every 4 cm: 3 cm of trace (156.6 px) and 1 cm for the seconds scale beneath it.
    // Four of them make the sheet's height of 16 cm, or 835.2 px.
    for (int r = 0; r < EcgRecordSheet::kRows; ++r) {
        EXPECT_NEAR(sheet.rowRect(r).top(), r * 4 * kScale, 1e-9);
        EXPECT_NEAR(sheet.rowRect(r).height(), 156.6, 1e-9);
        EXPECT_DOUBLE_EQ(sheet.rowRect(r).width(), 1305);
        EXPECT_NEAR(sheet.scaleRect(r).top(), sheet.rowRect(r).bottom(), 1e-9);
        EXPECT_NEAR(sheet.scaleRect(r).height(), kScale, 1e-9);
        // Whatever the pixel scale, a row is 10 s by -1 mV to 2 mV and holds 1280 samples.
        const DataBounds b = sheet.chart(r)->getDataBounds(sheet.rowRect(r).width(), sheet.rowRect(r).height());
        EXPECT_NEAR(b.right, 10000, 1e-6);
        EXPECT_NEAR(b.top, -1000, 1e-6);
        EXPECT_NEAR(b.bottom, 2000, 1e-6);
        EXPECT_EQ(sheet.chart(r)->controller(0).fifoCapacity(), 1280);
        // Each seconds cell lies under every fifth major line: 2.5 cm apart, shifted a quarter pixel.
        const SecondsIndicator* scale = sheet.secondsIndicator(r);
        for (int k = 0; k < 10; ++k) {
            EXPECT_NEAR(scale->cellRect(k).left(), k * 2.5 * kScale - 0.25, 1e-9);
            EXPECT_NEAR(scale->cellRect(k).height(), 0.4 * kScale, 1e-9);
        }
    }
}

TEST_F(EcgRecordSheetTest, ShowsTheFirstFourRowsAndKeepsMissingOnesEmpty)
{
    EcgRecordSheet sheet(kScale, QStringLiteral("s"));
    // 25 blocks of 128 samples are 3200 samples: two full rows of 1280, a half row of 640 and
    // nothing for the fourth.
    std::vector<EcgSample> blocks(25);
    for (auto& b : blocks)
        b.ecg.assign(128, 500);
    sheet.setRows(groupEcgRows(blocks));
    EXPECT_EQ(traced(sheet, 0), 1280u);
    EXPECT_EQ(traced(sheet, 1), 1280u);
    EXPECT_EQ(traced(sheet, 2), 640u);
    EXPECT_EQ(traced(sheet, 3), 0u);
    // Drawn at once, never paced: nothing waits for a frame.
    for (int r = 0; r < EcgRecordSheet::kRows; ++r) {
        EXPECT_FALSE(sheet.chart(r)->isPacing());
        EXPECT_EQ(sheet.chart(r)->pendingSampleCount(), 0u);
    }

    // 45 blocks make 5760 samples, four and a half rows, so the sheet must drop what lies beyond
    // the fourth. The blocks added by resize have no samples of their own yet, which is why all
    // are filled again.
    blocks.resize(45);
    for (auto& b : blocks)
        b.ecg.assign(128, 500);
    sheet.setRows(groupEcgRows(blocks));
    EXPECT_EQ(sheet.rows().size(), 4u);
    for (int r = 0; r < EcgRecordSheet::kRows; ++r)
        EXPECT_EQ(traced(sheet, r), 1280u);
}

TEST_F(EcgRecordSheetTest, SecondsLabelsInEachLanguage)
{
    // Labels count from one while indexes count from zero, so label(2) reads 3 and label(9) reads
    // 10. The unit comes from the language's strings, and the leading spaces are part of the
    // label.
    for (const auto& [locale, third] : {std::pair{"en", "  3s"}, std::pair{"ko", "  3초"}}) {
        EcgRecordSheet sheet(kScale, PulsaStrings::of(QString::fromLatin1(locale)).secondUnit());
        EXPECT_EQ(sheet.secondsIndicator(0)->label(2), QString::fromUtf8(third));
        EXPECT_EQ(sheet.secondsIndicator(3)->label(9).trimmed().left(2), QStringLiteral("10"));
    }
}

TEST_F(EcgRecordSheetTest, DrawingShowsOneMillivoltOneCentimetreHigh)
{
    EcgRecordSheet sheet(kScale, QStringLiteral("s"));
    // One row at 1 mV: the trace lies 1 cm above the 0 µV line, which is 1 cm above the row's bottom.
    sheet.setRows({std::vector<int>(1280, 1000)});
    QImage image(1305, 836, QImage::Format_RGB32);
    QPainter p(&image);
    sheet.drawing()->paint(p);
    p.end();
    // The trace is flat, so one column well inside the row is enough to find its height.
    const int x = 600;
    std::vector<int> greenRows;
    for (int y = 0; y < int(sheet.rowRect(0).bottom()); ++y) {
        const QRgb c = image.pixel(x, y);
        // The trace is told from the paper and its grid by colour: green must exceed red by more
        // than 40.
        if (qGreen(c) > qRed(c) + 40)
            greenRows.push_back(y);
    }
    ASSERT_FALSE(greenRows.empty());
    // Pixel row y covers y to y + 1, hence the added 1: rows 51 and 52 would give a centre of 52.
    // The expected height is 156.6 - 104.4 = 52.2, and one pixel of tolerance covers the rounding.
    const double centre = (greenRows.front() + greenRows.back() + 1) / 2.0;
    EXPECT_NEAR(centre, sheet.rowRect(0).bottom() - 2 * kScale, 1.0);
}
