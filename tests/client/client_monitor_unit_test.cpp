#include "client_test_support.h"

#include "client/event_bus.h"

#include "core/in_memory_preferences.h"

#include "manual_scheduler.h"

using namespace pulsa;
using namespace pulsa::testing;

namespace {

struct CountingListener : EventBusListener {
    int events = 0;
    void onAlarmEvent() override { ++events; }
};

class ClientMonitorUnitTest : public ::testing::Test {
protected:
    void SetUp() override { registerClientServices(); }
    void TearDown() override
    {
        disposeCachedUnits();
        sched.runPending();
        ServiceRegistry::instance().reset();
    }
    ScopedManualScheduler sched;
};

}  // namespace

TEST_F(ClientMonitorUnitTest, FromReusesTheCachedUnitAndOnlyUpdatesItsPatient)
{
    const auto id = uniquePatientId();
    auto first = ClientMonitorUnit::from(kTestServer, patientWith(id));
    auto changed = patientWith(id);
    changed.patientName = "Renamed";
    auto second = ClientMonitorUnit::from(kTestServer, changed);
    EXPECT_EQ(first, second);
    EXPECT_EQ(second->patient()->patientName, "Renamed");
    EXPECT_TRUE(second->isMonitored());
    EXPECT_EQ(ClientMonitorUnit::fromPatientId({kTestServer, id}), first);
    EXPECT_EQ(ClientMonitorUnit::fromPatientId({kTestServer, uniquePatientId("never")}), nullptr);
    EXPECT_EQ(first->unitId(), ClientMonitorUnit::unitIdOf({kTestServer, id}));
    EXPECT_EQ(first->serverName(), kTestServer);
}

TEST_F(ClientMonitorUnitTest, TheSamePatientIdentifierOnTwoServersIsTwoPatients)
{
    const auto id = uniquePatientId();
    auto onA = ClientMonitorUnit::from("a:50051", patientWith(id));
    auto onB = ClientMonitorUnit::from("a:50052", patientWith(id));
    ASSERT_NE(onA, onB);
    EXPECT_EQ(ClientMonitorUnit::fromPatientId({"a:50051", id}), onA);
    EXPECT_EQ(ClientMonitorUnit::fromPatientId({"a:50052", id}), onB);
    EXPECT_NE(onA->unitId(), onB->unitId()) << "the ringer tells units apart by their identifier";

    // Each server's alarm log is kept for that server's patient only.
    onA->addAlarms({alarmOf(id, AlarmType::hrHigh)});
    onA->dispose();
    EXPECT_EQ(ClientMonitorUnit::fromPatientId({"a:50052", id}), onB) << "disposing one leaves the other";
    EXPECT_TRUE(onB->alarmLogs().empty());
    EXPECT_EQ(ClientMonitorUnit::alarmStorage().count({"a:50052", id}), 0u);
    EXPECT_EQ(ClientMonitorUnit::from("a:50051", patientWith(id))->alarmLogs().size(), 1u);
}

TEST_F(ClientMonitorUnitTest, UnitIdIsFnv1aOfServerKeyAndPatientId)
{
    EXPECT_EQ(ClientMonitorUnit::unitIdOf({"", ""}), static_cast<int>(0x050c5d1fu)) << "FNV-1a of one zero byte";
    EXPECT_NE(ClientMonitorUnit::unitIdOf({"h:1", "P001"}), ClientMonitorUnit::unitIdOf({"h:1", "P002"}));
    EXPECT_NE(ClientMonitorUnit::unitIdOf({"h:1", "P001"}), ClientMonitorUnit::unitIdOf({"h:2", "P001"}));
    EXPECT_NE(ClientMonitorUnit::unitIdOf({"h:1", "2P"}), ClientMonitorUnit::unitIdOf({"h:12", "P"}));
}

TEST_F(ClientMonitorUnitTest, AlarmChangesAreAnnouncedOnTheEventBus)
{
    CountingListener listener;
    EventBus::instance().addListener(&listener);
    const auto id = uniquePatientId();
    auto unit = ClientMonitorUnit::from(kTestServer, patientWith(id));
    unit->addAlarms({alarmOf(id, AlarmType::hrHigh)});
    EXPECT_EQ(listener.events, 1);
    EXPECT_EQ(unit->alarmLogs().size(), 1u);
    unit->clearAlarms();
    EXPECT_EQ(listener.events, 2);
    EXPECT_TRUE(unit->alarmLogs().empty());
    EventBus::instance().removeListener(&listener);
}

TEST_F(ClientMonitorUnitTest, DisposeStoresTheLogAndLeavesTheCache)
{
    CountingListener listener;
    EventBus::instance().addListener(&listener);
    const auto id = uniquePatientId();
    auto unit = ClientMonitorUnit::from(kTestServer, patientWith(id));
    unit->addAlarms({alarmOf(id, AlarmType::hrHigh), alarmOf(id, AlarmType::rrLow)});
    listener.events = 0;
    unit->dispose();
    EXPECT_EQ(listener.events, 1) << "the disposal clears the alarms through the overriding version";
    EXPECT_EQ(ClientMonitorUnit::fromPatientId({kTestServer, id}), nullptr);
    ASSERT_EQ(ClientMonitorUnit::alarmStorage().at({kTestServer, id}).size(), 2u);
    EXPECT_TRUE(unit->isEcgRecordingStream().isClosed());
    EXPECT_TRUE(unit->canRecordEcgStream().isClosed());
    EXPECT_FALSE(unit->isMonitored());
    EventBus::instance().removeListener(&listener);
}

TEST_F(ClientMonitorUnitTest, ReadmissionRestoresTheStoredLogOnlyWhenAlarmsAreOn)
{
    const auto id = uniquePatientId();
    auto unit = ClientMonitorUnit::from(kTestServer, patientWith(id));
    unit->addAlarms({alarmOf(id, AlarmType::hrHigh), alarmOf(id, AlarmType::rrLow)});
    unit->dispose();

    const int playsBefore = registeredRinger().plays;
    auto again = ClientMonitorUnit::from(kTestServer, patientWith(id));
    EXPECT_NE(again, unit);
    EXPECT_EQ(again->alarmLogs().size(), 2u);
    EXPECT_EQ(registeredRinger().plays, playsBefore + 1) << "the restored alarms ring";
    // Starting the monitor then clears the vitals, and with them the active conditions.
    EXPECT_TRUE(again->problems().empty());
    again->dispose();

    const int playsBeforeSilent = registeredRinger().plays;
    auto silent = ClientMonitorUnit::from(kTestServer, patientWith(id, false));
    EXPECT_TRUE(silent->alarmLogs().empty());
    EXPECT_EQ(registeredRinger().plays, playsBeforeSilent);
    EXPECT_EQ(ClientMonitorUnit::alarmStorage().at({kTestServer, id}).size(), 2u) << "the stored copy stays";
}

TEST_F(ClientMonitorUnitTest, AlarmsAreGeneratedOnlyWhenTheConfigurationSaysSo)
{
    struct Case {
        bool registered;
        bool canGenerateAlarm;
        std::size_t alarms;
    };
    // Without a configuration the unit behaves as if canGenerateAlarm were false: a condition then
    // only marks the unit, and only while its log holds alarms (here it holds none).
    for (const Case c : {Case{true, true, 1}, Case{true, false, 0}, Case{false, false, 0}}) {
        registerClientServices(c.registered, c.canGenerateAlarm);
        const auto id = uniquePatientId();
        auto unit = ClientMonitorUnit::from(kTestServer, patientWith(id));
        EXPECT_TRUE(unit->isMonitored());
        for (int i = 0; i < MonitorUnit::kAlarmBatchSize; ++i)
            unit->onGetEcgSampleData(EcgSampleData{200, 20, {}});
        sched.runPending();
        EXPECT_EQ(unit->alarmLogs().size(), c.alarms) << c.registered << c.canGenerateAlarm;
        EXPECT_EQ(unit->problems().size(), c.alarms) << c.registered << c.canGenerateAlarm;
        unit->dispose();
    }
}

TEST_F(ClientMonitorUnitTest, UnitsShareTheRegisteredRingerAndPreferences)
{
    auto prefs = std::make_shared<InMemoryPreferences>(std::map<std::string, int>{{"snoozeMinutes", 2}});
    ServiceRegistry::instance().registerSingleton<Preferences>([prefs] { return prefs; });
    const auto a = uniquePatientId();
    const auto b = uniquePatientId();
    auto unitA = ClientMonitorUnit::from(kTestServer, patientWith(a));
    auto unitB = ClientMonitorUnit::from(kTestServer, patientWith(b));
    unitA->addAlarms({alarmOf(a, AlarmType::hrHigh)});
    unitB->addAlarms({alarmOf(b, AlarmType::rrLow)});
    EXPECT_EQ(registeredRinger().ringingUnits(), (std::vector<int>{unitA->unitId(), unitB->unitId()}));

    unitA->startSnooze();
    sched.runPending();
    EXPECT_EQ(prefs->openCount(), 1);
    ASSERT_TRUE(unitA->isOnSnooze());
    sched.advance(std::chrono::minutes(2));
    EXPECT_FALSE(unitA->isOnSnooze()) << "the registered store's snooze length";
}

TEST_F(ClientMonitorUnitTest, RecordingStateIsFalseUntilTheServerSaysSo)
{
    auto unit = ClientMonitorUnit::from(kTestServer, patientWith(uniquePatientId()));
    EXPECT_FALSE(unit->canRecordEcg());
    EXPECT_FALSE(unit->isEcgRecording());
}
