// A patient's review page on a small journal, offscreen with real widgets: the ruler's marks, the
// alarm steps by button and key, a gap in the ECG drawn as a gap, and the saved report's title line.
#include "review_test_support.h"

#include "../../reports/report_test_support.h"
#include "../answering_chooser.h"

#include "app/central_pulsa_bloc.h"
#include "app/full_window_page.h"
#include "app/notification_bar.h"
#include "app/review/review_page.h"
#include "app/review/time_axis.h"
#include "app/review/time_ruler.h"
#include "app/review/trend_strip.h"
#include "core/ecg_rows.h"
#include "scoped_time_zone.h"
#include "ui/button_with_progress_indicator.h"
#include "ui/ecg_chart.h"
#include "ui/ecg_record_sheet.h"

#include <QDir>

#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <cmath>

#include <gtest/gtest.h>

using namespace pulsa;
using namespace pulsa::review_test;
using namespace pulsa::test_support;

namespace {

class ReviewPageTest : public ::testing::Test {
protected:
    ReviewPageTest() { window.resize(1280, 860); }

    ReviewPage* open(JournalPatientKey patient, std::optional<std::int64_t> moment)
    {
        auto* page = new ReviewPage(bloc, journal.queries(), std::move(patient), moment);
        page->setFolderChooser(chooser);
        page->setProcessStarter([](const QString&, const QStringList&) { return true; });
        FullWindowPage::showAsPage(page, &window);
        window.show();
        settle(sched);
        return page;
    }

    ScopedTimeZone zone{"Asia/Seoul"};
    ScopedManualScheduler sched;
    ReviewJournal journal;
    CentralPulsaBloc bloc;
    std::shared_ptr<AnsweringChooser> chooser = std::make_shared<AnsweringChooser>();
    QWidget window;
};

// Whether a pixel is the trace's green rather than paper, grid or pulse.
bool isTrace(QRgb c)
{
    return qGreen(c) > qRed(c) + 40 && qGreen(c) > qBlue(c) + 20;
}

int traceColumns(const QImage& picture, const QRectF& row, double fromX, double toX)
{
    int columns = 0;
    for (int x = int(fromX); x < int(toX); ++x)
        for (int y = int(row.top()); y < int(row.bottom()); ++y)
            if (isTrace(picture.pixel(x, y))) {
                ++columns;
                break;
            }
    return columns;
}

}  // namespace

TEST_F(ReviewPageTest, TheRulerMarksThePatientsAlarmsSnoozesLossesAndRecordingsOnly)
{
    // At 0 s the band of the stretch shown (-20 to 20 s) lies clear of the marks.
    ReviewPage* page = open(kCoco, at(0));
    using Kind = TimelineMark::Kind;
    std::vector<TimelineMark> marks = page->ruler()->marks();
    std::sort(marks.begin(), marks.end(), [](const auto& a, const auto& b) { return a.fromUtc < b.fromUtc; });
    // Nabi's alarm at 20 s (the same id on another server) is not Coco's.
    EXPECT_EQ(marks, (std::vector<TimelineMark>{{Kind::alarm, at(30), at(30)},
                                                {Kind::snooze, at(40), at(50)},
                                                {Kind::connectionLoss, at(60), at(65)},
                                                {Kind::alarm, at(90), at(90)},
                                                {Kind::recording, at(100), at(110)},
                                                {Kind::connectionLoss, at(115), at(118)}}));
    EXPECT_EQ(page->axis().spanFrom(), at(0));
    EXPECT_EQ(page->axis().spanTo(), at(125));
    EXPECT_EQ(page->trend()->medians().size(), 3u);

    // Drawn where they belong: each kind in its colour in its band, nothing where none lies.
    TimeRuler* ruler = page->ruler();
    const QImage picture = ruler->grab().toImage();
    const double w = ruler->width();
    auto colourAt = [&](double seconds, Kind kind) {
        const QRectF band = ruler->bandOf(kind);
        return picture.pixelColor(int(page->axis().xOf(at(seconds), w)), int(band.center().y()));
    };
    EXPECT_EQ(colourAt(90, Kind::alarm), TimeRuler::colorOf(Kind::alarm));
    EXPECT_EQ(colourAt(45, Kind::snooze), TimeRuler::colorOf(Kind::snooze));
    EXPECT_EQ(colourAt(62.5, Kind::connectionLoss), TimeRuler::colorOf(Kind::connectionLoss));
    EXPECT_EQ(colourAt(105, Kind::recording), TimeRuler::colorOf(Kind::recording));
    EXPECT_NE(colourAt(25, Kind::alarm), TimeRuler::colorOf(Kind::alarm));
    EXPECT_NE(colourAt(80, Kind::connectionLoss), TimeRuler::colorOf(Kind::connectionLoss));
}

TEST_F(ReviewPageTest, AlarmStepsMoveToTheNeighbouringAlarmAndSayWhenThereIsNone)
{
    ReviewPage* page = open(kCoco, at(30));
    ASSERT_TRUE(page->shown());
    EXPECT_EQ(page->shown()->window.fromUtc, at(10));              // 20 s before the moment
    EXPECT_EQ(page->hrLabel()->text(), QStringLiteral("82 BPM"));  // the minute's median

    page->nextAlarmButton()->click();
    settle(sched);
    EXPECT_EQ(page->moment(), at(90));
    EXPECT_EQ(page->shown()->window.fromUtc, at(70));
    EXPECT_TRUE(page->eventsText().contains(QStringLiteral("RR LOW!")));

    QTest::keyClick(page, Qt::Key_BracketRight);
    settle(sched);
    EXPECT_EQ(page->moment(), at(90));
    ASSERT_TRUE(NotificationBar::current(page));
    EXPECT_EQ(NotificationBar::current(page)->text(), QStringLiteral("No later alarm"));

    QTest::keyClick(page, Qt::Key_BracketLeft);
    settle(sched);
    EXPECT_EQ(page->moment(), at(30));
    EXPECT_EQ(page->shown()->window.fromUtc, at(10));
    page->previousAlarmButton()->click();
    settle(sched);
    EXPECT_EQ(page->moment(), at(30));
    EXPECT_EQ(NotificationBar::current(page)->text(), QStringLiteral("No earlier alarm"));

    // Other keys step through time; the paper follows.
    QTest::keyClick(page, Qt::Key_PageDown);
    settle(sched);
    EXPECT_EQ(page->shown()->window.fromUtc, at(50));
}

TEST_F(ReviewPageTest, AnAlarmStepAskedBeforeTheAlarmsAreInHandIsFoundByTheQueryThread)
{
    auto* page = new ReviewPage(bloc, journal.queries(), kCoco, at(0));
    FullWindowPage::showAsPage(page, &window);
    page->stepAlarm(true);
    settle(sched);
    EXPECT_EQ(page->moment(), at(30));
    EXPECT_EQ(page->shown()->window.fromUtc, at(10));
}

TEST_F(ReviewPageTest, AGapInTheEcgIsDrawnAsAGapAndNeverJoined)
{
    // From 57 s: the first row holds 3 s of ECG, the 5-s gap, then 2 s of ECG.
    ReviewPage* page = open(kCoco, at(77));
    ASSERT_TRUE(page->shown());
    const std::vector<int>& row = page->shown()->window.rows[0];
    ASSERT_EQ(row.size(), 1280u);
    EXPECT_NE(row[3 * 128 - 1], kEcgNoSample);
    EXPECT_EQ(row[3 * 128], kEcgNoSample);
    EXPECT_EQ(row[8 * 128 - 1], kEcgNoSample);
    EXPECT_NE(row[8 * 128], kEcgNoSample);

    const EcgRecordSheet& sheet = page->paper()->sheet();
    // The chart holds no value anywhere in the gap (a value there, however far off the paper, would
    // be stroked from the samples either side).
    int valuesInGap = 0;
    for (const auto& series : sheet.chart(0)->controller(0).dataMap())
        if (series.name != "mV")
            for (const QPointF& p : series.notifier->data())
                valuesInGap += p.x() >= 3000 && p.x() < 8000 && !std::isnan(p.y());
    EXPECT_EQ(valuesInGap, 0);
    const QImage picture = PanZoomView::renderPicture(*sheet.drawing(), 1.0);
    const QRectF first = sheet.rowRect(0);
    const double perSecond = 2.5 * sheet.pixelPerCm();
    EXPECT_GT(traceColumns(picture, first, 0.2 * perSecond, 2.9 * perSecond), 0.9 * 2.7 * perSecond);
    EXPECT_EQ(traceColumns(picture, first, 3.1 * perSecond, 7.9 * perSecond), 0);
    EXPECT_GT(traceColumns(picture, first, 8.1 * perSecond, 9.9 * perSecond), 0.9 * 1.8 * perSecond);
    // The rows after the gap are whole.
    EXPECT_GT(traceColumns(picture, sheet.rowRect(1), 0, first.width()), 0.95 * first.width());
}

TEST_F(ReviewPageTest, AMomentWithoutEcgSaysSoAndCannotBeSaved)
{
    ReviewPage* page = open(kNabi, at(60));
    ASSERT_TRUE(page->shown());
    EXPECT_EQ(page->shown()->window.samples, 0);  // Nabi's ECG ended at 10 s
    EXPECT_TRUE(page->statusLabel()->isVisible());
    EXPECT_EQ(page->statusLabel()->text(), QStringLiteral("No ECG in the journal at this time"));
    EXPECT_FALSE(page->saveButton()->isEnabled());
    EXPECT_EQ(page->nameLabel()->text(), QStringLiteral("Nabi"));
}

TEST_F(ReviewPageTest, SaveWritesTheShownFortySecondsTitledWithTheirExactSpanInTheJournal)
{
    QTemporaryDir folder;
    chooser->answer = folder.path();
    ReviewPage* page = open(kCoco, at(30));
    ASSERT_TRUE(page->saveButton()->isEnabled());
    page->saveButton()->click();
    settle(sched);
    const QString path = folder.filePath(QStringLiteral("Coco_2024-03-07 12:12:10_ECG.pdf"));
    ASSERT_TRUE(QFileInfo::exists(path)) << QDir(folder.path()).entryList().join(',').toStdString();
    const QString text = poppler(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    EXPECT_TRUE(text.contains(QStringLiteral("From the station's journal: 2024-03-07 12:12:10 to 2024-03-07 12:12:50")))
        << text.toStdString();
    EXPECT_FALSE(page->isSaving());
}

TEST_F(ReviewPageTest, AJournalThatCannotBeReadSaysWhyInsteadOfLoadingForEver)
{
    auto* page = new ReviewPage(bloc, std::make_shared<JournalQueries>("/nonexistent/journal.sqlite"), kCoco, at(30));
    FullWindowPage::showAsPage(page, &window);
    window.show();
    settle(sched);
    EXPECT_FALSE(page->isLoading());
    EXPECT_TRUE(page->statusLabel()->text().startsWith(QStringLiteral("The station's journal cannot be read: ")))
        << page->statusLabel()->text().toStdString();
    EXPECT_FALSE(page->saveButton()->isEnabled());
}
