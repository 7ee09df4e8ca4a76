#include "app/central_pulsa_bloc.h"
#include "app/connect_start_button.h"
#include "app/ecg_record_button.h"
#include "app/monitor_grid_view.h"
#include "app/monitor_page.h"
#include "app/patient_detail_panel.h"
#include "app/simple_patient_info.h"
#include "core/in_memory_preferences.h"
#include "core/manual_scheduler.h"
#include "core/service_registry.h"
#include "ui/monitor_unit_item.h"

#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace pulsa;
using namespace std::chrono_literals;

namespace {

class QuietRinger : public AlarmRinger {
public:
    Future<void> playAlarmSound() override { return makeReadyFuture(); }
};

class MonitorPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ServiceRegistry::instance().reset();
        ServiceRegistry::instance().registerSingleton<AlarmRinger>([] { return std::make_shared<QuietRinger>(); });
    }
    void TearDown() override { ServiceRegistry::instance().reset(); }

    std::shared_ptr<ClientMonitorUnit> unit(int id, const std::string& name)
    {
        auto u = std::make_shared<ClientMonitorUnit>(id, &m_ringer);
        Patient p;
        p.patientId = "P" + std::to_string(id);
        p.patientName = name;
        p.species = Species::canine;
        p.alarmSetting = AlarmSetting{true, 60, 180, 10, 40};
        u->setPatient(p);
        return u;
    }

    // Shows the page at a fixed size and lets the store and streams answer.
    void showPage(MonitorPage& page)
    {
        page.resize(1032, 800);
        page.show();
        sched.runPending();
    }

    static QPoint centreOf(QWidget* w, QWidget* in) { return w->mapTo(in, w->rect().center()); }

    ScopedManualScheduler sched;
    InMemoryPreferences prefs;
    QuietRinger m_ringer;
};

}  // namespace

TEST_F(MonitorPageTest, SizeButtonsStepWithinTheirBoundsAndPersist)
{
    CentralPulsaBloc bloc(&prefs);
    MonitorPage page(bloc);
    showPage(page);
    MonitorGridView* grid = page.grid();
    // No server yet: only the connect cell, in the first cell of a 3 × 4 grid.
    EXPECT_TRUE(grid->units().empty());
    EXPECT_EQ(grid->connectCell()->geometry(), QRect(QPoint(0, 0), grid->cellSize()));
    EXPECT_EQ(grid->cellSize(), QSize(1000 / 3, 768 / 4));
    EXPECT_FALSE(grid->moreRowsButton()->isEnabled());  // row is 4
    EXPECT_TRUE(grid->fewerRowsButton()->isEnabled());

    const struct {
        QToolButton* button;
        int clicks;
        int row;
        int column;
    } steps[] = {
        {grid->fewerRowsButton(), 3, 2, 3},     // stops at 2
        {grid->moreRowsButton(), 1, 3, 3},
        {grid->moreColumnsButton(), 4, 3, 6},   // stops at 6
        {grid->fewerColumnsButton(), 5, 3, 2},  // stops at 2
    };
    for (const auto& s : steps) {
        for (int i = 0; i < s.clicks; ++i)
            s.button->click();
        EXPECT_EQ(bloc.row(), s.row);
        EXPECT_EQ(bloc.column(), s.column);
    }
    EXPECT_FALSE(grid->fewerColumnsButton()->isEnabled());
    EXPECT_TRUE(grid->moreColumnsButton()->isEnabled());
    bloc.setColumn(6);
    EXPECT_FALSE(grid->moreColumnsButton()->isEnabled());
    bloc.setRow(2);
    EXPECT_FALSE(grid->fewerRowsButton()->isEnabled());
    sched.runPending();
    EXPECT_EQ(prefs.getInt("column"), 6);
    EXPECT_EQ(prefs.getInt("row"), 2);

    // The only cell without units is the connect cell, one cell in size.
    const QSize viewport = grid->scrollArea()->viewport()->size();
    EXPECT_EQ(grid->cellSize(), QSize(viewport.width() / 6, viewport.height() / 2));
    EXPECT_EQ(grid->scrollArea()->geometry(), grid->rect().adjusted(16, 16, -16, -16));
}

TEST_F(MonitorPageTest, TilesFollowTheSortedListScrollAndKeepTheirIdentity)
{
    CentralPulsaBloc bloc(&prefs);
    MonitorPage page(bloc);
    showPage(page);
    bloc.setRow(2);
    bloc.setColumn(2);
    std::vector<std::shared_ptr<ClientMonitorUnit>> units;
    for (int i = 1; i <= 5; ++i)
        units.push_back(unit(i, "Pet" + std::to_string(i)));
    bloc.addMonitorUnits(units);
    sched.advance(1s);

    MonitorGridView* grid = page.grid();
    ASSERT_EQ(grid->units().size(), 5u);
    const QSize cell = grid->cellSize();
    std::vector<MonitorUnitItem*> tiles;
    for (int i = 0; i < 5; ++i) {
        tiles.push_back(grid->tileOf(*units[i]));
        ASSERT_NE(tiles.back(), nullptr);
        EXPECT_EQ(tiles.back()->geometry().topLeft(), QPoint((i % 2) * cell.width(), (i / 2) * cell.height()))
            << i;
    }
    // Two rows fill the visible height; the fifth tile and the connect cell lie below, reached by
    // scrolling.
    EXPECT_EQ(grid->connectCell()->geometry().topLeft(), QPoint(cell.width(), 2 * cell.height()));
    EXPECT_GT(grid->scrollArea()->verticalScrollBar()->maximum(), 0);
    grid->scrollArea()->ensureWidgetVisible(grid->connectCell());
    EXPECT_GT(grid->scrollArea()->verticalScrollBar()->value(), 0);

    // An alarm on the last unit moves it first after the debounced re-sort; the same tile widgets
    // are kept.
    Alarm alarm;
    alarm.patientId = "P5";
    alarm.alarmType = AlarmType::hrHigh;
    units[4]->addAlarms({alarm});
    sched.advance(999ms);
    EXPECT_EQ(grid->units().front(), units[0]);
    sched.advance(1ms);
    ASSERT_EQ(grid->units().front(), units[4]);
    EXPECT_EQ(grid->tileOf(*units[4]), tiles[4]);
    EXPECT_EQ(tiles[4]->geometry().topLeft(), QPoint(0, 0));
    EXPECT_EQ(tiles[0]->geometry().topLeft(), QPoint(cell.width(), 0));
}

TEST_F(MonitorPageTest, SelectionTogglesAndSlidesThePanel)
{
    CentralPulsaBloc bloc(&prefs);
    MonitorPage page(bloc);
    showPage(page);
    auto a = unit(11, "Coco");
    auto b = unit(12, "Bori");
    bloc.addMonitorUnits({a, b});
    sched.advance(1s);
    MonitorUnitItem* tileA = page.grid()->tileOf(*a);
    MonitorUnitItem* tileB = page.grid()->tileOf(*b);
    ASSERT_TRUE(tileA && tileB);
    auto finishSlide = [&] { page.panelAnimation()->setCurrentTime(page.panelAnimation()->duration()); };
    const int panelWidth = int(std::round(0.618 * page.height()));
    EXPECT_EQ(page.panelWidth(), panelWidth);

    QTest::mouseClick(tileA, Qt::LeftButton, {}, tileA->cardRect().center());
    EXPECT_EQ(bloc.selectedMonitorUnit(), a);
    EXPECT_EQ(page.panelAnimation()->state(), QAbstractAnimation::Running);
    EXPECT_EQ(page.panelAnimation()->duration(), 200);
    finishSlide();
    EXPECT_DOUBLE_EQ(page.openness(), 1.0);
    EXPECT_EQ(page.detailPanel()->geometry(), QRect(page.width() - panelWidth, 0, panelWidth, page.height()));
    EXPECT_EQ(page.grid()->width(), page.width() - panelWidth);
    ASSERT_NE(page.detailPanel()->patientInfo(), nullptr);
    sched.runPending();
    EXPECT_EQ(page.detailPanel()->patientInfo()->patient()->patientName, "Coco");

    // Another tile switches the patient and keeps the panel open.
    QTest::mouseClick(tileB, Qt::LeftButton, {}, tileB->cardRect().center());
    sched.runPending();
    EXPECT_EQ(bloc.selectedMonitorUnit(), b);
    EXPECT_DOUBLE_EQ(page.openness(), 1.0);
    EXPECT_EQ(page.detailPanel()->patientInfo()->patient()->patientName, "Bori");

    // The selected tile again closes it.
    QTest::mouseClick(tileB, Qt::LeftButton, {}, tileB->cardRect().center());
    EXPECT_EQ(bloc.selectedMonitorUnit(), nullptr);
    finishSlide();
    EXPECT_DOUBLE_EQ(page.openness(), 0.0);
    EXPECT_FALSE(page.detailPanel()->isVisible());
    EXPECT_EQ(page.grid()->width(), page.width());

    // A press on the background (here the grid's margin) clears the selection.
    QTest::mouseClick(tileA, Qt::LeftButton, {}, tileA->cardRect().center());
    finishSlide();
    QTest::mouseClick(page.grid(), Qt::LeftButton, {}, QPoint(4, page.height() - 4));
    EXPECT_EQ(bloc.selectedMonitorUnit(), nullptr);
    // A press inside the open panel does not.
    QTest::mouseClick(tileA, Qt::LeftButton, {}, tileA->cardRect().center());
    finishSlide();
    QTest::mouseClick(page.detailPanel(), Qt::LeftButton, {}, QPoint(50, page.height() - 50));
    EXPECT_EQ(bloc.selectedMonitorUnit(), a);
}

TEST_F(MonitorPageTest, RecordControlEnablesOnlyWhenConnectedAndAllowedAndBlinksWhileRecording)
{
    CentralPulsaBloc bloc(&prefs);
    auto u = unit(21, "Nabi");
    EcgRecordButton button(bloc, u);
    sched.runPending();
    EXPECT_FALSE(button.isEnabled());  // no status, no permission

    const struct {
        bool canRecord;
        ConnectStatus status;
        bool enabled;
    } cases[] = {
        {true, ConnectStatus::notFound, false},   {true, ConnectStatus::ready, false},
        {true, ConnectStatus::disconnected, false}, {true, ConnectStatus::error, false},
        {false, ConnectStatus::connected, false}, {true, ConnectStatus::connected, true},
    };
    for (const auto& c : cases) {
        u->canRecordEcgStream().add(c.canRecord);
        u->onEcgConnectStatusChanged(c.status);
        sched.runPending();
        EXPECT_EQ(button.isEnabled(), c.enabled) << int(c.status) << " " << c.canRecord;
    }
    const QColor red = QColor::fromRgba(EcgRecordButton::kRedAccent);
    EXPECT_EQ(button.circleColor(), red);  // hollow, red
    EXPECT_FALSE(button.isRecording());

    u->isEcgRecordingStream().add(true);
    sched.runPending();
    EXPECT_TRUE(button.isRecording());
    EXPECT_EQ(button.circleColor(), red);
    const QColor expected[] = {Qt::transparent, red, Qt::transparent, red};
    for (const QColor& c : expected) {
        sched.advance(1s);
        EXPECT_EQ(button.circleColor(), c);
    }
    u->isEcgRecordingStream().add(false);
    sched.runPending();
    EXPECT_EQ(button.circleColor(), red);
    sched.advance(1s);
    EXPECT_EQ(button.circleColor(), red);  // no blinking while idle

    u->onEcgConnectStatusChanged(ConnectStatus::disconnected);
    sched.runPending();
    EXPECT_FALSE(button.isEnabled());
    EXPECT_EQ(button.circleColor(), QColor::fromRgba(0x61000000));
}
