// The station's journal as the station runs it, against real servers on loopback (the in-process
// bedside simulator): a journal it cannot write leaves the ward monitored and says why, and a
// station ended by SIGTERM with live streams closes in order and leaves a sound journal.
#include "client_test_support.h"
#include "journal_test_support.h"

#include "app/central_pulsa_bloc.h"
#include "app/monitor_grid_view.h"
#include "app/monitor_page.h"
#include "app/pulsa_app.h"
#include "app/station_runtime.h"
#include "journal/journal_events.h"
#include "journal_link/registry_journal.h"

#include "core/technical_conditions.h"

#include "core/in_memory_preferences.h"

#include "bedside_simulator.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>

#include <csignal>
#include <set>

using namespace pulsa;
using namespace pulsa::testing;
using namespace pulsa::journal_test;

namespace {

std::int64_t utcMicrosNow()
{
    return QDateTime::currentMSecsSinceEpoch() * 1000;
}

}  // namespace

TEST(StationJournalTest, TheWardIsMonitoredWhetherOrNotItsJournalCanWrite)
{
    StationServices services;
    services.alarmRinger = [] { return std::make_shared<SilentRinger>(); };
    services.preferences = [] { return std::make_shared<InMemoryPreferences>(); };
    StationRuntime runtime(services);
    sim::SimulatorConfig config;
    config.patients = 2;
    sim::BedsideSimulator sim(config);
    sim.start();
    const PulsaServiceInfo server{sim.address(), "127.0.0.1", sim.port()};

    for (const bool writable : {true, false}) {
        SCOPED_TRACE(writable ? "writable folder" : "read-only folder");
        // A file system of its own, read-only (permissions do not stop root), or else a folder the
        // user may not write.
        ScratchMount folder("size=4m,mode=0700");
        if (!writable) {
            if (folder.mounted)
                folder.remountReadOnly();
            else
                QFile::setPermissions(folder.dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        }
        JournalOptions options;
        options.path = folder.file();
        {
            MyApp root(options);
            root.window().show();
            std::vector<JournalStatus> statuses;
            // As the station's screens see it: through the holder.
            const Subscription followed =
                root.bloc().journalStatusStream().listen([&](const JournalStatus& s) { statuses.push_back(s); });
            ASSERT_TRUE(valueOf(root.bloc().onPulsaServerFound(server)));
            MonitorGridView* grid = root.monitorPage().grid();
            EXPECT_TRUE(waitUntil([&] {
                const auto units = grid->units();
                return units.size() == 2 && std::all_of(units.begin(), units.end(), [&](const auto& u) {
                           return u->hr().has_value() && grid->tileOf(*u) != nullptr;
                       });
            })) << "the tiles never showed the rates";
            ASSERT_TRUE(waitUntil(
                [&] { return !statuses.empty() && statuses.back().state != JournalStatus::State::starting; }));
            const JournalStatus status = statuses.back();
            EXPECT_EQ(status.path, options.path);
            TechnicalConditions& conditions = root.bloc().technicalConditions();
            const TechnicalCondition* stopped =
                conditions.find(TechnicalKind::journalStopped, TechnicalSubject::station());
            if (writable) {
                EXPECT_EQ(status.state, JournalStatus::State::running) << status.message;
                EXPECT_FALSE(stopped);
                // A technical condition that starts and ends is kept in the journal.
                bool ended = false;
                const Subscription changes = conditions.changeStream().listen([&](const TechnicalConditionChange& c) {
                    ended = ended || c.what == TechnicalConditionChange::What::ended;
                });
                conditions.raise(serverLostCondition(server.key(), 2));
                conditions.clear(TechnicalKind::serverLost, TechnicalSubject::server(server.key()));
                EXPECT_TRUE(waitUntil([&] { return ended; }));
            } else {
                EXPECT_EQ(status.state, JournalStatus::State::stopped);
                EXPECT_FALSE(status.message.empty());
                ASSERT_TRUE(stopped) << "the technical band names the stopped journal";
                EXPECT_EQ(stopped->detail, status.message);
                EXPECT_TRUE(waitUntil([&] { return !statuses.empty() && statuses.back().droppedRecords > 0; }))
                    << "the records refused while stopped are counted where the screens see them";
            }
        }
        if (writable) {
            JournalReader reader(options.path);
            const auto patients = reader.patients();
            ASSERT_EQ(patients.size(), 2u);
            for (const auto& p : patients) {
                EXPECT_EQ(p.key.serverKey, server.key());
                EXPECT_FALSE(reader.ecg(p.key, 0, kForever).empty()) << p.key.patientId;
            }
            JournalEventFilter technical;
            technical.kinds = {journal_events::kTechnicalCondition};
            auto events = reader.events(technical);
            std::erase_if(events, [](const JournalEvent& e) { return e.fields.value("condition") != "serverLost"; });
            ASSERT_EQ(events.size(), 2u);
            for (std::size_t i = 0; i < events.size(); ++i) {
                EXPECT_EQ(events[i].key.serverKey, server.key());
                EXPECT_EQ(events[i].fields.value("condition").toString(), "serverLost");
                EXPECT_EQ(events[i].fields.value("active").toBool(), i == 0);
            }
        }
        disposeCachedUnits();
    }
    sim.stop();
    EXPECT_TRUE(waitUntil([] { return liveGrpcCalls() == 0; }, 5000));
    QCoreApplication::processEvents();
    ServiceRegistry::instance().reset();
}

// The station's own start-up, window and registry in a process of its own (station_watch_bench),
// ended as a logout or a shutdown ends it.
TEST(StationJournalTest, SigtermWithLiveStreamsClosesInOrderAndLeavesASoundJournal)
{
    constexpr int kPatients = 16;
    sim::SimulatorConfig config;
    config.patients = kPatients;
    sim::BedsideSimulator sim(config);
    sim.start();
    QTemporaryDir dir;
    const std::string file = dir.filePath(QStringLiteral("journal.sqlite")).toStdString();

    QProcess station;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    station.setProcessEnvironment(env);
    station.start(QStringLiteral(PULSA_STATION_WATCH_PROGRAM),
                  {QString::fromStdString(sim.address()), QStringLiteral("--journal"), QString::fromStdString(file)});
    QStringList lines;
    auto take = [&] {
        while (station.canReadLine())
            lines.append(QString::fromUtf8(station.readLine()).trimmed());
    };
    std::set<QString> connected;
    ASSERT_TRUE(waitUntil(
        [&] {
            take();
            for (const QString& line : lines)
                if (json(line)["event"] == "status" && json(line)["status"] == "connected")
                    connected.insert(json(line)["patientId"].toString());
            return int(connected.size()) == kPatients;
        },
        30000))
        << "connected: " << connected.size() << "\n"
        << station.readAllStandardError().toStdString();
    // Every patient's ECG is in the journal, read while the station writes it. A reader that comes
    // while the station is still making the file finds no journal yet and tries again.
    std::string readError;
    ASSERT_TRUE(waitUntil(
        [&] {
            readError.clear();
            try {
                JournalReader reader(file);
                const auto patients = reader.patients();
                return patients.size() == std::size_t(kPatients) &&
                       std::all_of(patients.begin(), patients.end(),
                                   [&](const JournalPatient& p) { return !reader.ecg(p.key, 0, kForever).empty(); });
            } catch (const std::exception& e) {
                readError = e.what();
                return false;
            }
        },
        15000))
        << readError;

    const std::int64_t signalled = utcMicrosNow();
    ::kill(static_cast<pid_t>(station.processId()), SIGTERM);
    ASSERT_TRUE(station.waitForFinished(10000));
    take();
    EXPECT_EQ(station.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(station.exitCode(), 0) << station.readAllStandardError().toStdString();
    const QJsonObject summary = json(lines.value(lines.size() - 1));
    EXPECT_EQ(summary["event"], "summary");
    EXPECT_EQ(summary["journal"], "running");
    EXPECT_EQ(summary["journalDropped"], 0);

    EXPECT_EQ(integrityCheck(file), "ok");
    JournalReader reader(file);
    // What arrived up to the signal was written out at the close.
    for (const JournalPatient& p : reader.patients()) {
        const auto pieces = reader.ecg(p.key, signalled - 10 * kSecond, kForever);
        ASSERT_FALSE(pieces.empty()) << p.key.patientId;
        EXPECT_GT(pieces.back().endUtc(), signalled - kSecond) << p.key.patientId;
    }
    sim.stop();
}
