#include "client_test_support.h"

#include "client/event_bus.h"
#include "client/monitor_unit_connector.h"
#include "client/pulsa_channel.h"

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
    auto first = ClientMonitorUnit::from(patientWith(id));
    auto changed = patientWith(id);
    changed.patientName = "Renamed";
    auto second = ClientMonitorUnit::from(changed);
    EXPECT_EQ(first, second);
    EXPECT_EQ(second->patient()->patientName, "Renamed");
    EXPECT_TRUE(second->isMonitored());
    EXPECT_EQ(ClientMonitorUnit::fromPatientId(id), first);
    EXPECT_EQ(ClientMonitorUnit::fromPatientId(uniquePatientId("never")), nullptr);
    EXPECT_EQ(first->unitId(), ClientMonitorUnit::unitIdOf(id));
}

TEST_F(ClientMonitorUnitTest, UnitIdIsFnv1aOfThePatientIdText)
{
    EXPECT_EQ(ClientMonitorUnit::unitIdOf(""), static_cast<int>(2166136261u));
    EXPECT_EQ(ClientMonitorUnit::unitIdOf("a"), static_cast<int>(0xe40c292cu));
    EXPECT_NE(ClientMonitorUnit::unitIdOf("P001"), ClientMonitorUnit::unitIdOf("P002"));
}

TEST_F(ClientMonitorUnitTest, AlarmChangesAreAnnouncedOnTheEventBus)
{
    CountingListener listener;
    EventBus::instance().addListener(&listener);
    const auto id = uniquePatientId();
    auto unit = ClientMonitorUnit::from(patientWith(id));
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
    auto unit = ClientMonitorUnit::from(patientWith(id));
    unit->addAlarms({alarmOf(id, AlarmType::hrHigh), alarmOf(id, AlarmType::rrLow)});
    listener.events = 0;
    unit->dispose();
    EXPECT_EQ(listener.events, 1) << "the disposal clears the alarms through the overriding version";
    EXPECT_EQ(ClientMonitorUnit::fromPatientId(id), nullptr);
    ASSERT_EQ(ClientMonitorUnit::alarmStorage().at(id).size(), 2u);
    EXPECT_TRUE(unit->isEcgRecordingStream().isClosed());
    EXPECT_TRUE(unit->canRecordEcgStream().isClosed());
    EXPECT_FALSE(unit->isMonitored());
    EventBus::instance().removeListener(&listener);
}

TEST_F(ClientMonitorUnitTest, ReadmissionRestoresTheStoredLogOnlyWhenAlarmsAreOn)
{
    const auto id = uniquePatientId();
    auto unit = ClientMonitorUnit::from(patientWith(id));
    unit->addAlarms({alarmOf(id, AlarmType::hrHigh), alarmOf(id, AlarmType::rrLow)});
    unit->dispose();

    const int playsBefore = registeredRinger().plays;
    auto again = ClientMonitorUnit::from(patientWith(id));
    EXPECT_NE(again, unit);
    EXPECT_EQ(again->alarmLogs().size(), 2u);
    EXPECT_EQ(registeredRinger().plays, playsBefore + 1) << "the restored alarms ring";
    // Starting the monitor then clears the vitals, and with them the active conditions.
    EXPECT_TRUE(again->problems().empty());
    again->dispose();

    const int playsBeforeSilent = registeredRinger().plays;
    auto silent = ClientMonitorUnit::from(patientWith(id, false));
    EXPECT_TRUE(silent->alarmLogs().empty());
    EXPECT_EQ(registeredRinger().plays, playsBeforeSilent);
    EXPECT_EQ(ClientMonitorUnit::alarmStorage().at(id).size(), 2u) << "the stored copy stays";
}

TEST_F(ClientMonitorUnitTest, WorksWithoutARegisteredConfiguration)
{
    registerClientServices(false);
    const auto id = uniquePatientId();
    std::shared_ptr<ClientMonitorUnit> unit;
    EXPECT_NO_THROW(unit = ClientMonitorUnit::from(patientWith(id)));
    EXPECT_TRUE(unit->isMonitored());
}

TEST_F(ClientMonitorUnitTest, RecordingStateIsFalseUntilTheServerSaysSo)
{
    auto unit = ClientMonitorUnit::from(patientWith(uniquePatientId()));
    EXPECT_FALSE(unit->canRecordEcg());
    EXPECT_FALSE(unit->isEcgRecording());
}

TEST_F(ClientMonitorUnitTest, DisconnectOfANeverOpenedConnectorOnlyReportsTheStatus)
{
    auto unit = ClientMonitorUnit::from(patientWith(uniquePatientId()));
    // Nothing listens on port 1; no call is made unless a stream is opened.
    auto channel = std::make_shared<PulsaChannel>("127.0.0.1", 1);
    MonitorUnitConnector connector(unit, channel);
    connector.disconnect(false);
    EXPECT_EQ(unit->ecgConnectStatus(), ConnectStatus::notFound);
    EXPECT_FALSE(connector.isEcgParameterOpen());
    EXPECT_EQ(liveGrpcCalls(), 0);
}
