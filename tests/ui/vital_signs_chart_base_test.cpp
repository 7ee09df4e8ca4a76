// The vital-signs history views: table, charts, reloads and failures, against a scripted source.
#include "ui/vital_signs_chart_base.h"
#include "core/vital_signs_dao.h"
#include "manual_scheduler.h"
#include "scoped_time_zone.h"
#include "ui/empty_result.h"
#include "ui/pulsa_theme.h"
#include "ui/time_line_chart.h"
#include "ui/vital_signs_table.h"

#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QValueAxis>

#include <gtest/gtest.h>

using namespace pulsa;

namespace {

// Answers each load when the test says so.
class ScriptedDao : public VitalSignsDao {
public:
    Future<std::vector<VitalSigns>> getAllOrderByKeyDesc(const PatientKey& patient) override
    {
        calls.push_back(patient);
        pending.emplace_back();
        return pending.back().future();
    }
    std::vector<PatientKey> calls;
    std::vector<Promise<std::vector<VitalSigns>>> pending;
};

// The patients' server.
PatientKey keyOf(const std::string& id)
{
    return {"ward:50051", id};
}

Patient patient(const std::string& id = "P1")
{
    Patient p;
    p.patientId = id;
    p.patientName = "Bori";
    p.alarmSetting = AlarmSetting{true, 60, 160, 10, 40};
    return p;
}

VitalSigns record(int minute, int hr, int rr)
{
    VitalSigns v;
    v.hr = hr;
    v.rr = rr;
    v.recordTime = DateTime(1709769600LL * 1000000 - std::int64_t(minute) * 60 * 1000000, false);
    return v;
}

class VitalSignsViewsTest : public ::testing::Test {
protected:
    VitalSignsViewsTest() : view(dao, &window) {}

    void SetUp() override
    {
        window.resize(600, 800);
        view.resize(window.size());
        window.show();
        view.setPatient(patient());
    }

    QString cell(int row, int column, int role = Qt::DisplayRole) const
    {
        auto* model = view.table()->tableModel();
        return model->data(model->index(row, column), role).toString();
    }
    bool marked(int row, int column) const
    {
        auto* model = view.table()->tableModel();
        return model->data(model->index(row, column), VitalSignsTableModel::AlarmRole).toBool();
    }

    test_support::ScopedTimeZone zone{"Asia/Seoul"};
    ScopedManualScheduler sched;  // now: 2024-03-07 09:00:00 in Seoul
    ScriptedDao dao;
    QWidget window;
    VitalSignsChartBase view;
};

}  // namespace

TEST_F(VitalSignsViewsTest, TableShowsRecordsInListOrderWithMarksOnStoredValues)
{
    // Limits HR 60~160, RR 10~40; newest first as the server sends them.
    const struct {
        int hr;
        int rr;
        const char* hrText;
        bool hrMarked;
        bool rrMarked;
    } rows[] = {
        {0, 0, "--", true, true},     // no heart rate: "--", marked since the low limit is above 0
        {-2, 20, "--", true, false},  // a status code reads the same
        {60, 10, "60", false, false}, {160, 40, "160", false, false},
        {59, 9, "59", true, true},    {161, 41, "161", true, true},
    };
    std::vector<VitalSigns> records;
    for (int i = 0; i < int(std::size(rows)); ++i)
        records.push_back(record(i, rows[i].hr, rows[i].rr));
    auto done = view.refresh(keyOf("P1"));
    dao.pending.back().resolve(records);
    sched.runPending();
    ASSERT_TRUE(done.hasValue());
    ASSERT_EQ(view.table()->model()->rowCount(), int(std::size(rows)));
    for (int i = 0; i < int(std::size(rows)); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cell(i, VitalSignsTableModel::heartRateColumn), QString::fromUtf8(rows[i].hrText));
        EXPECT_EQ(cell(i, VitalSignsTableModel::respiratoryRateColumn), QString::number(rows[i].rr));
        EXPECT_EQ(marked(i, VitalSignsTableModel::heartRateColumn), rows[i].hrMarked);
        EXPECT_EQ(marked(i, VitalSignsTableModel::respiratoryRateColumn), rows[i].rrMarked);
        EXPECT_FALSE(marked(i, VitalSignsTableModel::recordDateColumn));
    }
    // The newest record first, in the short form of today's times.
    EXPECT_EQ(cell(0, VitalSignsTableModel::recordDateColumn), QStringLiteral("09:00:00"));
    EXPECT_EQ(cell(1, VitalSignsTableModel::recordDateColumn), QStringLiteral("08:59:00"));
    EXPECT_EQ(view.table()->verticalHeader()->defaultSectionSize(), 48);
    // Columns in the ratio 1618 : 1000 : 1000.
    auto* header = view.table()->horizontalHeader();
    EXPECT_NEAR(double(header->sectionSize(0)) / header->sectionSize(1), 1.618, 0.02);
    EXPECT_NEAR(double(header->sectionSize(1)) / header->sectionSize(2), 1.0, 0.02);
    // New limits re-mark without a reload.
    Patient wider = patient();
    wider.alarmSetting.hrLow = 0;
    view.setPatient(wider);
    EXPECT_FALSE(marked(0, VitalSignsTableModel::heartRateColumn));
    EXPECT_EQ(dao.calls.size(), 1u);
}

TEST_F(VitalSignsViewsTest, HeaderBreaksAtBlanksAndChartsStackByWindowSize)
{
    const struct {
        QSize window;
        bool headerBroken;
        bool stacked;
    } cases[] = {
        {{481, 401}, false, true},
        {{480, 800}, true, true},
        {{800, 400}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window.width());
        window.resize(c.window);
        view.resize(c.window);
        const QString header = view.table()->model()->headerData(1, Qt::Horizontal).toString();
        EXPECT_EQ(header, c.headerBroken ? QStringLiteral("Heart\nRate") : QStringLiteral("Heart Rate"));
        EXPECT_EQ(view.chartsStacked(), c.stacked);
    }
}

// The panel beside a small screen's grid is narrow: header texts get smaller (and wrap between
// words) rather than lose letters; a wide table keeps the full size.
TEST_F(VitalSignsViewsTest, HeaderTextsAreNeverCutInNarrowPanels)
{
    auto* header = view.table()->horizontalHeader();
    for (int width : {600, 280}) {
        SCOPED_TRACE(width);
        view.resize(width, 600);
        const QFontMetrics metrics(header->font());
        for (int section = 0; section < 3; ++section) {
            const QString text = view.table()->model()->headerData(section, Qt::Horizontal).toString();
            for (const QString& word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
                EXPECT_LE(metrics.horizontalAdvance(word), header->sectionSize(section)) << word.toStdString();
        }
        if (width == 600) {
            EXPECT_EQ(header->font().pixelSize(), PulsaTheme::smallTitleFont().pixelSize());
        } else {
            EXPECT_LT(header->font().pixelSize(), PulsaTheme::smallTitleFont().pixelSize());
        }
    }
}

TEST_F(VitalSignsViewsTest, ChartsLeaveOutMissingHeartRatesAndCutTheBandsToTheAxis)
{
    auto done = view.refresh(keyOf("P1"));
    dao.pending.back().resolve({record(0, 170, 0), record(1, 0, 12), record(2, 50, 30), record(3, -1, 20)});
    sched.runPending();
    EXPECT_EQ(view.hrChart()->series()->count(), 2);
    EXPECT_EQ(view.rrChart()->series()->count(), 4);
    EXPECT_EQ(view.hrChart()->series()->name(), QStringLiteral("Heart Rate"));
    // Oldest first along the time axis.
    EXPECT_LT(view.hrChart()->series()->at(0).x(), view.hrChart()->series()->at(1).x());
    EXPECT_EQ(view.hrChart()->series()->at(0).y(), 50);

    // The value axis follows the data (50..170); the bands beyond 60 and 160 are cut to it.
    const auto* axis = view.hrChart()->valueAxis();
    EXPECT_LE(axis->min(), 50);
    EXPECT_GE(axis->max(), 170);
    EXPECT_LT(axis->max(), 250);
    auto low = view.hrChart()->lowBand();
    auto high = view.hrChart()->highBand();
    ASSERT_TRUE(low && high);
    EXPECT_EQ(low->from, std::max(0.0, axis->min()));
    EXPECT_EQ(low->to, 60);
    EXPECT_EQ(high->from, 160);
    EXPECT_EQ(high->to, axis->max());
    // Values well inside the limits: no band reaches the axis.
    auto again = view.refresh(keyOf("P1"));
    dao.pending.back().resolve({record(0, 100, 20), record(1, 110, 22)});
    sched.runPending();
    EXPECT_FALSE(view.hrChart()->lowBand());
    EXPECT_FALSE(view.hrChart()->highBand());
    EXPECT_TRUE(view.hrChart()->series()->pointsVisible());

    // More than a day of points: drawn as the line alone.
    std::vector<VitalSigns> week;
    for (int i = 0; i < 7 * 1440; ++i)
        week.push_back(record(i, 100, 20));
    auto dense = view.refresh(keyOf("P1"));
    dao.pending.back().resolve(week);
    sched.runPending();
    EXPECT_EQ(view.hrChart()->series()->count(), 7 * 1440);
    EXPECT_FALSE(view.hrChart()->series()->pointsVisible());
}

TEST_F(VitalSignsViewsTest, OnlyTheLatestReloadIsShownAndAReloadEmptiesFirst)
{
    auto first = view.refresh(keyOf("P1"));
    dao.pending[0].resolve({record(0, 100, 20)});
    sched.runPending();
    ASSERT_EQ(view.vitalSignsList().size(), 1u);

    // Another patient is selected while a slow answer for the first is still on its way.
    auto slow = view.refresh(keyOf("P1"));
    EXPECT_TRUE(view.vitalSignsList().empty());
    EXPECT_EQ(view.table()->model()->rowCount(), 0);
    EXPECT_EQ(view.loadState(), VitalSignsChartBase::LoadState::loading);
    view.setPatient(patient("P2"));
    auto latest = view.refresh(keyOf("P2"));
    dao.pending[2].resolve({record(0, 90, 18), record(1, 91, 18)});
    dao.pending[1].resolve({record(0, 100, 20), record(1, 101, 20), record(2, 102, 20)});
    sched.runPending();
    EXPECT_TRUE(slow.hasValue());
    EXPECT_EQ(view.vitalSignsList().size(), 2u);
    EXPECT_EQ(view.vitalSignsList().front().hr, 90);
    EXPECT_EQ(view.loadState(), VitalSignsChartBase::LoadState::loaded);
}

TEST_F(VitalSignsViewsTest, FailedLoadSaysSoAndRetries)
{
    auto failed = view.refresh(keyOf("P1"));
    dao.pending.back().reject(Error::grpc(14, "connection refused"));
    sched.runPending();
    ASSERT_TRUE(failed.hasError());
    EXPECT_EQ(view.loadState(), VitalSignsChartBase::LoadState::failed);
    EXPECT_TRUE(view.failureNotice()->isVisible());
    EXPECT_TRUE(view.failureDetail()->text().contains(QStringLiteral("connection refused")));
    EXPECT_FALSE(view.table()->isRefreshing());              // no endless spinner
    EXPECT_FALSE(view.table()->emptyResult()->isVisible());  // and no "empty history" either

    QTest::mouseClick(view.retryButton(), Qt::LeftButton);
    ASSERT_EQ(dao.calls.size(), 2u);
    EXPECT_EQ(dao.calls.back(), keyOf("P1"));
    EXPECT_FALSE(view.failureNotice()->isVisible());
    dao.pending.back().resolve({});
    sched.runPending();
    EXPECT_EQ(view.loadState(), VitalSignsChartBase::LoadState::loaded);
    EXPECT_TRUE(view.table()->emptyResult()->isVisible());
}

TEST_F(VitalSignsViewsTest, PullingTheTableDownF5AndTheRefreshActionReload)
{
    auto first = view.refresh(keyOf("P1"));
    dao.pending.back().resolve({record(0, 100, 20)});
    sched.runPending();
    QWidget* viewport = view.table()->viewport();
    const QPoint top(viewport->width() / 2, 10);

    // A short drag is no pull.
    QTest::mousePress(viewport, Qt::LeftButton, {}, top);
    QTest::mouseMove(viewport, top + QPoint(0, 20));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, top + QPoint(0, 20));
    EXPECT_EQ(dao.calls.size(), 1u);

    QTest::mousePress(viewport, Qt::LeftButton, {}, top);
    QTest::mouseMove(viewport, top + QPoint(0, VitalSignsTable::kPullDistance + 5));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, top + QPoint(0, VitalSignsTable::kPullDistance + 5));
    EXPECT_EQ(dao.calls.size(), 2u);
    EXPECT_TRUE(view.table()->isRefreshing());
    dao.pending.back().resolve({record(0, 100, 20)});
    sched.runPending();
    EXPECT_FALSE(view.table()->isRefreshing());

    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    view.table()->setFocus();
    QTest::keyClick(view.table(), Qt::Key_F5);
    EXPECT_EQ(dao.calls.size(), 3u);
    view.refreshAction()->trigger();
    EXPECT_EQ(dao.calls.size(), 4u);
    EXPECT_EQ(dao.calls.back(), keyOf("P1"));
}
