// The vital-signs report as a reader of the file sees it, read back with poppler.
#include "report_test_support.h"

#include "reports/report_fonts.h"
#include "reports/vital_signs_report.h"
#include "scoped_time_zone.h"

#include "core/error.h"

#include <QRegularExpression>

#include <set>

using namespace pulsa;
using namespace pulsa::test_support;

namespace {

class VitalSignsReportTest : public ::testing::Test {
protected:
    void SetUp() override { ReportFonts::ensureLoaded(); }

    static PdfDocument build(const std::vector<VitalSigns>& records, const std::string& name = "Coco")
    {
        return VitalSignsReport::build(patient(name), records, patient().alarmSetting);
    }

    ScopedTimeZone m_zone{"Asia/Seoul"};
};

// Record times in the order they appear in a page's text.
QStringList timesIn(const QString& text)
{
    QStringList times;
    static const QRegularExpression time(QStringLiteral("2024-03-05 \\d\\d:\\d\\d:\\d\\d"));
    for (auto it = time.globalMatch(text); it.hasNext();)
        times << it.next().captured();
    return times;
}

// Images drawn on a page that are the alarm mark (the only small square image).
int marksOn(const PdfFile& file, int page)
{
    const QString list =
        poppler(QStringLiteral("pdfimages"), {QStringLiteral("-list"), QStringLiteral("-f"), QString::number(page),
                                              QStringLiteral("-l"), QString::number(page), file.path()});
    int marks = 0;
    for (const QString& line : list.split(QLatin1Char('\n'))) {
        const QStringList f = line.simplified().split(QLatin1Char(' '));
        if (f.size() > 4 && f[2] == QLatin1String("image") && f[3] == QLatin1String("48") &&
            f[4] == QLatin1String("48"))
            ++marks;
    }
    return marks;
}

}  // namespace

TEST_F(VitalSignsReportTest, PagesHoldSixteenRowsThenThirtyTwoWithAnIndicator)
{
    const struct {
        int records;
        int pages;
        std::vector<int> rowsPerPage;
    } cases[] = {
        {1, 1, {1}}, {16, 1, {16}}, {17, 2, {16, 1}}, {48, 2, {16, 32}}, {49, 3, {16, 32, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.records);
        EXPECT_EQ(VitalSignsReport::pageCount(std::size_t(c.records)), c.pages);
        const PdfDocument document = build(newestFirst(c.records));
        EXPECT_EQ(document.pageCount, c.pages);
        const PdfFile file(document.bytes);
        ASSERT_EQ(file.pages(), c.pages);
        int seen = 0;
        for (int page = 1; page <= c.pages; ++page) {
            const QString text = file.pageText(page);
            EXPECT_TRUE(text.contains(QStringLiteral("%1/%2").arg(page).arg(c.pages))) << text.toStdString();
            const QStringList times = timesIn(text);
            // Page 1 also names the first and last record in its "Monitoring from" line.
            const int rows = int(times.size()) - (page == 1 ? 2 : 0);
            EXPECT_EQ(rows, c.rowsPerPage[std::size_t(page - 1)]) << "page " << page;
            seen += rows;
            EXPECT_EQ(text.contains(QStringLiteral("Record Date")), page == 1);
        }
        EXPECT_EQ(seen, c.records);
    }
}

TEST_F(VitalSignsReportTest, FirstPageDescribesThePatientAndListsRecordsOldestFirst)
{
    const PdfFile file(build(newestFirst(20), "콩이").bytes);
    const QString text = file.pageText(1).simplified();
    for (const char* expected :
         {"Vital Signs Chart", "Patient Name: 콩이", "Species: canine", "Admission Date: 2024-03-01 09:30:00",
          "Monitoring from 2024-03-05 00:00:00 to 2024-03-05 00:19:00", "Alarm Settings: HR 60~160, RR 10~40",
          "Record Date", "Heart Rate", "Respiratory Rate"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    const QStringList rows = timesIn(text).mid(2);
    ASSERT_EQ(rows.size(), 16);
    QStringList sorted = rows;
    sorted.sort();
    EXPECT_EQ(rows, sorted);
    EXPECT_EQ(rows.front(), QStringLiteral("2024-03-05 00:00:00"));
    EXPECT_EQ(timesIn(file.pageText(2)),
              (QStringList{QStringLiteral("2024-03-05 00:16:00"), QStringLiteral("2024-03-05 00:17:00"),
                           QStringLiteral("2024-03-05 00:18:00"), QStringLiteral("2024-03-05 00:19:00")}));
}

TEST_F(VitalSignsReportTest, ValuesBeyondTheLimitsAreMarkedAndLimitValuesAreNot)
{
    // Limits HR 60~160, RR 10~40. Each row: hr, rr, the marks it must carry.
    const struct {
        int hr;
        int rr;
        int marks;
        const char* hrText;
    } rows[] = {
        {0, 20, 1, "--"},                         // no heart rate: "--", marked since the low limit is above 0
        {-3, 20, 1, "--"},                        // a server status code reads the same
        {60, 10, 0, "60"},                        // equal to the low limits
        {160, 40, 0, "160"},                      // equal to the high limits
        {59, 41, 2, "59"},                        // one beyond each
        {161, 9, 2, "161"},  {100, 0, 1, "100"},  // a respiratory rate of 0 is printed and marked
    };
    std::vector<VitalSigns> records;
    int expectedMarks = 0;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        VitalSigns v;
        v.hr = rows[i].hr;
        v.rr = rows[i].rr;
        v.recordTime = DateTime::fromLocalFields({2024, 3, 5, 1, int(i), 0, 0});
        records.push_back(v);
        expectedMarks += rows[i].marks;
    }
    const PdfFile file(build(records).bytes);
    EXPECT_EQ(marksOn(file, 1), expectedMarks);
    const QStringList lines = file.pageText(1).split(QLatin1Char('\n'));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const QString time = QStringLiteral("2024-03-05 01:%1:00").arg(int(i), 2, 10, QLatin1Char('0'));
        auto line = std::find_if(lines.begin(), lines.end(), [&](const QString& l) {
            return l.startsWith(time) || l.contains(QStringLiteral("  ") + time);
        });
        ASSERT_NE(line, lines.end()) << time.toStdString();
        const QStringList cells = line->simplified().split(QLatin1Char(' '));
        ASSERT_EQ(cells.size(), 4) << line->toStdString();
        EXPECT_EQ(cells[2], QString::fromUtf8(rows[i].hrText));
        EXPECT_EQ(cells[3], QString::number(rows[i].rr));
    }
}

TEST_F(VitalSignsReportTest, EmbedsSubsetsOfTheReportFontsOnly)
{
    const PdfDocument document = build(newestFirst(49), "콩이");
    const PdfFile file(document.bytes);
    EXPECT_EQ(fontsOf(file.path()), (std::map<QString, bool>{{QStringLiteral("LiberationSans"), true},
                                                             {QStringLiteral("LiberationSans-Bold"), true},
                                                             {QStringLiteral("IBMPlexSansKR"), true}}));
    // Each font program is a subset (its descriptor's name carries a subset tag) — the whole Korean
    // font alone is 2.5 MB.
    for (const char* font : {"+LiberationSans\n", "+LiberationSans-Bold\n", "+IBMPlexSansKR\n"})
        EXPECT_TRUE(QRegularExpression(QStringLiteral("/FontName /[A-Z]{6}\\") + QString::fromLatin1(font))
                        .match(QString::fromLatin1(document.bytes))
                        .hasMatch())
            << font;
    EXPECT_LT(document.bytes.size(), 400 * 1024);
}

TEST_F(VitalSignsReportTest, NothingToReportFails)
{
    try {
        build({});
        FAIL() << "an empty report was built";
    } catch (const PulsaException& e) {
        EXPECT_EQ(e.error().kind, Error::Kind::InvalidArgument);
    }
}
