// The client against a real gRPC server on loopback (the in-process bedside simulator), with the
// program's Qt scheduler and event loop.
#include "live_registry_fixture.h"

#include "client/pulsa_client.h"
#include "client/pulsa_client_bloc.h"

#include "bedside_simulator.h"
#include "refused_port.h"

#include <algorithm>
#include <set>

using namespace pulsa;
using namespace pulsa::testing;
using namespace std::chrono_literals;
using sim::BedsideSimulator;
using sim::SimMethod;
using sim::SimPatient;

namespace {

using StatusLog = std::shared_ptr<std::vector<ConnectStatus>>;

class LiveServerTest : public LiveRegistryFixture {
protected:
    void stopServers() override
    {
        for (auto& s : m_sims)
            s->stop();
    }

    // Without patients unless told: tests admit patients with identifiers of their own.
    BedsideSimulator& startSim(sim::SimulatorConfig config = {}, int patients = 0)
    {
        config.patients = patients;
        m_sims.push_back(std::make_unique<BedsideSimulator>(config));
        m_sims.back()->start();
        return *m_sims.back();
    }

    static std::string admit(BedsideSimulator& sim, std::string name = "Coco", bool alarmsOn = true)
    {
        SimPatient p;
        p.id = uniquePatientId("L");
        p.name = std::move(name);
        if (!alarmsOn) {
            sim::AlarmLimits limits = sim::defaultLimits(sim::SimSpecies::Canine);
            limits.onOff = false;
            p.alarm = limits;
        }
        return sim.admit(p);
    }

    static PulsaServiceInfo infoOf(const BedsideSimulator& sim) { return {"ward", "127.0.0.1", sim.port()}; }
    static std::string keyOf(const BedsideSimulator& sim) { return "127.0.0.1:" + std::to_string(sim.port()); }

    std::shared_ptr<PulsaClient> connect(const BedsideSimulator& sim)
    {
        return valueOf(registry->onPulsaServerFound(infoOf(sim)));
    }

    // The shown unit of the patient; of the only server when none is named.
    std::shared_ptr<ClientMonitorUnit> shownUnit(const std::string& patientId,
                                                 const BedsideSimulator* sim = nullptr) const
    {
        for (const auto& u : registry->monitorUnits())
            if (u->patientId() == patientId && (!sim || u->serverName() == keyOf(*sim)))
                return u;
        return nullptr;
    }

    // The heart rates the unit publishes from now on.
    static std::shared_ptr<std::set<int>> recordHr(ClientMonitorUnit& unit, SubscriptionGroup& subs)
    {
        auto seen = std::make_shared<std::set<int>>();
        subs.add(unit.hrStream().listen([seen](const std::optional<int>& hr) {
            if (hr)
                seen->insert(*hr);
        }));
        return seen;
    }

    static StatusLog recordStatuses(ClientMonitorUnit& unit, SubscriptionGroup& subs)
    {
        auto log = std::make_shared<std::vector<ConnectStatus>>();
        subs.add(unit.ecgConnectStatusStream().listen([log](ConnectStatus s) { log->push_back(s); }));
        return log;
    }

    static bool contains(const StatusLog& log, ConnectStatus s)
    {
        return std::find(log->begin(), log->end(), s) != log->end();
    }

private:
    std::vector<std::unique_ptr<BedsideSimulator>> m_sims;
};

}  // namespace

TEST_F(LiveServerTest, ConnectListsThePatientsAndFeedsTheirUnits)
{
    auto& sim = startSim();
    const auto a = admit(sim, "Coco");
    const auto b = admit(sim, "Nabi");
    PulsaClientBlocBase::MonitorUnitList published;
    auto sub = registry->monitorUnitsStream().listen([&](const auto& units) { published = units; });

    auto client = connect(sim);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->connectStatusStream().value(), ConnectStatus::connected);
    ASSERT_EQ(client->monitorUnits().size(), 2u);
    EXPECT_EQ(client->monitorUnits()[0]->patientId(), a) << "units come in the server's order";
    EXPECT_EQ(client->monitorUnits()[1]->patientId(), b);
    EXPECT_EQ(registry->clients().at(keyOf(sim)), client);

    ASSERT_TRUE(waitUntil([&] { return published.size() == 2; })) << "the sorted list is published";
    auto unit = shownUnit(a);
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit, ClientMonitorUnit::fromPatientId({keyOf(sim), a}));
    EXPECT_EQ(unit->serverName(), keyOf(sim));
    EXPECT_EQ(unit->patient()->patientName, "Coco");
    EXPECT_EQ(unit->ecgConnectStatus(), ConnectStatus::connected);

    int ecgBlocks = 0;
    auto ecgSub = unit->ecgStream().listen([&](const std::vector<int>& block) { ecgBlocks += !block.empty(); });
    EXPECT_TRUE(waitUntil([&] { return unit->hr().has_value(); })) << "parameters reach the unit";
    EXPECT_TRUE(waitUntil([&] { return ecgBlocks > 2; })) << "samples reach the unit";
    EXPECT_TRUE(waitUntil([&] { return unit->canRecordEcg(); }));
    EXPECT_FALSE(unit->isEcgRecording());
}

TEST_F(LiveServerTest, ServerWithoutPatientsConnectsAndPublishesAnEmptyListAtOnce)
{
    auto& sim = startSim();
    auto client = connect(sim);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->connectStatusStream().value(), ConnectStatus::connected);
    EXPECT_TRUE(client->monitorUnits().empty());
    ASSERT_TRUE(registry->monitorUnitsStream().value());
    EXPECT_TRUE(registry->monitorUnitsStream().value()->empty());
}

TEST_F(LiveServerTest, PatientEventsAdmitUpdateAndDischargeUnits)
{
    auto& sim = startSim();
    const auto a = admit(sim, "Coco");
    auto client = connect(sim);
    ASSERT_TRUE(client);
    std::vector<PatientEvent> events;
    auto sub = client->patientEventStream().listen([&](const PatientEvent& e) { events.push_back(e); });

    const auto b = admit(sim, "Nabi");
    ASSERT_TRUE(waitUntil([&] { return shownUnit(b) != nullptr; }));
    EXPECT_EQ(client->connectors().size(), 2u);
    EXPECT_EQ(shownUnit(b)->ecgConnectStatus(), ConnectStatus::connected);

    ASSERT_TRUE(sim.update(a, [](SimPatient& p) { p.name = "Coco II"; }));
    auto unitA = shownUnit(a);
    ASSERT_TRUE(waitUntil([&] { return unitA->patient()->patientName == "Coco II"; }));

    ASSERT_TRUE(sim.discharge(a));
    ASSERT_TRUE(waitUntil([&] { return shownUnit(a) == nullptr; }));
    EXPECT_TRUE(unitA->isDisposed());
    EXPECT_EQ(ClientMonitorUnit::fromPatientId({keyOf(sim), a}), nullptr);
    EXPECT_EQ(client->monitorUnits().size(), 1u);
    EXPECT_EQ(client->connectors().size(), 1u);
    EXPECT_EQ(unitA->ecgConnectStatus(), ConnectStatus::notFound);

    // An update for a patient this client does not feed is taken as an admission.
    auto unitB = shownUnit(b);
    client->disconnectMonitorUnit(unitB);
    ASSERT_TRUE(client->monitorUnits().empty());
    ASSERT_TRUE(sim.update(b, [](SimPatient& p) { p.name = "Nabi II"; }));
    ASSERT_TRUE(waitUntil([&] { return client->monitorUnits().size() == 1; }));
    EXPECT_EQ(client->monitorUnits()[0], unitB);
    EXPECT_TRUE(waitUntil([&] { return unitB->ecgConnectStatus() == ConnectStatus::connected; }));

    // A discharge for a patient never seen (not cached) still creates and starts a unit, finds no
    // connector, and is passed on; the registry then disposes the unit.
    client->disconnectMonitorUnit(unitB);
    registry->onPatientDischarged(keyOf(sim), *unitB->patient());
    ASSERT_EQ(ClientMonitorUnit::fromPatientId({keyOf(sim), b}), nullptr);
    ASSERT_TRUE(sim.discharge(b));
    ASSERT_TRUE(waitUntil([&] {
        return std::any_of(events.begin(), events.end(), [&](const PatientEvent& e) {
            return e.eventType == PatientEventType::discharge && e.patient.patientId == b;
        });
    })) << "the event is passed on";
    EXPECT_TRUE(client->connectors().empty());
    EXPECT_TRUE(waitUntil([&] { return registry->monitorUnits().empty(); }));
}

TEST_F(LiveServerTest, TwoServersNumberingTheirPatientsAlikeKeepThemApart)
{
    // Two servers on one host, each with P001 and P002; server b keeps more recordings.
    sim::SimulatorConfig config;
    config.seededRecordings = 1;
    auto& a = startSim(config, 2);
    config.seededRecordings = 3;
    auto& b = startSim(config, 2);
    ASSERT_TRUE(a.setRates("P001", 178, 30));
    ASSERT_TRUE(b.setRates("P001", 102, 20));
    auto clientA = connect(a);
    auto clientB = connect(b);
    ASSERT_TRUE(clientA && clientB);
    EXPECT_FALSE(clientA->isShutDown()) << "another port of the same host is another server";
    EXPECT_EQ(registry->clients().size(), 2u);
    ASSERT_EQ(registry->monitorUnits().size(), 4u);

    auto onA = shownUnit("P001", &a);
    auto onB = shownUnit("P001", &b);
    ASSERT_TRUE(onA && onB);
    ASSERT_NE(onA, onB);
    SubscriptionGroup subs;
    auto hrA = recordHr(*onA, subs);
    auto hrB = recordHr(*onB, subs);
    ASSERT_TRUE(waitUntil([&] { return hrA->count(178) && hrB->count(102); }));
    QTest::qWait(1500);
    EXPECT_EQ(*hrA, std::set<int>{178}) << "only server a's rates reach a's patient";
    EXPECT_EQ(*hrB, std::set<int>{102});

    // Each patient's recordings come from its own server.
    EXPECT_EQ(valueOf(registry->findByPatientIdOrderByKeyDesc(onA->key())).size(), 1u);
    const auto recordsB = valueOf(registry->findByPatientIdOrderByKeyDesc(onB->key()));
    ASSERT_EQ(recordsB.size(), 3u);
    EXPECT_FALSE(valueOf(registry->findEcgSamplesByEcgRecordKey(onB->key(), recordsB[0].key)).empty());

    // Losing server a leaves b's patients connected and fed.
    a.stop();
    ASSERT_TRUE(waitUntil([&] { return clientA->isShutDown(); }));
    EXPECT_EQ(onA->ecgConnectStatus(), ConnectStatus::notFound);
    EXPECT_EQ(shownUnit("P002", &a)->ecgConnectStatus(), ConnectStatus::notFound);
    EXPECT_FALSE(clientB->isShutDown());
    EXPECT_EQ(onB->ecgConnectStatus(), ConnectStatus::connected);
    EXPECT_EQ(shownUnit("P002", &b)->ecgConnectStatus(), ConnectStatus::connected);
    hrB->clear();
    EXPECT_TRUE(waitUntil([&] { return hrB->count(102) == 1; }));
}

TEST_F(LiveServerTest, AFailedConnectLeavesTheWorkingServerMonitoring)
{
    auto& sim = startSim();
    const auto id = admit(sim);
    auto working = connect(sim);
    ASSERT_TRUE(working);
    auto unit = shownUnit(id);
    SubscriptionGroup subs;
    auto statuses = recordStatuses(*unit, subs);
    auto hr = recordHr(*unit, subs);
    const auto stillMonitored = [&](const char* what) {
        EXPECT_EQ(registry->clients().size(), 1u) << what;
        EXPECT_EQ(registry->clients().at(keyOf(sim)), working) << what;
        EXPECT_FALSE(working->isShutDown()) << what;
        EXPECT_EQ(*statuses, std::vector<ConnectStatus>{ConnectStatus::connected}) << what;
        hr->clear();
        EXPECT_TRUE(waitUntil([&] { return !hr->empty(); })) << what << ": the rates keep coming";
    };

    // A mistyped port: a server that is not there.
    const RefusedPort refused;
    ASSERT_GT(refused.port(), 0);
    EXPECT_EQ(valueOf(registry->onPulsaServerFound({"typo", "127.0.0.1", refused.port()})), nullptr);
    stillMonitored("another address failed");

    // The working server's own address entered again, while a new connection to it fails.
    sim.failStreams(sim::StreamFault::immediately(SimMethod::GetPatients, grpc::StatusCode::UNAVAILABLE));
    EXPECT_EQ(valueOf(registry->onPulsaServerFound(infoOf(sim))), nullptr);
    stillMonitored("its own address failed");
    EXPECT_TRUE(waitUntil([&] { return sim.openCalls(SimMethod::GetPatientEventStream) == 1; }))
        << "the failed client's calls are gone";

    // Entered again and answering: the new client takes over the same unit, then the old one goes.
    auto replacing = connect(sim);
    ASSERT_TRUE(replacing);
    EXPECT_NE(replacing, working);
    EXPECT_TRUE(working->isShutDown());
    EXPECT_EQ(registry->clients().at(keyOf(sim)), replacing);
    EXPECT_EQ(shownUnit(id), unit);
    EXPECT_EQ(unit->ecgConnectStatus(), ConnectStatus::connected);
    hr->clear();
    EXPECT_TRUE(waitUntil([&] { return !hr->empty(); }));
}

TEST_F(LiveServerTest, ConnectingALostServerAgainFindsItsUnitsAndAlarmLogs)
{
    auto& first = startSim();
    const auto kept = admit(first, "Kept");
    const auto vanished = admit(first, "Vanished");
    auto oldClient = connect(first);
    ASSERT_TRUE(oldClient);
    auto keptUnit = shownUnit(kept);
    auto vanishedUnit = shownUnit(vanished);
    ASSERT_TRUE(keptUnit && vanishedUnit);
    keptUnit->addAlarms({alarmOf(kept, AlarmType::hrHigh)});
    first.stop();
    ASSERT_TRUE(waitUntil([&] { return keptUnit->ecgConnectStatus() == ConnectStatus::notFound; }));

    // The server comes back on its address; meanwhile one patient left and another came.
    sim::SimulatorConfig config;
    config.port = first.port();
    auto& again = startSim(config);
    SimPatient back;
    back.id = kept;
    back.name = "Kept";
    again.admit(back);
    const auto added = admit(again, "Added");

    auto newClient = connect(again);
    ASSERT_TRUE(newClient);
    EXPECT_EQ(registry->clients().at(keyOf(again)), newClient);
    EXPECT_EQ(shownUnit(kept), keptUnit) << "a patient of both lists keeps its unit";
    EXPECT_EQ(keptUnit->alarmLogs().size(), 1u) << "and its alarm log";
    EXPECT_EQ(keptUnit->ecgConnectStatus(), ConnectStatus::connected);
    EXPECT_TRUE(vanishedUnit->isDisposed());
    EXPECT_EQ(shownUnit(vanished), nullptr);
    EXPECT_NE(shownUnit(added), nullptr);
    ASSERT_TRUE(waitUntil([&] {
        auto& v = registry->monitorUnitsStream().value();
        return v && v->size() == 2;
    }));
}

TEST_F(LiveServerTest, LostServerLeavesItsUnitsShownAsNotFound)
{
    auto& sim = startSim();
    const auto a = admit(sim);
    auto client = connect(sim);
    ASSERT_TRUE(client);
    auto unit = shownUnit(a);
    ASSERT_TRUE(waitUntil([&] { return unit->hr().has_value(); }));
    std::vector<ConnectStatus> clientStatuses;
    auto sub = client->connectStatusStream().listen([&](ConnectStatus s) { clientStatuses.push_back(s); });

    sim.stop();
    ASSERT_TRUE(waitUntil([&] { return client->isShutDown(); }));
    EXPECT_EQ(unit->ecgConnectStatus(), ConnectStatus::notFound);
    EXPECT_FALSE(unit->hr().has_value()) << "a lost unit loses its live values";
    EXPECT_EQ(shownUnit(a), unit) << "the unit stays on screen";
    EXPECT_TRUE(client->monitorUnits().empty());
    EXPECT_EQ(client->connectStatusStream().value(), ConnectStatus::notFound);
    EXPECT_TRUE(client->connectStatusStream().isClosed());
    // Requests of a shut-down client: lists are empty without a call; recording calls fail.
    auto vitals = valueOf(registry->getVitalSignsListOrderByDesc(*unit));
    EXPECT_TRUE(vitals.empty());
    auto start = settle(registry->startEcgRecording(*unit));
    EXPECT_TRUE(start.hasError());
    QTest::qWait(300);  // no reopening storm, no late callbacks
    EXPECT_EQ(unit->ecgConnectStatus(), ConnectStatus::notFound);
}

TEST_F(LiveServerTest, AFailedConnectKeepsNoClient)
{
    const RefusedPort refused;
    ASSERT_GT(refused.port(), 0);
    auto& unreadable = startSim();
    SimPatient bad;
    bad.id = uniquePatientId("bad");
    bad.badDates = true;
    unreadable.admit(bad);

    struct Case {
        const char* what;
        PulsaServiceInfo info;
        bool refreshes;  // a gRPC failure runs refreshClient
    };
    const Case cases[] = {
        {"unreachable", {"gone", "127.0.0.1", refused.port()}, true},
        {"unreadable patient list", infoOf(unreadable), false},
    };
    for (const auto& c : cases) {
        std::vector<bool> refresh;
        auto sub = registry->refreshStream().listen([&](bool v) { refresh.push_back(v); });
        EXPECT_EQ(valueOf(registry->onPulsaServerFound(c.info)), nullptr) << c.what;
        EXPECT_TRUE(registry->clients().empty()) << c.what;
        EXPECT_TRUE(registry->monitorUnits().empty()) << c.what;
        QTest::qWait(100);
        const auto expected = c.refreshes ? std::vector<bool>{true, false} : std::vector<bool>();
        EXPECT_EQ(refresh, expected) << c.what;
    }
    EXPECT_TRUE(waitUntil([&] { return unreadable.openCalls(SimMethod::GetPatientEventStream) == 0; }))
        << "nothing of the failed client lingers";
    admit(unreadable, "Good");
    QTest::qWait(300);
    EXPECT_TRUE(registry->monitorUnits().empty());
}

TEST_F(LiveServerTest, EachStreamIsReopenedByItsOwnRule)
{
    auto& sim = startSim();
    const auto id = admit(sim);
    auto client = connect(sim);
    ASSERT_TRUE(client);
    auto unit = shownUnit(id);
    ASSERT_TRUE(waitUntil([&] { return unit->canRecordEcg(); }));
    SubscriptionGroup subs;
    auto statuses = recordStatuses(*unit, subs);

    struct Case {
        const char* what;
        SimMethod method;
        grpc::StatusCode code;
        bool reopened;
    };
    const std::vector<Case> cases = {
        {"parameters, failure", SimMethod::GetEcgParameterStream, grpc::StatusCode::INTERNAL, true},
        {"parameters, unavailable", SimMethod::GetEcgParameterStream, grpc::StatusCode::UNAVAILABLE, true},
        {"samples, failure", SimMethod::GetEcgSampleStream, grpc::StatusCode::INTERNAL, true},
        {"recording state, unavailable", SimMethod::GetEcgRecordingStateStream, grpc::StatusCode::UNAVAILABLE, true},
        {"patient events, failure", SimMethod::GetPatientEventStream, grpc::StatusCode::INTERNAL, true},
        {"samples, normal end", SimMethod::GetEcgSampleStream, grpc::StatusCode::OK, false},
        {"patient events, normal end", SimMethod::GetPatientEventStream, grpc::StatusCode::OK, false},
    };
    for (const auto& c : cases) {
        const std::string patient = c.method == SimMethod::GetPatientEventStream ? std::string() : id;
        const int callsBefore = sim.callCount(c.method, patient);
        ASSERT_TRUE(waitUntil([&] { return sim.openCalls(c.method, patient) == 1; })) << c.what;
        sim.failStreams({c.method, patient, c.code, "injected", std::nullopt, std::nullopt, 1});
        if (c.reopened) {
            EXPECT_TRUE(waitUntil([&] { return sim.callCount(c.method, patient) == callsBefore + 1; })) << c.what;
            EXPECT_TRUE(waitUntil([&] { return sim.openCalls(c.method, patient) == 1; })) << c.what;
        } else {
            EXPECT_TRUE(waitUntil([&] { return sim.openCalls(c.method, patient) == 0; })) << c.what;
            QTest::qWait(200);
            EXPECT_EQ(sim.callCount(c.method, patient), callsBefore) << c.what;
        }
        EXPECT_FALSE(client->isShutDown()) << c.what;
    }
    EXPECT_TRUE(contains(statuses, ConnectStatus::error)) << "a parameter failure shows as error";
    EXPECT_EQ(unit->ecgConnectStatus(), ConnectStatus::connected) << "and the reopened stream as connected";
    EXPECT_TRUE(unit->canRecordEcg()) << "an UNAVAILABLE recording state keeps the last value";
}

TEST_F(LiveServerTest, RecordingStateUnimplementedIsFinal)
{
    auto& sim = startSim();
    const auto id = admit(sim);
    auto client = connect(sim);
    ASSERT_TRUE(client);
    auto unit = shownUnit(id);
    ASSERT_TRUE(waitUntil([&] { return unit->canRecordEcg(); }));
    const int calls = sim.callCount(SimMethod::GetEcgRecordingStateStream, id);
    sim.failStreams({SimMethod::GetEcgRecordingStateStream, id, grpc::StatusCode::UNIMPLEMENTED, "no", {}, {}, 1});
    ASSERT_TRUE(waitUntil([&] { return !unit->canRecordEcg(); }));
    QTest::qWait(200);
    EXPECT_EQ(sim.callCount(SimMethod::GetEcgRecordingStateStream, id), calls) << "not reopened";
}

TEST_F(LiveServerTest, ServerWithoutRecordingSupport)
{
    sim::SimulatorConfig config;
    config.recordingSupported = false;
    auto& sim = startSim(config);
    const auto id = admit(sim);
    auto client = connect(sim);
    ASSERT_TRUE(client);
    auto unit = shownUnit(id);
    ASSERT_TRUE(waitUntil([&] { return unit->canRecordEcgStream().hasValue(); }));
    EXPECT_FALSE(unit->canRecordEcg());
    EXPECT_FALSE(unit->isEcgRecording());
    auto start = settle(registry->startEcgRecording(*unit));
    ASSERT_TRUE(start.hasError());
    EXPECT_TRUE(start.error().isGrpc(static_cast<int>(grpc::StatusCode::UNIMPLEMENTED)));
}

TEST_F(LiveServerTest, PatientEventStreamEndsTheClientOnUnavailableOrUnknown)
{
    for (auto code : {grpc::StatusCode::UNAVAILABLE, grpc::StatusCode::UNKNOWN}) {
        auto& sim = startSim();
        const auto id = admit(sim);
        auto client = connect(sim);
        ASSERT_TRUE(client);
        auto unit = shownUnit(id);
        ASSERT_TRUE(waitUntil([&] { return sim.openCalls(SimMethod::GetPatientEventStream) == 1; }));
        sim.failStreams({SimMethod::GetPatientEventStream, "", code, "gone", {}, {}, 1});
        EXPECT_TRUE(waitUntil([&] { return client->isShutDown(); })) << static_cast<int>(code);
        EXPECT_EQ(unit->ecgConnectStatus(), ConnectStatus::notFound);
        EXPECT_EQ(sim.callCount(SimMethod::GetPatientEventStream), 1);
    }
}

TEST_F(LiveServerTest, AlarmLogSurvivesDischargeAndReadmission)
{
    auto& sim = startSim();
    const auto id = admit(sim);
    auto client = connect(sim);
    ASSERT_TRUE(client);
    auto unit = shownUnit(id);
    unit->addAlarms({alarmOf(id, AlarmType::hrHigh), alarmOf(id, AlarmType::rrLow)});

    ASSERT_TRUE(sim.discharge(id));
    ASSERT_TRUE(waitUntil([&] { return unit->isDisposed(); }));
    EXPECT_EQ(ClientMonitorUnit::alarmStorage().at({keyOf(sim), id}).size(), 2u);

    const int plays = registeredRinger().plays;
    SimPatient back;
    back.id = id;
    sim.admit(back);
    ASSERT_TRUE(waitUntil([&] { return shownUnit(id) != nullptr; }));
    auto readmitted = shownUnit(id);
    EXPECT_NE(readmitted, unit);
    EXPECT_EQ(readmitted->alarmLogs().size(), 2u);
    EXPECT_GT(registeredRinger().plays, plays);
}

TEST_F(LiveServerTest, RecordingsAndVitalSignsThroughTheRegistry)
{
    auto& sim = startSim();
    const auto id = admit(sim, "Coco");
    auto client = connect(sim);
    ASSERT_TRUE(client);
    auto unit = shownUnit(id);

    EXPECT_TRUE(valueOf(registry->startEcgRecording(*unit)));
    EXPECT_TRUE(waitUntil([&] { return unit->isEcgRecording(); })) << "the recording state stream follows";
    QTest::qWait(300);
    EXPECT_FALSE(valueOf(registry->stopEcgRecording(*unit)));

    auto records = valueOf(registry->findByPatientIdOrderByKeyDesc(unit->key()));
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].patientId, id);
    ASSERT_TRUE(records[0].patient);
    EXPECT_EQ(records[0].patient->patientName, "Coco");
    auto samples = valueOf(registry->findEcgSamplesByEcgRecordKey(unit->key(), records[0].key));
    ASSERT_FALSE(samples.empty());
    EXPECT_EQ(samples[0].ecgRecordKey, records[0].key);
    EXPECT_FALSE(samples[0].key.has_value());

    // Stored vital signs come in the server's order; a fresh patient may have none yet.
    auto vitals = settle(registry->getVitalSignsListOrderByDesc(*unit));
    EXPECT_TRUE(vitals.hasValue());

    // After a shut-down, list operations answer empty without a call.
    const int calls = sim.callCount(SimMethod::GetEcgRecordList);
    valueOf(client->disconnect(true));
    EXPECT_EQ(unit->ecgConnectStatus(), ConnectStatus::disconnected);
    EXPECT_TRUE(valueOf(client->getEcgRecords(id)).empty());
    QTest::qWait(100);
    EXPECT_EQ(sim.callCount(SimMethod::GetEcgRecordList), calls);
}

TEST_F(LiveServerTest, UnreadableDateFailsAListWithAFormatError)
{
    auto& sim = startSim();
    const auto id = admit(sim);
    auto client = connect(sim);
    ASSERT_TRUE(client);
    ASSERT_TRUE(valueOf(client->startEcgRecording(id)));
    QTest::qWait(200);
    ASSERT_TRUE(sim.update(id, [](SimPatient& p) { p.badDates = true; }));
    auto records = settle(client->getEcgRecords(id));
    ASSERT_TRUE(records.hasError());
    EXPECT_EQ(records.error().kind, Error::Kind::Format);
}

TEST_F(LiveServerTest, DestroyingTheRegistryWithAConnectInFlight)
{
    sim::SimulatorConfig config;
    config.patientListNeverEnds = true;
    auto& sim = startSim(config);
    admit(sim);
    auto pending = registry->onPulsaServerFound(infoOf(sim));
    ASSERT_TRUE(waitUntil([&] { return sim.openCalls(SimMethod::GetPatients) == 1; }));
    EXPECT_FALSE(pending.isReady()) << "the connect waits for the end of the patient list";
    registry.reset();
    ASSERT_TRUE(waitUntil([&] { return pending.isReady(); }));
    ASSERT_TRUE(pending.hasError()) << "nobody is left to hand a client to";
    EXPECT_EQ(pending.error().kind, Error::Kind::Abandoned);
    EXPECT_TRUE(waitUntil([&] { return sim.openCalls(SimMethod::GetPatients) == 0; })) << "the call was cancelled";
}

TEST_F(LiveServerTest, DestroyingAClientFailsItsCallsInFlightAndSilencesItsStreams)
{
    sim::SimulatorConfig config;
    config.patientListNeverEnds = true;
    auto& sim = startSim(config);
    const auto id = admit(sim);
    auto client = std::make_shared<PulsaClient>(infoOf(sim));
    auto unit = ClientMonitorUnit::from(client->serverKey(), patientWith(id));
    client->connectMonitorUnit(unit, [](const ClientMonitorUnit&) { return true; });
    auto patients = client->getPatients();
    ASSERT_TRUE(waitUntil([&] { return sim.openCalls(SimMethod::GetPatients) == 1; }));
    ASSERT_TRUE(waitUntil([&] { return unit->hr().has_value(); }));

    client.reset();
    ASSERT_TRUE(waitUntil([&] { return patients.isReady(); }));
    ASSERT_TRUE(patients.hasError());
    EXPECT_TRUE(patients.error().isGrpc(static_cast<int>(grpc::StatusCode::CANCELLED)));
    const auto status = unit->ecgConnectStatus();
    QTest::qWait(300);
    EXPECT_EQ(unit->ecgConnectStatus(), status) << "nothing of the destroyed client reaches the unit";
    EXPECT_TRUE(waitUntil([&] { return liveGrpcCalls() == 0; }));
}

TEST_F(LiveServerTest, AServerFeedsNoMorePatientsThanTheLimit)
{
    ConnectionSettings settings;
    settings.maxPatients = 2;
    registry->setConnectionSettings(settings);

    // A list longer than the limit fails the connect, with the reason.
    auto& crowded = startSim();
    for (int i = 0; i < 3; ++i)
        admit(crowded);
    {
        auto client = std::make_shared<PulsaClient>(infoOf(crowded), settings);
        auto failed = settle(client->startConnect([](const ClientMonitorUnit&) { return false; }));
        ASSERT_TRUE(failed.hasError());
        EXPECT_NE(failed.error().message.find("more than 2 patients"), std::string::npos) << failed.error().message;
        EXPECT_TRUE(client->monitorUnits().empty());
        client->cancelAll();
    }
    EXPECT_EQ(valueOf(registry->onPulsaServerFound(infoOf(crowded))), nullptr);
    EXPECT_TRUE(registry->monitorUnits().empty());

    // Admissions beyond the limit are ignored and not passed on; a discharge makes room again.
    auto& ward = startSim();
    const auto a = admit(ward);
    auto client = connect(ward);
    ASSERT_TRUE(client);
    std::vector<PatientEvent> events;
    auto sub = client->patientEventStream().listen([&](const PatientEvent& e) { events.push_back(e); });
    const auto b = admit(ward);
    ASSERT_TRUE(waitUntil([&] { return shownUnit(b) != nullptr; }));
    const auto c = admit(ward);
    ASSERT_TRUE(ward.discharge(a));
    ASSERT_TRUE(waitUntil([&] { return shownUnit(a) == nullptr; }));
    EXPECT_EQ(shownUnit(c), nullptr);
    EXPECT_TRUE(
        std::none_of(events.begin(), events.end(), [&](const PatientEvent& e) { return e.patient.patientId == c; }));
    const auto d = admit(ward);
    EXPECT_TRUE(waitUntil([&] { return shownUnit(d) != nullptr; }));
    EXPECT_EQ(client->monitorUnits().size(), 2u);
}
