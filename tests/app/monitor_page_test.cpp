#include "app/monitor_page.h"
#include "app/alarm_status.h"
#include "app/central_pulsa_bloc.h"
#include "app/connect_start_button.h"
#include "app/ecg_record_button.h"
#include "app/monitor_grid_view.h"
#include "app/patient_detail.h"
#include "app/simple_patient_info.h"
#include "core/in_memory_preferences.h"
#include "manual_scheduler.h"
#include "silent_ringer.h"
#include "ui/alarm_logs_button.h"
#include "ui/monitor_unit_item.h"
#include "ui/problem_bounce_effect.h"
#include "ui/problems_yoyo_effect_state.h"
#include "ui/rate_panel.h"

#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace pulsa;
using namespace std::chrono_literals;

namespace {

class MonitorPageTest : public ::testing::Test {
protected:
    std::shared_ptr<ClientMonitorUnit> unit(int id, const std::string& name)
    {
        auto u = std::make_shared<ClientMonitorUnit>(id, MonitorUnitServices{&m_ringer, &prefs});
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

    // `count` units named Pet1.., listed by the registry in that order once its sort has run.
    std::vector<std::shared_ptr<ClientMonitorUnit>> addUnits(CentralPulsaBloc& bloc, int count)
    {
        std::vector<std::shared_ptr<ClientMonitorUnit>> units;
        for (int i = 1; i <= count; ++i)
            units.push_back(unit(i, "Pet" + std::to_string(i)));
        bloc.addMonitorUnits(units);
        sched.advance(1s);
        return units;
    }

    // The grid positions of the units that have a tile now.
    static std::set<int> tiledCells(const MonitorGridView& grid)
    {
        std::set<int> cells;
        for (std::size_t i = 0; i < grid.units().size(); ++i)
            if (grid.tileOf(*grid.units()[i]))
                cells.insert(int(i));
        return cells;
    }

    static std::set<int> range(int first, int last)
    {
        std::set<int> cells;
        for (int i = first; i <= last; ++i)
            cells.insert(i);
        return cells;
    }

    static Alarm hrHighAlarm(const std::string& patientId)
    {
        Alarm alarm;
        alarm.patientId = patientId;
        alarm.alarmType = AlarmType::hrHigh;
        return alarm;
    }

    ScopedManualScheduler sched;
    InMemoryPreferences prefs;
    pulsa::testing::SilentRinger m_ringer;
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
        {grid->fewerRowsButton(), 3, 2, 3},  // stops at 2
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
    const auto units = addUnits(bloc, 5);

    MonitorGridView* grid = page.grid();
    ASSERT_EQ(grid->units().size(), 5u);
    const QSize cell = grid->cellSize();
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(grid->tileOf(*units[i]), nullptr) << i;
        EXPECT_EQ(grid->tileOf(*units[i])->geometry().topLeft(),
                  QPoint((i % 2) * cell.width(), (i / 2) * cell.height()))
            << i;
    }
    // Two rows fill the visible height; the fifth unit and the connect cell lie below, reached by
    // scrolling, and the fifth gets its tile only then.
    EXPECT_EQ(grid->tileOf(*units[4]), nullptr);
    EXPECT_EQ(grid->connectCell()->geometry().topLeft(), QPoint(cell.width(), 2 * cell.height()));
    EXPECT_GT(grid->scrollArea()->verticalScrollBar()->maximum(), 0);
    grid->scrollArea()->ensureWidgetVisible(grid->connectCell());
    EXPECT_GT(grid->scrollArea()->verticalScrollBar()->value(), 0);
    std::vector<MonitorUnitItem*> tiles;
    for (int i = 0; i < 5; ++i) {
        tiles.push_back(grid->tileOf(*units[i]));
        ASSERT_NE(tiles.back(), nullptr) << i;  // the first row is one row away: kept
    }
    EXPECT_EQ(tiles[4]->geometry().topLeft(), QPoint(0, 2 * cell.height()));

    // An alarm on the last unit moves it first after the debounced re-sort; the same tile widgets
    // are kept.
    units[4]->addAlarms({hrHighAlarm("P5")});
    sched.advance(999ms);
    EXPECT_EQ(grid->units().front(), units[0]);
    sched.advance(1ms);
    ASSERT_EQ(grid->units().front(), units[4]);
    EXPECT_EQ(grid->tileOf(*units[4]), tiles[4]);
    EXPECT_EQ(tiles[4]->geometry().topLeft(), QPoint(0, 0));
    EXPECT_EQ(tiles[0]->geometry().topLeft(), QPoint(cell.width(), 0));
}

TEST_F(MonitorPageTest, AScrollingGridKeepsItsCellsExactlyAFractionOfTheArea)
{
    CentralPulsaBloc bloc(&prefs);
    MonitorPage page(bloc);
    showPage(page);
    bloc.setRow(2);
    bloc.setColumn(2);
    MonitorGridView* grid = page.grid();
    const int areaWidth = grid->width() - 2 * MonitorGridView::kMargin;
    EXPECT_EQ(grid->cellSize().width(), areaWidth / 2) << "only the connect cell: no scrolling";
    EXPECT_FALSE(grid->scrollBar()->isVisible());

    const auto units = addUnits(bloc, 5);  // three rows of two: the grid scrolls
    QApplication::processEvents();         // the scroll area lays itself out again
    sched.runPending();
    ASSERT_GT(grid->scrollArea()->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(grid->cellSize().width(), areaWidth / 2);
    ASSERT_NE(grid->tileOf(*units[1]), nullptr);
    EXPECT_EQ(grid->tileOf(*units[1])->geometry().right() + 1, areaWidth)
        << "the second column ends at the area's edge";
    EXPECT_EQ(grid->scrollArea()->viewport()->width(), areaWidth);

    // The bar shown lies in the margin, beside the cells, and scrolls the grid.
    QScrollBar* bar = grid->scrollBar();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_GE(bar->geometry().left(), grid->scrollArea()->geometry().right() + 1);
    EXPECT_EQ(bar->maximum(), grid->scrollArea()->verticalScrollBar()->maximum());
    bar->setValue(bar->maximum());
    EXPECT_EQ(grid->scrollArea()->verticalScrollBar()->value(), bar->maximum());
    grid->scrollArea()->verticalScrollBar()->setValue(0);
    EXPECT_EQ(bar->value(), 0) << "and follows the wheel";
}

TEST_F(MonitorPageTest, OnlyCellsOnScreenHaveTilesAsTheViewScrollsResizesAndReflows)
{
    CentralPulsaBloc bloc(&prefs);
    MonitorPage page(bloc);
    showPage(page);
    bloc.setRow(2);
    bloc.setColumn(2);
    const auto units = addUnits(bloc, 20);
    MonitorGridView* grid = page.grid();
    QScrollBar* bar = grid->scrollArea()->verticalScrollBar();
    ASSERT_EQ(grid->units(), units);
    ASSERT_EQ(grid->scrollArea()->viewport()->height(), 768);

    // Each step changes one thing. Cells on screen always have a tile; a tile is kept while its
    // cell is at most one row off screen and dropped beyond; no tile is built off screen.
    const struct {
        const char* what;
        int gridHeight;
        int row;
        int column;
        int scroll;
        int contentHeight;
        std::set<int> tiled;
    } steps[] = {
        // 384-px rows, 11 of them (20 units and the connect cell, two per row).
        {"top", 800, 2, 2, 0, 11 * 384, range(0, 3)},
        {"half a row down: row 2 shows", 800, 2, 2, 192, 11 * 384, range(0, 5)},
        {"rows 3-4 show: 0-1 dropped, 2 kept", 800, 2, 2, 3 * 384, 11 * 384, range(4, 9)},
        {"rows 1-2 show: 4 dropped, 3 kept", 800, 2, 2, 384, 11 * 384, range(2, 7)},
        // A taller viewport: 768-px rows 0-2 show.
        {"taller viewport", 1568, 2, 2, 384, 11 * 768, range(0, 7)},
        {"viewport back", 800, 2, 2, 384, 11 * 384, range(0, 7)},
        // Four rows of 192 px: rows 2-5 show.
        {"four rows", 800, 4, 2, 384, 11 * 192, range(2, 11)},
        // Four columns: 6 rows, rows 2-5 show (units 8-19), row 1 kept, row 0 dropped.
        {"four columns", 800, 4, 4, 384, 6 * 192, range(4, 19)},
    };
    std::map<int, MonitorUnitItem*> previous;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        if (grid->height() != s.gridHeight)
            grid->resize(grid->width(), s.gridHeight);
        bloc.setRow(s.row);
        bloc.setColumn(s.column);
        bar->setValue(s.scroll);
        ASSERT_EQ(bar->value(), s.scroll);
        sched.runPending();  // tiles beyond one pass's worth

        const QSize viewport = grid->scrollArea()->viewport()->size();
        const int cellH = viewport.height() / s.row;
        auto topLeftOf = [&](int index) {
            return QPoint(qRound(index % s.column * viewport.width() / double(s.column)), index / s.column * cellH);
        };
        EXPECT_EQ(grid->scrollArea()->widget()->height(), s.contentHeight);
        EXPECT_EQ(bar->maximum(), s.contentHeight - viewport.height());
        EXPECT_EQ(grid->connectCell()->geometry().topLeft(), topLeftOf(20));
        EXPECT_EQ(tiledCells(*grid), s.tiled);
        std::map<int, MonitorUnitItem*> now;
        for (int i : s.tiled) {
            MonitorUnitItem* tile = grid->tileOf(*units[i]);
            ASSERT_NE(tile, nullptr) << i;
            EXPECT_TRUE(tile->isVisible()) << i;
            EXPECT_EQ(tile->geometry().topLeft(), topLeftOf(i)) << i;
            EXPECT_EQ(tile->height(), cellH) << i;
            if (previous.count(i)) {
                EXPECT_EQ(tile, previous[i]) << "unit " << i << " kept its tile in range";
            }
            now[i] = tile;
        }
        EXPECT_EQ(grid->scrollArea()->widget()->findChildren<MonitorUnitItem*>().size(), s.tiled.size());
        previous = now;
    }
}

// A whole screen of cells without tiles (a server's patients appearing, a jump down the list): the
// tiles are built a row's worth per pass of the event loop, in grid order, so the UI thread keeps
// sweeping and ringing in between.
TEST_F(MonitorPageTest, AScreenOfNewTilesIsBuiltARowsWorthPerPassInGridOrder)
{
    CentralPulsaBloc bloc(&prefs);
    MonitorPage page(bloc);
    showPage(page);
    bloc.setRow(4);
    bloc.setColumn(6);
    addUnits(bloc, 60);  // 10 rows, 4 on screen
    MonitorGridView* grid = page.grid();
    ASSERT_EQ(tiledCells(*grid), range(0, 23));

    // Jump to rows 5-8: 24 cells without a tile.
    QScrollBar* bar = grid->scrollArea()->verticalScrollBar();
    bar->setValue(5 * grid->cellSize().height());
    EXPECT_EQ(tiledCells(*grid), range(30, 35));
    sched.runPosted();
    EXPECT_EQ(tiledCells(*grid), range(30, 41));
    sched.runPending();
    EXPECT_EQ(tiledCells(*grid), range(30, 53));
}

TEST_F(MonitorPageTest, AReSortBuildsTheTileOfAUnitMovedOnScreenAtOnce)
{
    CentralPulsaBloc bloc(&prefs);
    MonitorPage page(bloc);
    showPage(page);
    bloc.setRow(2);
    bloc.setColumn(2);
    const auto units = addUnits(bloc, 12);
    MonitorGridView* grid = page.grid();
    ASSERT_EQ(tiledCells(*grid), range(0, 3));
    std::vector<MonitorUnitItem*> tiles;
    for (int i = 0; i < 4; ++i)
        tiles.push_back(grid->tileOf(*units[i]));

    // The last unit, far below, raises an alarm and is sorted first.
    units[11]->addAlarms({hrHighAlarm("P12")});
    sched.advance(1s);
    ASSERT_EQ(grid->units().front(), units[11]);
    MonitorUnitItem* moved = grid->tileOf(*units[11]);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->geometry().topLeft(), QPoint(0, 0));
    // The others shift one cell on with the tiles they had; the fourth, now one row below the
    // screen, keeps its tile; nothing else is built.
    EXPECT_EQ(tiledCells(*grid), range(0, 4));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(grid->units()[std::size_t(i) + 1], units[i]);
        EXPECT_EQ(grid->tileOf(*units[i]), tiles[i]) << i;
    }
    sched.runPending();
    auto* corner = qobject_cast<AlarmStatus*>(moved->alarmCorner());
    ASSERT_NE(corner, nullptr);
    auto* logs = qobject_cast<AlarmLogsButton*>(corner->current());
    ASSERT_NE(logs, nullptr);
    EXPECT_EQ(logs->count(), 1);
    EXPECT_TRUE(logs->isActive());
}

TEST_F(MonitorPageTest, ARebuiltTileShowsTheUnitsCurrentState)
{
    CentralPulsaBloc bloc(&prefs);
    MonitorPage page(bloc);
    showPage(page);
    bloc.setRow(2);
    bloc.setColumn(2);
    const auto units = addUnits(bloc, 12);
    MonitorGridView* grid = page.grid();
    QScrollBar* bar = grid->scrollArea()->verticalScrollBar();
    const std::shared_ptr<ClientMonitorUnit>& first = units[0];
    QPointer<MonitorUnitItem> old = grid->tileOf(*first);
    ASSERT_TRUE(old);

    // Scrolled to the end, the first row is far away and its tiles are gone. Meanwhile the unit
    // changes: rates, an alarm (it stays first in the sort), a new name.
    bar->setValue(bar->maximum());
    EXPECT_TRUE(old.isNull());
    EXPECT_EQ(grid->tileOf(*first), nullptr);
    first->updateHr(72);
    first->updateRr(20);
    first->addAlarms({hrHighAlarm("P1"), hrHighAlarm("P1")});
    Patient renamed = *first->patient();
    renamed.patientName = "Choco";
    first->setPatient(renamed);
    sched.advance(1s);
    ASSERT_EQ(grid->units().front(), first);
    ASSERT_EQ(first->hr(), 72);
    ASSERT_EQ(first->rr(), 20);

    bar->setValue(0);
    MonitorUnitItem* tile = grid->tileOf(*first);
    ASSERT_NE(tile, nullptr);
    sched.runPending();
    EXPECT_EQ(tile->heartRatePanel()->rate(), 72);
    EXPECT_EQ(tile->respiratoryRatePanel()->rate(), 20);
    EXPECT_TRUE(tile->heartRateBounce()->state().isRunning());
    EXPECT_FALSE(tile->respiratoryRateBounce()->state().isRunning());
    auto* corner = qobject_cast<AlarmStatus*>(tile->alarmCorner());
    ASSERT_NE(corner, nullptr);
    EXPECT_FALSE(corner->isShowingSnooze());
    auto* logs = qobject_cast<AlarmLogsButton*>(corner->current());
    ASSERT_NE(logs, nullptr);
    EXPECT_EQ(logs->count(), 2);
    EXPECT_TRUE(logs->isActive());
    auto* header = tile->findChild<SimplePatientInfo*>();
    ASSERT_NE(header, nullptr);
    ASSERT_TRUE(header->patient().has_value());
    EXPECT_EQ(header->patient()->patientName, "Choco");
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
        {true, ConnectStatus::notFound, false},     {true, ConnectStatus::ready, false},
        {true, ConnectStatus::disconnected, false}, {true, ConnectStatus::error, false},
        {false, ConnectStatus::connected, false},   {true, ConnectStatus::connected, true},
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
