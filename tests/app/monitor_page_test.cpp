#include "app/monitor_page.h"
#include "app/alarm_status.h"
#include "app/central_pulsa_bloc.h"
#include "app/connect_start_button.h"
#include "app/ecg_record_button.h"
#include "app/monitor_grid_view.h"
#include "app/patient_detail.h"
#include "app/service_info_dialog.h"
#include "app/simple_patient_info.h"
#include "core/in_memory_preferences.h"
#include "manual_scheduler.h"
#include "silent_ringer.h"
#include "ui/alarm_logs_button.h"
#include "ui/monitor_unit_item.h"
#include "ui/problem_bounce_effect.h"
#include "ui/problems_yoyo_effect_state.h"
#include "ui/pulsa_theme.h"
#include "ui/rate_panel.h"
#include "ui/vital_signs_chart_base.h"
#include "ui/vital_signs_table.h"

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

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

    // Makes the page the active window, so the keyboard reaches it.
    static void activate(QWidget& page)
    {
        page.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    }

    // Shows the page at a fixed size (six columns of the smallest tiles fit its width) and lets the
    // store and streams answer.
    void showPage(MonitorPage& page, QSize size = {1280, 800})
    {
        page.resize(size);
        page.show();
        sched.runPending();
    }

    static QPoint centreOf(QWidget* w, QWidget* in) { return w->mapTo(in, w->rect().center()); }

    // Two units, listed by the registry in this order once its sort has run.
    std::pair<std::shared_ptr<ClientMonitorUnit>, std::shared_ptr<ClientMonitorUnit>> addPair(CentralPulsaBloc& bloc,
                                                                                              int firstId,
                                                                                              const std::string& first,
                                                                                              const std::string& second)
    {
        auto a = unit(firstId, first);
        auto b = unit(firstId + 1, second);
        bloc.addMonitorUnits({a, b});
        sched.advance(1s);
        return {a, b};
    }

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

    // A grid of two rows of two, then `count` units as addUnits adds them.
    std::vector<std::shared_ptr<ClientMonitorUnit>> addUnitsOnTwoByTwo(CentralPulsaBloc& bloc, int count)
    {
        bloc.setRow(2);
        bloc.setColumn(2);
        return addUnits(bloc, count);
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
    EXPECT_EQ(grid->cellSize(), QSize(1248 / 3, 768 / 4));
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
    const auto units = addUnitsOnTwoByTwo(bloc, 5);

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

    // Back at the top, the fifth just scrolled past keeps its tile. An alarm on it moves it first
    // after the debounced re-sort; the same tile widgets are kept.
    grid->scrollArea()->verticalScrollBar()->setValue(0);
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
    // The size button at the right edge stays clear of it.
    EXPECT_FALSE(bar->geometry().intersects(grid->fewerColumnsButton()->geometry()));
}

TEST_F(MonitorPageTest, OnlyCellsOnScreenHaveTilesAsTheViewScrollsResizesAndReflows)
{
    CentralPulsaBloc bloc(&prefs);
    MonitorPage page(bloc);
    showPage(page);
    const auto units = addUnitsOnTwoByTwo(bloc, 20);
    MonitorGridView* grid = page.grid();
    QScrollBar* bar = grid->scrollArea()->verticalScrollBar();
    ASSERT_EQ(grid->units(), units);
    ASSERT_EQ(grid->scrollArea()->viewport()->height(), 768);

    // Each step changes one thing. Cells on screen always have a tile; a tile scrolled off screen is
    // kept while its cell is at most one row off screen and dropped beyond; one that a resize or a
    // row or column change moved off screen is dropped; no tile is built off screen.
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
        {"viewport back: 0-1 dropped, 6-7 still kept", 800, 2, 2, 384, 11 * 384, range(2, 7)},
        // Four rows of 192 px: rows 2-5 show; row 1 moved off screen and went.
        {"four rows", 800, 4, 2, 384, 11 * 192, range(4, 11)},
        // Four columns: 6 rows, rows 2-5 show (units 8-19), units 4-7 moved off screen and went.
        {"four columns", 800, 4, 4, 384, 6 * 192, range(8, 19)},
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
    const auto units = addUnitsOnTwoByTwo(bloc, 12);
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
    // The others shift one cell on with the tiles they had; the fourth, pushed below the screen,
    // loses its tile; nothing else is built.
    EXPECT_EQ(tiledCells(*grid), range(0, 3));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(grid->units()[std::size_t(i) + 1], units[i]);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(grid->tileOf(*units[i]), tiles[i]) << i;
    EXPECT_EQ(grid->tileOf(*units[3]), nullptr);
    sched.runPending();
    auto* corner = qobject_cast<AlarmStatus*>(moved->alarmCorner());
    ASSERT_NE(corner, nullptr);
    auto* logs = qobject_cast<AlarmLogsButton*>(corner->current());
    ASSERT_NE(logs, nullptr);
    EXPECT_EQ(logs->count(), 1);
    EXPECT_TRUE(logs->isActive());
}

// A tile just scrolled off screen is kept for a scroll back, but only for a while.
TEST_F(MonitorPageTest, ATileJustScrolledOffScreenIsKeptForAWhileThenDropped)
{
    CentralPulsaBloc bloc(&prefs);
    MonitorPage page(bloc);
    showPage(page);
    const auto units = addUnitsOnTwoByTwo(bloc, 12);
    MonitorGridView* grid = page.grid();
    QScrollBar* bar = grid->scrollArea()->verticalScrollBar();
    ASSERT_EQ(tiledCells(*grid), range(0, 3));
    MonitorUnitItem* first = grid->tileOf(*units[0]);
    const auto keep = MonitorGridView::kOffScreenKeep;

    // Scrolled one row down and back within the time: the first row's tiles were kept.
    bar->setValue(grid->cellSize().height());
    EXPECT_EQ(tiledCells(*grid), range(0, 5));
    sched.advance(keep - 1s);
    bar->setValue(0);
    EXPECT_EQ(grid->tileOf(*units[0]), first);
    // The third row left the screen just now: kept until its own time is up, then dropped alone.
    sched.advance(keep - 1s);
    EXPECT_EQ(tiledCells(*grid), range(0, 5));
    sched.advance(1s);
    EXPECT_EQ(tiledCells(*grid), range(0, 3));
    EXPECT_EQ(grid->tileOf(*units[0]), first) << "tiles on screen stay";
}

// Patients leaving shorten the content under a view at its end: the scroll bar is pulled back,
// which moves tiles off screen without anyone scrolling. Those go at once.
TEST_F(MonitorPageTest, TilesAClampedScrollBarMovesOffScreenAreDroppedAtOnce)
{
    CentralPulsaBloc bloc(&prefs);
    MonitorPage page(bloc);
    showPage(page);
    const auto units = addUnitsOnTwoByTwo(bloc, 12);
    MonitorGridView* grid = page.grid();
    QScrollBar* bar = grid->scrollArea()->verticalScrollBar();
    bar->setValue(4 * grid->cellSize().height());
    sched.advance(MonitorGridView::kOffScreenKeep);
    ASSERT_EQ(tiledCells(*grid), range(8, 11));

    // The first four leave (the registry publishes the shorter list): Pet9-Pet12 are now cells 4-7
    // and the bar can only reach rows 3-4.
    bloc.monitorUnitsStream().add(CentralPulsaBloc::MonitorUnitList(units.begin() + 4, units.end()));
    sched.runPending();
    ASSERT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(tiledCells(*grid), range(6, 7));
}

TEST_F(MonitorPageTest, ARebuiltTileShowsTheUnitsCurrentState)
{
    CentralPulsaBloc bloc(&prefs);
    MonitorPage page(bloc);
    showPage(page);
    const auto units = addUnitsOnTwoByTwo(bloc, 12);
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
    const auto [a, b] = addPair(bloc, 11, "Coco", "Bori");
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
    const QColor red = QColor::fromRgba(PulsaTheme::kRedAccent);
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

// Alarms re-sort the grid at any moment. A tile must not move away from under a pressed pointer,
// nor from under its own open menu: the new order waits until the press or the menu ends.
TEST_F(MonitorPageTest, APressOrAnOpenTileMenuHoldsANewOrderUntilItEnds)
{
    CentralPulsaBloc bloc(&prefs);
    MonitorPage page(bloc);
    showPage(page);
    const auto [mango, yuki] = addPair(bloc, 31, "Mango", "Yuki");
    MonitorGridView* grid = page.grid();
    MonitorUnitItem* mangoTile = grid->tileOf(*mango);
    ASSERT_NE(mangoTile, nullptr);
    const QPoint pointer = centreOf(mangoTile, &page);
    const QRect mangoCell = mangoTile->geometry();

    // The pointer goes down on Mango; Yuki's alarm sorts Yuki first meanwhile. As on screen, the
    // press goes to the view under the pointer and the release to that same view, wherever it is
    // by then.
    QWidget* pressed = page.childAt(pointer);
    ASSERT_TRUE(pressed && mangoTile->isAncestorOf(pressed));
    QTest::mousePress(pressed, Qt::LeftButton, {}, pressed->mapFrom(&page, pointer));
    yuki->addAlarms({hrHighAlarm("P32")});
    sched.advance(1s);
    EXPECT_TRUE(grid->isHoldingOrder());
    EXPECT_EQ(grid->units().front(), mango);
    EXPECT_EQ(mangoTile->geometry(), mangoCell);
    QTest::mouseRelease(pressed, Qt::LeftButton, {}, pressed->mapFrom(&page, pointer));
    EXPECT_EQ(bloc.selectedMonitorUnit(), mango) << "the tile pressed is the one selected";
    sched.runPending();
    EXPECT_EQ(grid->units().front(), yuki) << "the held order applies once the press ended";
    bloc.select(nullptr);

    // Yuki's alarm-log menu is open when Mango's two alarms sort Mango first again.
    MonitorUnitItem* yukiTile = grid->tileOf(*yuki);
    auto* corner = qobject_cast<AlarmStatus*>(yukiTile->alarmCorner());
    ASSERT_NE(corner, nullptr);
    QWidget* bell = corner->current();
    const QRect yukiCell = yukiTile->geometry();
    QTest::mouseClick(bell, Qt::LeftButton, {}, bell->rect().center());
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    mango->addAlarms({hrHighAlarm("P31"), hrHighAlarm("P31")});
    sched.advance(1s);
    EXPECT_EQ(grid->units().front(), yuki);
    EXPECT_EQ(yukiTile->geometry(), yukiCell);
    menu->close();
    sched.runPending();
    EXPECT_FALSE(grid->isHoldingOrder());
    EXPECT_EQ(grid->units().front(), mango);

    // A menu left open holds a new order for 10 s at most.
    QWidget* mangoBell = qobject_cast<AlarmStatus*>(grid->tileOf(*mango)->alarmCorner())->current();
    QTest::mouseClick(mangoBell, Qt::LeftButton, {}, mangoBell->rect().center());
    ASSERT_NE(QApplication::activePopupWidget(), nullptr);
    yuki->addAlarms({hrHighAlarm("P32"), hrHighAlarm("P32")});
    sched.advance(1s);
    EXPECT_EQ(grid->units().front(), mango);
    sched.advance(MonitorGridView::kLongestHold - 1ms);
    EXPECT_EQ(grid->units().front(), mango);
    sched.advance(1ms);
    EXPECT_EQ(grid->units().front(), yuki);
    QApplication::activePopupWidget()->close();
    sched.runPending();
}

// A sort moves tiles under a still pointer; the shading follows the tile under it, not the one
// that moved away.
TEST_F(MonitorPageTest, TheHoverShadeFollowsTheTileUnderAStillPointer)
{
    CentralPulsaBloc bloc(&prefs);
    MonitorPage page(bloc);
    showPage(page);
    const auto [mango, yuki] = addPair(bloc, 35, "Mango", "Yuki");
    MonitorUnitItem* mangoTile = page.grid()->tileOf(*mango);
    MonitorUnitItem* yukiTile = page.grid()->tileOf(*yuki);
    QTest::mouseMove(&page, centreOf(mangoTile, &page));
    sched.runPending();
    ASSERT_TRUE(mangoTile->isHovered());

    yuki->addAlarms({hrHighAlarm("P36")});
    sched.advance(1s);
    ASSERT_EQ(page.grid()->units().front(), yuki);
    EXPECT_TRUE(yukiTile->isHovered());
    EXPECT_FALSE(mangoTile->isHovered());
    QTest::mouseMove(&page, QPoint(4, 4));  // into the page's margin
    sched.runPending();
    EXPECT_FALSE(yukiTile->isHovered());
}

// Every action of the main screen from the keyboard: Tab goes through the tiles in grid order with
// their controls, then the connect cell and the size buttons; Enter and Space act; Escape and the
// panel's close button close the panel, and the keyboard goes back to the tile.
TEST_F(MonitorPageTest, TheKeyboardReachesAndWorksEveryControlInGridOrder)
{
    CentralPulsaBloc bloc(&prefs);
    MonitorPage page(bloc);
    showPage(page);
    activate(page);
    auto a = unit(41, "Coco");
    auto b = unit(42, "Bori");
    auto c = unit(43, "Nabi");
    b->addAlarms({hrHighAlarm("P42")});  // b's bell shows; b is sorted first
    c->canRecordEcgStream().add(true);   // c may record
    c->onEcgConnectStatusChanged(ConnectStatus::connected);
    bloc.addMonitorUnits({a, b, c});
    sched.advance(1s);
    sched.runPending();
    MonitorGridView* grid = page.grid();
    // The connected unit before the others.
    ASSERT_EQ(grid->units(), (std::vector<std::shared_ptr<ClientMonitorUnit>>{b, c, a}));
    MonitorUnitItem* tileA = grid->tileOf(*a);
    MonitorUnitItem* tileB = grid->tileOf(*b);
    MonitorUnitItem* tileC = grid->tileOf(*c);
    QWidget* bellB = qobject_cast<AlarmStatus*>(tileB->alarmCorner())->current();
    QWidget* recC = tileC->findChild<EcgRecordButton*>();
    ASSERT_TRUE(recC && recC->isEnabled());
    // Row 4 is the most: "more rows" is disabled and skipped.
    const std::vector<QWidget*> expected = {tileB,
                                            bellB,
                                            tileC,
                                            recC,
                                            tileA,
                                            grid->connectCell()->button(),
                                            grid->moreColumnsButton(),
                                            grid->fewerColumnsButton(),
                                            grid->fewerRowsButton(),
                                            grid->alarmHistoryButton(),
                                            tileB};
    // Round the grid from the first tile and back to it.
    tileB->setFocus(Qt::TabFocusReason);
    std::vector<QWidget*> reached;
    for (std::size_t i = 1; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        sched.runPending();
        reached.push_back(QApplication::focusWidget());
    }
    EXPECT_EQ(reached, std::vector<QWidget*>(expected.begin() + 1, expected.end()));
    for (QToolButton* sizeButton : {grid->moreColumnsButton(), grid->fewerColumnsButton(), grid->moreRowsButton(),
                                    grid->fewerRowsButton(), grid->alarmHistoryButton()})
        EXPECT_FALSE(sizeButton->toolTip().isEmpty()) << sizeButton->objectName().toStdString();
    EXPECT_TRUE(tileB->isFocusRingShown());

    // Enter on the bell opens its menu; Escape closes it.
    bellB->setFocus(Qt::TabFocusReason);
    QTest::keyClick(bellB, Qt::Key_Return);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    menu->close();
    sched.runPending();

    // Enter on a size button steps it.
    grid->fewerColumnsButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(grid->fewerColumnsButton(), Qt::Key_Enter);
    EXPECT_EQ(bloc.column(), 2);

    // Enter on a tile opens the panel; Escape closes it, with the keyboard still on the tile.
    tileA->setFocus(Qt::TabFocusReason);
    QTest::keyClick(tileA, Qt::Key_Return);
    EXPECT_EQ(bloc.selectedMonitorUnit(), a);
    QTest::keyClick(tileA, Qt::Key_Escape);
    EXPECT_EQ(bloc.selectedMonitorUnit(), nullptr);
    // Space opens it again; the panel's close button, reached and pressed by keyboard, closes it and
    // gives the keyboard back to the tile.
    QTest::keyClick(tileA, Qt::Key_Space);
    ASSERT_EQ(bloc.selectedMonitorUnit(), a);
    page.panelAnimation()->setCurrentTime(page.panelAnimation()->duration());
    QToolButton* close = page.detailPanel()->closeButton();
    EXPECT_FALSE(close->toolTip().isEmpty());
    // After the grid's last control the panel's come (the ECG-records button is disabled here, the
    // save button too without records); the table does not keep Tab for its cells.
    VitalSignsChartBase* history = page.detailPanel()->charts();
    const std::vector<QWidget*> panelStops = {page.detailPanel()->reviewButton(), close,
                                              history->tabs()->tabBar(),          history->table(),
                                              history->refreshButton(),           static_cast<QWidget*>(tileB)};
    grid->alarmHistoryButton()->setFocus(Qt::TabFocusReason);
    std::vector<QWidget*> panelReached;
    for (std::size_t i = 0; i < panelStops.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        panelReached.push_back(QApplication::focusWidget());
    }
    EXPECT_EQ(panelReached, panelStops);
    close->setFocus(Qt::TabFocusReason);
    QTest::keyClick(close, Qt::Key_Return);
    EXPECT_EQ(bloc.selectedMonitorUnit(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), tileA);

    // Enter on the connect cell asks for a server.
    QPushButton* connect = grid->connectCell()->button();
    connect->setFocus(Qt::TabFocusReason);
    QTest::keyClick(connect, Qt::Key_Return);
    auto* dialog = page.window()->findChild<ServiceInfoDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    dialog->reject();
    sched.runPending();
}

// Tiles are built only for cells on screen; Tab builds the next one and brings it into view.
TEST_F(MonitorPageTest, TabReachesTilesBelowTheScreenAndScrollsThemIntoView)
{
    CentralPulsaBloc bloc(&prefs);
    MonitorPage page(bloc);
    showPage(page);
    activate(page);
    const auto units = addUnitsOnTwoByTwo(bloc, 12);
    sched.runPending();
    MonitorGridView* grid = page.grid();
    ASSERT_EQ(tiledCells(*grid), range(0, 3));

    grid->tileOf(*units[3])->setFocus(Qt::TabFocusReason);
    QTest::keyClick(grid->tileOf(*units[3]), Qt::Key_Tab);
    MonitorUnitItem* fifth = grid->tileOf(*units[4]);
    ASSERT_NE(fifth, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), fifth);
    EXPECT_TRUE(grid->visibleContentRect().contains(fifth->geometry())) << "scrolled into view";

    // Backwards from there goes back up, scrolling again.
    QScrollBar* bar = grid->scrollArea()->verticalScrollBar();
    bar->setValue(bar->maximum());
    sched.runPending();
    ASSERT_EQ(grid->tileOf(*units[0]), nullptr);
    grid->tileOf(*units[10])->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 10; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    ASSERT_NE(grid->tileOf(*units[0]), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), grid->tileOf(*units[0]));
    EXPECT_EQ(bar->value(), 0);
}

// Tiles never get narrower or lower than the smallest readable size: a small screen, or the open
// panel, shows fewer columns (and rows) than asked for, and the buttons step from what is shown.
TEST_F(MonitorPageTest, SmallScreensShowFewerLargerTilesAndNamesStayReadable)
{
    CentralPulsaBloc bloc(&prefs);
    MonitorPage page(bloc);
    bloc.setColumn(6);
    bloc.setRow(4);
    const struct {
        const char* what;
        QSize page;
        bool panelOpen;
        int columns;
        int rows;
    } cases[] = {
        {"1920 x 1080", {1920, 1080}, false, 6, 4},          {"1280 x 800", {1280, 800}, false, 6, 4},
        {"1280 x 800, panel open", {1280, 800}, true, 3, 4}, {"1024 x 600", {1024, 600}, false, 4, 3},
        {"1024 x 600, panel open", {1024, 600}, true, 2, 3},
    };
    auto mango = unit(51, "Mango");
    bloc.addMonitorUnits({mango});
    sched.advance(1s);
    MonitorGridView* grid = page.grid();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        showPage(page, c.page);
        if (c.panelOpen != (bloc.selectedMonitorUnit() != nullptr))
            bloc.select(mango);
        page.panelAnimation()->setCurrentTime(page.panelAnimation()->duration());
        sched.runPending();
        EXPECT_EQ(grid->shownColumns(), c.columns);
        EXPECT_EQ(grid->shownRows(), c.rows);
        EXPECT_GE(grid->cellSize().width(), MonitorGridView::kMinTileWidth);
        EXPECT_GE(grid->cellSize().height(), MonitorGridView::kMinTileHeight);
        EXPECT_FALSE(grid->moreColumnsButton()->isEnabled()) << "as many columns as fit, or 6";
        MonitorUnitItem* tile = grid->tileOf(*mango);
        ASSERT_NE(tile, nullptr);
        auto* header = tile->findChild<SimplePatientInfo*>();
        ASSERT_NE(header, nullptr);
        EXPECT_FALSE(header->isNameFaded()) << "the whole name shows";
        EXPECT_EQ(bloc.column(), 6) << "the preference stays";
    }
    // At 1280 x 800 with the panel open three columns show: "fewer columns" steps from there.
    showPage(page, {1280, 800});
    ASSERT_EQ(grid->shownColumns(), 3);
    grid->fewerColumnsButton()->click();
    EXPECT_EQ(bloc.column(), 2);
}

// The logo on the page shows wherever no tile lies, empty cells of the grid included.
TEST_F(MonitorPageTest, TheLogoShowsThroughEmptyGridCells)
{
    CentralPulsaBloc bloc(&prefs);
    MonitorPage page(bloc);
    showPage(page, {700, 1000});
    bloc.setRow(2);
    bloc.setColumn(3);
    addUnits(bloc, 1);  // one row: a tile, the connect cell and an empty cell over the logo
    sched.runPending();
    const QRect logo = page.logoRect().toAlignedRect();
    const QRect emptyCell = page.grid()->cellRect(2).translated(page.grid()->scrollArea()->geometry().topLeft());
    // Clear of the size buttons on the grid's edges.
    const int button = MonitorGridView::kSizeButton;
    const QRect probe = logo.intersected(emptyCell.adjusted(0, button, -button, -button));
    ASSERT_FALSE(probe.isEmpty());

    const QImage shown = page.grab(probe).toImage();
    page.grid()->hide();
    const QImage bare = page.grab(probe).toImage();
    page.grid()->show();
    bool logoThere = false;
    for (int y = 0; y < bare.height() && !logoThere; ++y)
        for (int x = 0; x < bare.width() && !logoThere; ++x)
            logoThere = bare.pixel(x, y) != PulsaTheme::kBackground;
    ASSERT_TRUE(logoThere) << "the logo has something to show there";
    EXPECT_EQ(shown, bare);
}
