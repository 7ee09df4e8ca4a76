#include "client_test_support.h"

#include "client/pulsa_client_bloc.h"

#include "manual_scheduler.h"

using namespace pulsa;
using namespace pulsa::testing;
using namespace std::chrono_literals;

namespace {

class RegistrySortTest : public ::testing::Test {
protected:
    void SetUp() override { registerClientServices(); }
    void TearDown() override
    {
        disposeCachedUnits();
        sched.runPending();
        ServiceRegistry::instance().reset();
    }

    // A unit with the given active problems, `logs` logged alarms cycling through them (at least one
    // per problem), and a connection status.
    std::shared_ptr<ClientMonitorUnit> unitWith(const std::string& name, std::vector<AlarmType> problems, int logs,
                                                bool connected)
    {
        auto unit = ClientMonitorUnit::from(kTestServer, patientWith(uniquePatientId(name)));
        // A lost connection clears the active problems, so the status comes first.
        if (connected)
            unit->onEcgConnectStatusChanged(ConnectStatus::connected);
        std::vector<Alarm> alarms;
        for (int i = 0; i < logs && !problems.empty(); ++i)
            alarms.push_back(alarmOf(unit->patientId(), problems[i % problems.size()]));
        if (!alarms.empty())
            unit->addAlarms(alarms);
        EXPECT_EQ(unit->problems().size(), problems.size());
        EXPECT_EQ(unit->isNotConnected(), !connected);
        return unit;
    }

    std::vector<std::string> namesOf(const PulsaClientBlocBase::MonitorUnitList& units)
    {
        std::vector<std::string> names;
        for (const auto& u : units)
            names.push_back(u->patientId().substr(0, u->patientId().find('-')));
        return names;
    }

    ScopedManualScheduler sched;
};

}  // namespace

TEST_F(RegistrySortTest, CompareOrdersByProblemsThenLogsThenConnection)
{
    struct Case {
        const char* what;
        std::vector<AlarmType> problemsA;
        int logsA;
        bool connectedA;
        std::vector<AlarmType> problemsB;
        int logsB;
        bool connectedB;
        int expectedSign;  // < 0: a first
    };
    const std::vector<Case> cases = {
        {"more problems win over more logs and connection",
         {AlarmType::hrHigh, AlarmType::rrLow},
         2,
         false,
         {AlarmType::hrHigh},
         5,
         true,
         -1},
        {"equal problems: more logs first", {AlarmType::hrLow}, 1, true, {AlarmType::hrLow}, 3, true, +1},
        {"equal problems and logs: connected first", {}, 0, false, {}, 0, true, +1},
        {"fully equal", {AlarmType::rrHigh}, 2, true, {AlarmType::rrHigh}, 2, true, 0},
    };
    for (const auto& c : cases) {
        auto a = unitWith("a", c.problemsA, c.logsA, c.connectedA);
        auto b = unitWith("b", c.problemsB, c.logsB, c.connectedB);
        const int result = PulsaClientBlocBase::compareMonitorUnit(*a, *b);
        EXPECT_EQ((result > 0) - (result < 0), c.expectedSign) << c.what;
        EXPECT_EQ(PulsaClientBlocBase::compareMonitorUnit(*b, *a), -result) << c.what;
    }
}

TEST_F(RegistrySortTest, SortIsStableForEqualUnits)
{
    ConfiguablePulsaClientBloc registry;
    auto quiet1 = unitWith("quiet1", {}, 0, true);
    auto lost = unitWith("lost", {}, 0, false);
    auto quiet2 = unitWith("quiet2", {}, 0, true);
    auto alarming = unitWith("alarming", {AlarmType::hrHigh}, 1, true);
    auto quiet3 = unitWith("quiet3", {}, 0, true);
    registry.addMonitorUnits({quiet1, lost, quiet2, alarming, quiet3});
    registry.sortMonitorUnits();
    ASSERT_TRUE(registry.monitorUnitsStream().value());
    EXPECT_EQ(namesOf(*registry.monitorUnitsStream().value()),
              (std::vector<std::string>{"alarming", "quiet1", "quiet2", "quiet3", "lost"}));
    EXPECT_EQ(namesOf(registry.monitorUnits()),
              (std::vector<std::string>{"quiet1", "lost", "quiet2", "alarming", "quiet3"}))
        << "the set itself keeps insertion order";
}

TEST_F(RegistrySortTest, BurstOfAdmissionsPublishesOnceOneSecondAfterTheLast)
{
    ConfiguablePulsaClientBloc registry;
    int publications = 0;
    std::size_t lastSize = 0;
    auto sub = registry.monitorUnitsStream().listen([&](const auto& units) {
        ++publications;
        lastSize = units.size();
    });
    for (int i = 0; i < 5; ++i) {
        registry.onPatientAdmitted(kTestServer, patientWith(uniquePatientId("adm")));
        sched.advance(100ms);
    }
    // The fifth admission was 100 ms ago.
    sched.advance(899ms);
    EXPECT_EQ(publications, 0);
    sched.advance(1ms);
    EXPECT_EQ(publications, 1);
    EXPECT_EQ(lastSize, 5u);
    sched.advance(5s);
    EXPECT_EQ(publications, 1);
}

TEST_F(RegistrySortTest, AddingNothingToAnEmptyRegistryPublishesAtOnce)
{
    ConfiguablePulsaClientBloc registry;
    registry.addMonitorUnits({});
    ASSERT_TRUE(registry.monitorUnitsStream().value());
    EXPECT_TRUE(registry.monitorUnitsStream().value()->empty());
    EXPECT_EQ(sched.timerCount(), 0u) << "no debounce was started";
}

TEST_F(RegistrySortTest, PatientEventsMaintainTheSet)
{
    ConfiguablePulsaClientBloc registry;
    const auto id = uniquePatientId("ev");
    registry.onPatientEvent(kTestServer, {patientWith(id), PatientEventType::admit});
    ASSERT_EQ(registry.monitorUnits().size(), 1u);
    auto unit = registry.monitorUnits().front();

    auto renamed = patientWith(id);
    renamed.patientName = "Renamed";
    registry.onPatientEvent(kTestServer, {renamed, PatientEventType::udpate});
    EXPECT_EQ(registry.monitorUnits().size(), 1u);
    EXPECT_EQ(unit->patient()->patientName, "Renamed");

    const auto unseen = uniquePatientId("unseen");
    registry.onPatientEvent(kTestServer, {patientWith(unseen), PatientEventType::udpate});
    EXPECT_EQ(registry.monitorUnits().size(), 2u) << "an update for a unit not in the set adds it";

    registry.onPatientEvent(kTestServer, {renamed, PatientEventType::discharge});
    EXPECT_EQ(registry.monitorUnits().size(), 1u);
    EXPECT_TRUE(unit->isDisposed());
    EXPECT_EQ(ClientMonitorUnit::fromPatientId({kTestServer, id}), nullptr);
}

TEST_F(RegistrySortTest, PatientEventsOfOneServerLeaveAnotherServersPatientOfTheSameIdAlone)
{
    ConfiguablePulsaClientBloc registry;
    const auto id = uniquePatientId("twin");
    auto other = patientWith(id);
    other.patientName = "Other";
    registry.onPatientEvent("b:2", {other, PatientEventType::admit});
    auto otherUnit = registry.monitorUnits().front();

    auto renamed = patientWith(id);
    renamed.patientName = "Renamed";
    for (const auto type : {PatientEventType::admit, PatientEventType::udpate, PatientEventType::discharge})
        registry.onPatientEvent("a:1", {renamed, type});
    EXPECT_FALSE(otherUnit->isDisposed());
    EXPECT_EQ(otherUnit->patient()->patientName, "Other");
    EXPECT_EQ(registry.monitorUnits(), PulsaClientBlocBase::MonitorUnitList{otherUnit});

    // An update of a's patient not yet shown adds a's unit, not b's.
    registry.onPatientEvent("a:1", {renamed, PatientEventType::udpate});
    ASSERT_EQ(registry.monitorUnits().size(), 2u);
    EXPECT_EQ(registry.monitorUnits().back()->serverName(), "a:1");
    EXPECT_EQ(otherUnit->patient()->patientName, "Other");
}

TEST_F(RegistrySortTest, RequestsWithoutAClientFailButVitalSignsAreEmpty)
{
    ConfiguablePulsaClientBloc registry;
    auto unit = ClientMonitorUnit::from("nowhere:1", patientWith(uniquePatientId("nc")));

    auto records = registry.getEcgRecords(unit);
    auto start = registry.startEcgRecording(*unit);
    auto vitals = registry.getVitalSignsListOrderByDesc(*unit);
    auto unknown = registry.findByPatientIdOrderByKeyDesc({"nowhere:1", uniquePatientId("none")});
    auto elsewhere = registry.findByPatientIdOrderByKeyDesc({"elsewhere:1", unit->patientId()});
    auto removal = registry.removeEcgRecord(EcgRecord{});
    sched.runPending();
    ASSERT_TRUE(records.hasError());
    EXPECT_EQ(records.error().kind, Error::Kind::NotFound);
    EXPECT_TRUE(start.hasError());
    ASSERT_TRUE(vitals.hasValue());
    EXPECT_TRUE(vitals.value().empty());
    EXPECT_TRUE(unknown.hasError());
    EXPECT_TRUE(elsewhere.hasError()) << "the patient's identifier on another server names no unit";
    ASSERT_TRUE(removal.hasError());
    EXPECT_EQ(removal.error().kind, Error::Kind::NotImplemented);
}

TEST_F(RegistrySortTest, RefreshClientBracketsTheHookWithTrueAndFalse)
{
    ConfiguablePulsaClientBloc registry;
    std::vector<bool> seen;
    auto sub = registry.refreshStream().listen([&](bool v) { seen.push_back(v); });
    auto done = registry.refreshClient();
    sched.runPending();
    EXPECT_TRUE(done.isReady());
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}
