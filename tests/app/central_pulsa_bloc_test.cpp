#include "app/central_pulsa_bloc.h"
#include "core/in_memory_preferences.h"
#include "manual_scheduler.h"
#include "reports/background_task.h"
#include "silent_ringer.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pulsa;

using pulsa::testing::SilentRinger;

TEST(CentralPulsaBloc, GridSizeDefaultsAndSurvivesARestart)
{
    ScopedManualScheduler sched;
    InMemoryPreferences prefs;
    {
        CentralPulsaBloc bloc(&prefs);
        QSignalSpy changed(&bloc, &CentralPulsaBloc::changed);
        EXPECT_EQ(bloc.row(), 4);
        EXPECT_EQ(bloc.column(), 3);
        sched.runPending();
        EXPECT_EQ(changed.count(), 1);  // the store answered
        EXPECT_EQ(bloc.row(), 4);
        EXPECT_EQ(bloc.column(), 3);
        bloc.setColumn(5);
        bloc.setRow(2);
        EXPECT_EQ(changed.count(), 3);
        sched.runPending();
    }
    EXPECT_EQ(prefs.getInt("column"), 5);
    EXPECT_EQ(prefs.getInt("row"), 2);
    CentralPulsaBloc restarted(&prefs);
    sched.runPending();
    EXPECT_EQ(restarted.column(), 5);
    EXPECT_EQ(restarted.row(), 2);
}

TEST(CentralPulsaBloc, SavesWaitForTheStoreAndWriteTheLatestValue)
{
    ScopedManualScheduler sched;
    InMemoryPreferences prefs;
    prefs.setHoldOpen(true);
    CentralPulsaBloc bloc(&prefs);
    bloc.setColumn(4);
    bloc.setColumn(6);
    sched.runPending();
    EXPECT_FALSE(prefs.getInt("column").has_value());
    prefs.completePendingOpens();
    sched.runPending();
    // The size set while the store was opening is neither replaced by the load nor lost: the
    // pending saves write the field's latest value.
    EXPECT_EQ(bloc.column(), 6);
    EXPECT_EQ(bloc.row(), 4);
    EXPECT_EQ(prefs.getInt("column"), 6);
    EXPECT_EQ(prefs.openCount(), 1);
}

TEST(CentralPulsaBloc, UnopenableStoreKeepsDefaultsAndSavesNothing)
{
    ScopedManualScheduler sched;
    InMemoryPreferences prefs({{"row", 2}});
    prefs.setFailOpen(true);
    CentralPulsaBloc bloc(&prefs);
    sched.runPending();
    EXPECT_EQ(bloc.row(), 4);
    bloc.setRow(3);
    sched.runPending();
    EXPECT_EQ(bloc.row(), 3);
    EXPECT_EQ(prefs.getInt("row"), 2);
}

TEST(CentralPulsaBloc, SelectToggles)
{
    ScopedManualScheduler sched;
    SilentRinger ringer;
    InMemoryPreferences prefs;
    CentralPulsaBloc bloc(&prefs);
    auto a = std::make_shared<ClientMonitorUnit>(1, MonitorUnitServices{&ringer, &prefs});
    auto b = std::make_shared<ClientMonitorUnit>(2, MonitorUnitServices{&ringer, &prefs});
    QSignalSpy changed(&bloc, &CentralPulsaBloc::changed);
    bloc.select(a);
    EXPECT_EQ(bloc.selectedMonitorUnit(), a);
    bloc.select(a);
    EXPECT_EQ(bloc.selectedMonitorUnit(), nullptr);
    bloc.select(a);
    bloc.select(b);
    EXPECT_EQ(bloc.selectedMonitorUnit(), b);
    bloc.select(nullptr);
    EXPECT_EQ(bloc.selectedMonitorUnit(), nullptr);
    bloc.select(nullptr);
    EXPECT_EQ(bloc.selectedMonitorUnit(), nullptr);
    EXPECT_EQ(changed.count(), 6);
}

TEST(CentralPulsaBloc, AlarmEventsResortOnceAfterABurstAndDisposeLeavesTheBus)
{
    ScopedManualScheduler sched;
    InMemoryPreferences prefs;
    SilentRinger ringer;
    CentralPulsaBloc bloc(&prefs);
    EXPECT_TRUE(EventBus::instance().hasListener(&bloc));
    EXPECT_TRUE(bloc.allowConnectEcg(ClientMonitorUnit(3, {&ringer, &prefs})));
    int published = 0;
    auto sub = bloc.monitorUnitsStream().listen([&](const auto&) { ++published; });
    EventBus::instance().emitAlarmEvent();
    sched.advance(std::chrono::milliseconds(500));
    EventBus::instance().emitAlarmEvent();
    sched.advance(std::chrono::milliseconds(999));
    EXPECT_EQ(published, 0);
    sched.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(published, 1);
    bloc.dispose();
    EXPECT_FALSE(EventBus::instance().hasListener(&bloc));
    EventBus::instance().emitAlarmEvent();
    sched.advance(std::chrono::seconds(2));
    EXPECT_EQ(published, 1);
}

TEST(CentralPulsaBloc, VitalSignsOfAnUnknownPatientFail)
{
    ScopedManualScheduler sched;
    InMemoryPreferences prefs;
    CentralPulsaBloc bloc(&prefs);
    auto f = bloc.getAllOrderByKeyDesc({"ward:50051", "nobody"});
    sched.runPending();
    ASSERT_TRUE(f.hasError());
    EXPECT_EQ(f.error().kind, Error::Kind::NotFound);
}

TEST(CentralPulsaBloc, SavePdfWritesIntoTheFolder)
{
    ScopedManualScheduler sched;
    InMemoryPreferences prefs;
    CentralPulsaBloc bloc(&prefs);
    QTemporaryDir dir;
    auto saved =
        bloc.savePdf(PdfDocument{QByteArrayLiteral("%PDF-1.4"), 1}, QStringLiteral("../Coco/../x.pdf"), dir.path());
    reportThreadPool().waitForDone();  // written on the report thread
    sched.runPending();
    ASSERT_TRUE(saved.hasValue()) << saved.error().message;
    EXPECT_EQ(QFileInfo(saved.value()).absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
    QFile file(saved.value());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArrayLiteral("%PDF-1.4"));
}
