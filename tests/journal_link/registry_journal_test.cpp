// The journal of a client registry against two in-process simulators whose clocks the test moves:
// what the servers sent (samples, rates, an alarm raised and cleared, a snooze, a stream lost, a
// server lost and back) comes back from the journal's queries and from pulsa-journal, and the two
// servers' "P001" stay apart.
#include "journal_test_support.h"
#include "live_registry_fixture.h"

#include "journal/journal_events.h"
#include "journal_link/registry_journal.h"

#include "core/in_memory_preferences.h"

#include "bedside_simulator.h"
#include "manual_sim_clock.h"

#include <QDateTime>
#include <QJsonArray>

using namespace pulsa;
using namespace pulsa::testing;
using namespace pulsa::journal_test;
namespace ev = pulsa::journal_events;

namespace {

// A simulator on a clock of its own: it sends only what advance() produces.
struct Ward {
    explicit Ward(int port = 0) : clock(std::make_shared<sim::testing::ManualSimClock>())
    {
        sim::SimulatorConfig config;
        config.patients = 1;
        config.port = port;
        config.historyHours = 0;
        config.seededRecordings = 0;
        config.clock = clock;
        sim = std::make_unique<sim::BedsideSimulator>(config);
        sim->start();
    }
    std::string key() const { return "127.0.0.1:" + std::to_string(sim->port()); }
    std::string patientId() const { return sim->patients().front().id; }
    // The patient's live calls are open at the server, so what the clock produces reaches them.
    bool streaming() const
    {
        return waitUntil([&] {
            return sim->openCalls(sim::SimMethod::GetEcgSampleStream) == 1 &&
                   sim->openCalls(sim::SimMethod::GetEcgParameterStream) == 1;
        });
    }

    std::shared_ptr<sim::testing::ManualSimClock> clock;
    std::unique_ptr<sim::BedsideSimulator> sim;
};

// What one unit was handed: its ECG samples and its parameter updates.
struct Received {
    std::vector<int> samples;
    int updates = 0;
    SubscriptionGroup subscriptions;

    explicit Received(ClientMonitorUnit& unit)
    {
        subscriptions.add(unit.ecgStream().listen(
            [this](const std::vector<int>& block) { samples.insert(samples.end(), block.begin(), block.end()); }));
        subscriptions.add(unit.ecgSampleDataStream().listen([this](const EcgSampleData&) { ++updates; }));
    }
};

std::vector<std::string> kindsOf(const std::vector<JournalEvent>& events)
{
    std::vector<std::string> kinds;
    for (const auto& e : events)
        kinds.push_back(e.kind);
    return kinds;
}

QString utcText(std::int64_t micros)
{
    return QDateTime::fromMSecsSinceEpoch(micros / 1000, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

class RegistryJournalTest : public LiveRegistryFixture {
protected:
    void stopServers() override
    {
        a.reset();
        b.reset();
    }

    // Moves a ward's clock a second at a time and waits until the unit has everything it sent.
    void run(Ward& ward, Received& got, int seconds)
    {
        for (int s = 0; s < seconds; ++s) {
            const std::size_t samples = got.samples.size() + MonitorUnit::kEcgSamplesPerSecond;
            const int updates = got.updates + 1;
            ward.clock->advance(std::chrono::seconds(1));
            ASSERT_TRUE(waitUntil([&] { return got.samples.size() == samples && got.updates == updates; }))
                << got.samples.size() << " samples, " << got.updates << " updates";
        }
    }

    std::shared_ptr<ClientMonitorUnit> connect(Ward& ward)
    {
        const auto key = ward.key();
        EXPECT_TRUE(valueOf(registry->onPulsaServerFound({key, "127.0.0.1", ward.sim->port()})));
        EXPECT_TRUE(ward.streaming());
        return ClientMonitorUnit::fromPatientId({key, ward.patientId()});
    }

    std::unique_ptr<Ward> a = std::make_unique<Ward>();
    std::unique_ptr<Ward> b = std::make_unique<Ward>();
};

}  // namespace

TEST_F(RegistryJournalTest, WhatTheServersSentComesBackPerServer)
{
    ServiceRegistry::instance().registerSingleton<Preferences>([] { return std::make_shared<InMemoryPreferences>(); });
    JournalFixture fixture;
    auto journal = std::make_unique<RegistryJournal>(*registry, fixture.options());
    const std::string keyA = a->key();
    const std::string keyB = b->key();
    const std::string id = a->patientId();
    ASSERT_EQ(b->patientId(), id);  // two servers, one patient id

    auto unitA = connect(*a);
    auto unitB = connect(*b);
    ASSERT_TRUE(unitA && unitB);
    Received gotA(*unitA);
    Received gotB(*unitB);
    run(*a, gotA, 10);
    run(*b, gotB, 5);

    // An HR above the limit for two batches raises the alarm; the patient's own rhythm clears it.
    a->sim->setRates(id, 250, std::nullopt);
    run(*a, gotA, 16);
    EXPECT_EQ(unitA->problems(), ProblemSet{AlarmType::hrHigh});
    a->sim->clearRates(id);
    run(*a, gotA, 16);
    EXPECT_TRUE(unitA->problems().empty());

    unitA->startSnooze();
    ASSERT_TRUE(waitUntil([&] { return unitA->isOnSnooze(); }));
    unitA->stopSnooze();

    // The parameter stream fails once and is opened again.
    auto fault = sim::StreamFault::immediately(sim::SimMethod::GetEcgParameterStream, grpc::StatusCode::UNAVAILABLE);
    fault.patientId = id;
    a->sim->failStreams(fault);
    ASSERT_TRUE(waitUntil([&] { return a->sim->callCount(sim::SimMethod::GetEcgParameterStream, id) == 2; }));
    ASSERT_TRUE(a->streaming());
    run(*a, gotA, 2);

    // Server B goes away and comes back on its port.
    const int portB = b->sim->port();
    b->sim->stop();
    ASSERT_TRUE(waitUntil([&] { return unitB->ecgConnectStatus() == ConnectStatus::notFound; }));
    b = std::make_unique<Ward>(portB);
    ASSERT_EQ(connect(*b), unitB);
    run(*b, gotB, 2);

    QCoreApplication::processEvents();
    ASSERT_TRUE(journal->journal().flush());
    JournalReader reader(fixture.path);

    // Everything each unit was handed, under its own server.
    for (const auto& [key, got] : {std::pair{keyA, &gotA}, {keyB, &gotB}}) {
        std::vector<int> kept;
        for (const EcgPiece& piece : reader.ecg({key, id}, 0, kForever))
            kept.insert(kept.end(), piece.samples.begin(), piece.samples.end());
        EXPECT_EQ(kept, got->samples) << key;
        // Besides the updates, the rates go blank when a patient's streams are lost.
        const auto rates = reader.rates({key, id}, 0, kForever);
        EXPECT_EQ(std::count_if(rates.begin(), rates.end(), [](const RateUpdate& r) { return r.hr.has_value(); }),
                  got->updates)
            << key;
        const auto patient = reader.patient({key, id});
        ASSERT_TRUE(patient) << key;
        EXPECT_EQ(patient->name, unitA->patient()->patientName);
        EXPECT_EQ(patient->serverName, key);
    }

    JournalEventFilter filter;
    filter.serverKey = keyA;
    const auto eventsA = reader.events(filter);
    EXPECT_EQ(kindsOf(eventsA), (std::vector<std::string>{ev::kAlarmRaised, ev::kAlarmCleared, ev::kSnoozeStarted,
                                                          ev::kSnoozeEnded, ev::kStreamLost, ev::kStreamRegained}));
    ASSERT_FALSE(eventsA.empty());
    EXPECT_EQ(eventsA[0].fields["types"], QJsonArray{"HrHigh"});
    const int hrHigh = unitA->patient()->alarmSetting.hrHigh;
    EXPECT_GT(eventsA[0].fields["hr"].toInt(), hrHigh);
    EXPECT_EQ(eventsA[0].fields["limits"].toObject()["hrHigh"], hrHigh);
    EXPECT_EQ(eventsA[4].fields["reason"], "error");
    // The server's loss and return and its patient's, in whichever order the client reports them.
    filter.serverKey = keyB;
    const auto eventsB = reader.events(filter);
    auto kindsB = kindsOf(eventsB);
    // Which kinds, not how many: on a machine starved of CPU the streams may drop and come back more
    // than once while the server restarts, and each time is recorded.
    std::sort(kindsB.begin(), kindsB.end());
    kindsB.erase(std::unique(kindsB.begin(), kindsB.end()), kindsB.end());
    EXPECT_EQ(kindsB,
              (std::vector<std::string>{ev::kServerLost, ev::kServerRegained, ev::kStreamLost, ev::kStreamRegained}));
    for (const auto& e : eventsB)
        EXPECT_EQ(e.key.patientId.empty(), e.kind == ev::kServerLost || e.kind == ev::kServerRegained) << e.kind;
    journal.reset();  // closed: what follows reads a finished file

    const ToolRun events =
        tool({"events", QString::fromStdString(fixture.path), "--server", QString::fromStdString(keyA)});
    ASSERT_EQ(events.exitCode, 0) << events.errors.toStdString();
    ASSERT_EQ(events.lines.size(), 6);
    EXPECT_EQ(json(events.lines[0])["kind"], ev::kAlarmRaised);
    EXPECT_EQ(json(events.lines[0])["patientId"], QString::fromStdString(id));

    // The clock moved by the test sends seconds of samples in moments: they are laid out back from
    // their arrival, so the ECG begins well before the events.
    QTemporaryDir out;
    const auto pieces = reader.ecg({keyA, id}, 0, kForever);
    ASSERT_FALSE(pieces.empty());
    const ToolRun edf = tool({"export-edf", QString::fromStdString(fixture.path), QString::fromStdString(id),
                              utcText(pieces.front().startUtc - kSecond), utcText(pieces.back().endUtc() + 2 * kSecond),
                              "--out", out.filePath("a.edf"), "--server", QString::fromStdString(keyA)});
    ASSERT_EQ(edf.exitCode, 0) << edf.errors.toStdString();
    const QJsonObject saved = json(edf.lines.value(0));
    EXPECT_GE(saved["samples"].toInteger(), qint64(gotA.samples.size()));
    // The six events, and a note for any gap between the stream's pieces.
    EXPECT_GE(saved["annotations"].toInt(), 6);
}
