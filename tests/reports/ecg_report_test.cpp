// The ECG report measured on paper: rendered with pdftoppm at 254 dpi (10 pixels per millimetre),
// its geometry read back from pixels; its texts and fonts read with pdftotext and pdffonts.
#include "report_test_support.h"

#include "core/pulsa_strings.h"
#include "reports/ecg_report.h"
#include "reports/report_fonts.h"
#include "scoped_time_zone.h"

#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <set>

using namespace pulsa;
using namespace pulsa::test_support;

namespace {

constexpr double kPxPerMm = 10;  // at 254 dpi

PdfDocument build(std::vector<std::vector<int>> rows, const char* locale = "en", EcgRecord record = ecgRecord())
{
    ReportFonts::ensureLoaded();
    return EcgReport::build(EcgReportInput::of(std::move(record), std::move(rows), PulsaStrings::of(QString(locale))));
}

// The page as pixels, with the strip geometry in pixels.
struct Paper {
    explicit Paper(const PdfDocument& document) : file(document.bytes)
    {
        const QString prefix = dir.path() + QStringLiteral("/page");
        poppler(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("254"), QStringLiteral("-png"),
                                             QStringLiteral("-singlefile"), file.path(), prefix});
        image = QImage(prefix + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
    }

    // Page pixel of a point given in centimetres from strip k's bottom-left corner, y upwards.
    static double x(double cm) { return (23.5 + cm * 10) * kPxPerMm; }
    static double y(int k, double cm)
    {
        const double bottomPt = EcgReport::stripTop(k) + EcgReport::kStripHeight;
        return (bottomPt * 25.4 / 72 - cm * 10) * kPxPerMm;
    }

    static bool green(QRgb c) { return qGreen(c) > qRed(c) + 30 && qGreen(c) > qBlue(c) + 30; }
    static bool black(QRgb c) { return qRed(c) < 80 && qGreen(c) < 80 && qBlue(c) < 80; }
    static bool inked(QRgb c) { return qGray(c) < 235; }

    // Centres of the runs of pixels matching `is` along a column (vertical) or a row, at `at`,
    // from `from` to `to`.
    template <class Is>
    std::vector<double> runs(Qt::Orientation along, int at, int from, int to, Is is) const
    {
        std::vector<double> centres;
        int start = -1;
        for (int i = from; i <= to + 1; ++i) {
            const bool on = i <= to && is(along == Qt::Vertical ? image.pixel(at, i) : image.pixel(i, at));
            if (on && start < 0)
                start = i;
            if (!on && start >= 0) {
                centres.push_back((start + i - 1) / 2.0 + 0.5);
                start = -1;
            }
        }
        return centres;
    }
    template <class Is>
    std::vector<double> runCentres(int px, int from, int to, Is is) const
    {
        return runs(Qt::Vertical, px, from, to, is);
    }
    template <class Is>
    std::vector<double> rowRunCentres(int py, int from, int to, Is is) const
    {
        return runs(Qt::Horizontal, py, from, to, is);
    }
    template <class Is>
    int count(QRect area, Is is) const
    {
        int n = 0;
        for (int py = area.top(); py <= area.bottom(); ++py)
            for (int px = area.left(); px <= area.right(); ++px)
                n += is(image.pixel(px, py)) ? 1 : 0;
        return n;
    }

    PdfFile file;
    QTemporaryDir dir;
    QImage image;
};

// Five seconds of a triangle wave between 0 and 2.5 mV (crossing the grid's top edge at 2 mV, ten
// times), then five seconds at -1 mV (its lower border).
std::vector<int> clippedRow()
{
    std::vector<int> row(1280, -1000);
    for (int i = 0; i < 640; ++i) {
        const int phase = i % 64;
        row[i] = (phase < 32 ? phase : 64 - phase) * 2500 / 32;
    }
    return row;
}

struct EcgReportTest : ::testing::Test {
    ScopedManualScheduler sched;
    ScopedTimeZone zone{"Asia/Seoul"};
};

}  // namespace

TEST_F(EcgReportTest, PrintsOneLandscapeA4PageWithTheStationFileName)
{
    const Paper paper(build({}));
    EXPECT_EQ(paper.file.pages(), 1);
    EXPECT_NEAR(paper.image.width(), 2970, 1);
    EXPECT_NEAR(paper.image.height(), 2100, 1);
    EXPECT_EQ(EcgReport::fileName(ecgRecord()), QStringLiteral("Coco_2024-03-07 09:05:12_ECG.pdf"));
}

TEST_F(EcgReportTest, CalibrationPulseIsTenMillimetresTallAndFiveWide)
{
    const Paper paper(build({clippedRow()}));
    for (int k : {0, 3}) {
        // Between the pulse's edges, the top and the baseline are one black run each.
        const int mid = int(Paper::x(0.75));
        const std::vector<double> rows =
            paper.runCentres(mid, int(Paper::y(k, 3.5)), int(Paper::y(k, 1.5)), Paper::black);
        ASSERT_EQ(rows.size(), 1u) << "strip " << k;  // only the top: the baseline is under the pulse's foot
        EXPECT_NEAR(rows[0], Paper::y(k, 3), 1.5);
        const std::vector<double> base =
            paper.runCentres(int(Paper::x(0.45)), int(Paper::y(k, 3.5)), int(Paper::y(k, 1.5)), Paper::black);
        ASSERT_EQ(base.size(), 1u);
        EXPECT_NEAR(base[0] - rows[0], 10 * kPxPerMm, 1.5) << "1 mV is 10 mm";
        // Half way up, the two edges.
        const std::vector<double> edges =
            paper.rowRunCentres(int(Paper::y(k, 2.5)), int(Paper::x(0.2)), int(Paper::x(1.3)), Paper::black);
        ASSERT_EQ(edges.size(), 2u);
        EXPECT_NEAR(edges[1] - edges[0], 5 * kPxPerMm, 1.5) << "200 ms is 5 mm";
        EXPECT_NEAR(edges[0], Paper::x(0.5), 1.5);
    }
}

TEST_F(EcgReportTest, SecondTicksAreTwentyFiveMillimetresApart)
{
    const Paper paper(build({}));
    // Below the grid only the eleven second ticks reach (the labels sit lower).
    const std::vector<double> ticks =
        paper.rowRunCentres(int(Paper::y(1, 0.93)), int(Paper::x(-0.5)), int(Paper::x(25.5)), Paper::inked);
    ASSERT_EQ(ticks.size(), 11u);
    for (std::size_t i = 0; i < ticks.size(); ++i)
        EXPECT_NEAR(ticks[i], Paper::x(2.5 * i), 1.5) << "tick " << i;
    // The major lines of the grid are 5 mm apart: 51 of them across a row inside the grid.
    const std::vector<double> major = paper.rowRunCentres(int(Paper::y(1, 3.95)), int(Paper::x(-0.5)),
                                                          int(Paper::x(25.5)), [](QRgb c) { return qGray(c) < 215; });
    EXPECT_EQ(major.size(), 51u);
}

TEST_F(EcgReportTest, TraceIsClippedToTheGridAndMinusOneMillivoltLiesOnItsLowerBorder)
{
    const Paper paper(build({clippedRow()}));
    const int top = int(Paper::y(0, 4));
    const int bottom = int(Paper::y(0, 1));
    // Above 2 mV the trace is cut at the grid's top edge: it reaches the edge and never beyond.
    const QRect aboveGrid(int(Paper::x(0.2)), top - 60, int(Paper::x(12.3) - Paper::x(0.2)), 58);
    EXPECT_EQ(paper.count(aboveGrid, Paper::green), 0);
    int highest = bottom;
    for (int px = aboveGrid.left(); px <= aboveGrid.right(); ++px)
        for (int py = top - 2; py < bottom; ++py)
            if (Paper::green(paper.image.pixel(px, py))) {
                highest = std::min(highest, py);
                break;
            }
    EXPECT_NEAR(highest, top, 1.5);
    for (double seconds : {6.0, 9.0}) {
        const int px = int(Paper::x(seconds * 2.5));
        const std::vector<double> runs = paper.runCentres(px, top, bottom + 60, Paper::green);
        ASSERT_EQ(runs.size(), 1u);
        // Centred on the border, its lower half clipped away.
        EXPECT_NEAR(runs[0], bottom - 1, 2);
        EXPECT_EQ(paper.count(QRect(px, bottom + 2, 1, 40), Paper::green), 0);
    }
}

TEST_F(EcgReportTest, MissingRowsHaveGridAndPulseButNoTrace)
{
    const Paper paper(build({clippedRow()}));
    for (int k = 1; k < EcgReport::kStrips; ++k) {
        const QRect strip(int(Paper::x(0)), int(Paper::y(k, 4.2)), int(25 * 10 * kPxPerMm),
                          int(Paper::y(k, 0.8) - Paper::y(k, 4.2)));
        EXPECT_EQ(paper.count(strip, Paper::green), 0) << "strip " << k;
        EXPECT_GT(paper.count(strip, Paper::black), 300) << "pulse of strip " << k;
        EXPECT_GT(paper.count(strip, Paper::inked), 20000) << "grid of strip " << k;
    }
    // A row longer than ten seconds is cut at ten seconds; a full row reaches the last sample.
    const Paper full(build({std::vector<int>(2000, 1500)}));
    const int y = int(Paper::y(0, 3.5));
    EXPECT_GT(full.count(QRect(int(Paper::x(24.9)), y - 3, 8, 7), Paper::green), 0);
    EXPECT_EQ(full.count(QRect(int(Paper::x(25)) + 2, y - 10, 40, 20), Paper::green), 0);
}

TEST_F(EcgReportTest, HeaderAndSecondsLabelsInEachLanguage)
{
    struct Case {
        const char* locale;
        QString averageHr;
        QString seconds;
    };
    for (const Case& c : {Case{"en", QStringLiteral("72 BPM Average"), QStringLiteral("3s")},
                          Case{"ko", QStringLiteral("평균 72 BPM"), QStringLiteral("3초")}}) {
        const PdfDocument document = build({}, c.locale);
        const PdfFile file(document.bytes);
        const QString text = poppler(QStringLiteral("pdftotext"), {file.path(), QStringLiteral("-")});
        EXPECT_TRUE(text.contains(QStringLiteral("Coco"))) << c.locale;
        EXPECT_TRUE(text.contains(QStringLiteral("canine"))) << c.locale;
        EXPECT_TRUE(text.contains(c.averageHr)) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("2024-03-07 09:05:12, 25mm/s, 10mm/mV, 128Hz"))) << text.toStdString();
        EXPECT_EQ(text.count(c.seconds), 4) << text.toStdString();
    }
}

TEST_F(EcgReportTest, EmbedsASubsetOfTheKoreanFontAsItsOnlyFont)
{
    EcgRecord record = ecgRecord();
    record.patient->patientName = "콩이";
    const PdfDocument document = build({clippedRow(), clippedRow(), clippedRow(), clippedRow()}, "ko", record);
    const PdfFile file(document.bytes);
    EXPECT_EQ(fontsOf(file.path()), (std::map<QString, bool>{{QStringLiteral("IBMPlexSansKR"), true}}));
    // The font program is a subset (its descriptor's name carries a subset tag): the whole font
    // alone is 2.5 MB.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("/FontName /[A-Z]{6}\\+IBMPlexSansKR\n"))
                    .match(QString::fromLatin1(document.bytes))
                    .hasMatch());
    EXPECT_LT(document.bytes.size(), 500 * 1024);
}
