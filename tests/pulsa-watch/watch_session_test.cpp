// The headless monitor's session against the in-process simulator: the JSON lines it writes.
#include "client_test_support.h"

#include "core/qt_scheduler.h"

#include "bedside_simulator.h"
#include "manual_sim_clock.h"
#include "refused_port.h"
#include "watch_session.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace pulsa;
using namespace pulsa::testing;

TEST(WatchAddress, ParsesHostAndPort)
{
    struct Case {
        const char* text;
        bool valid;
        const char* host;
        int port;
    };
    const Case cases[] = {
        {"127.0.0.1:5000", true, "127.0.0.1", 5000},
        {"ward-3:1", true, "ward-3", 1},
        {"[::1]:65535", true, "::1", 65535},
        {"host", false, "", 0},
        {"host:", false, "", 0},
        {":5000", false, "", 0},
        {"host:0", false, "", 0},
        {"host:65536", false, "", 0},
        {"host:12ab", false, "", 0},
        {"::1:5000", false, "", 0},
    };
    for (const auto& c : cases) {
        auto parsed = watch::parseServerAddress(c.text);
        ASSERT_EQ(parsed.has_value(), c.valid) << c.text;
        if (parsed) {
            EXPECT_EQ(parsed->host, c.host) << c.text;
            EXPECT_EQ(parsed->port, c.port) << c.text;
        }
    }
}

TEST(WatchSession, WritesConnectUnitsStatusAlarmAndClearLines)
{
    QtScheduler scheduler;
    Scheduler* previous = Scheduler::hasInstance() ? &Scheduler::instance() : nullptr;
    Scheduler::setInstance(&scheduler);
    registerClientServices();
    std::vector<QJsonObject> lines;
    {
        sim::SimulatorConfig config;
        config.patients = 0;
        sim::BedsideSimulator sim(config);
        sim.start();
        sim::SimPatient patient;
        patient.id = uniquePatientId("W");
        patient.name = "Coco";
        sim.admit(patient);

        watch::WatchSession session([&](const std::string& line) {
            QJsonParseError error;
            auto doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
            ASSERT_EQ(error.error, QJsonParseError::NoError) << line;
            lines.push_back(doc.object());
        });
        auto count = [&](const char* event) {
            return std::count_if(lines.begin(), lines.end(), [&](const QJsonObject& o) { return o["event"] == event; });
        };
        const RefusedPort refused;
        auto connected = valueOf(session.connectAll({{"127.0.0.1", sim.port()}, {"127.0.0.1", refused.port()}}));
        EXPECT_EQ(connected, 1) << "the second address has the same host, so it replaces the first and fails";
        ASSERT_TRUE(waitUntil([&] { return count("units") > 0 && count("status") > 0; }));

        const auto first =
            std::find_if(lines.begin(), lines.end(), [](const QJsonObject& o) { return o["event"] == "connect"; });
        ASSERT_NE(first, lines.end());
        EXPECT_EQ((*first)["ok"], true);
        EXPECT_EQ((*first)["server"], "127.0.0.1");

        auto unit = ClientMonitorUnit::fromPatientId(patient.id);
        ASSERT_TRUE(unit);
        unit->addAlarms({alarmOf(patient.id, AlarmType::hrHigh)});
        unit->clearAlarms();
        ASSERT_EQ(count("alarm"), 1);
        ASSERT_EQ(count("clear"), 1);
        const auto alarm =
            *std::find_if(lines.begin(), lines.end(), [](const QJsonObject& o) { return o["event"] == "alarm"; });
        EXPECT_EQ(alarm["alarmType"], "hrHigh");
        EXPECT_EQ(alarm["patientName"], "Coco");

        const auto units =
            *std::find_if(lines.begin(), lines.end(), [](const QJsonObject& o) { return o["event"] == "units"; });
        const auto entry = units["units"].toArray().at(0).toObject();
        for (const char* key :
             {"patientId", "patientName", "server", "status", "hr", "rr", "problems", "alarms", "snoozed"})
            EXPECT_TRUE(entry.contains(key)) << key;
        EXPECT_EQ(entry["patientId"], QString::fromStdString(patient.id));
        disposeCachedUnits();
    }
    EXPECT_TRUE(waitUntil([] { return liveGrpcCalls() == 0; }, 5000));
    QCoreApplication::processEvents();
    ServiceRegistry::instance().reset();
    Scheduler::setInstance(previous);
}

TEST(WatchSession, WritesAUnitsProblemsWhenRaisedAndWhenRecovered)
{
    QtScheduler scheduler;
    Scheduler* previous = Scheduler::hasInstance() ? &Scheduler::instance() : nullptr;
    Scheduler::setInstance(&scheduler);
    registerClientServices();
    std::vector<QJsonObject> problemLines;
    {
        // The server's clock stands still, so only the rates fed below reach the unit.
        sim::SimulatorConfig config;
        config.patients = 0;
        config.clock = std::make_shared<sim::testing::ManualSimClock>();
        sim::BedsideSimulator sim(config);
        sim.start();
        sim::SimPatient patient;
        patient.id = uniquePatientId("W");
        sim.admit(patient);

        watch::WatchSession session([&](const std::string& line) {
            const auto object = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
            if (object["event"] == "problems")
                problemLines.push_back(object);
        });
        ASSERT_EQ(valueOf(session.connectAll({{"127.0.0.1", sim.port()}})), 1);
        auto unit = ClientMonitorUnit::fromPatientId(patient.id);
        ASSERT_TRUE(unit);
        ASSERT_TRUE(waitUntil([&] { return unit->ecgConnectStatus() == ConnectStatus::connected; }));
        const auto feed = [&](int hr, int rr) {
            for (int i = 0; i < MonitorUnit::kAlarmBatchSize; ++i)
                unit->onGetEcgSampleData(EcgSampleData{hr, rr, {}});
            QCoreApplication::processEvents();
        };

        feed(100, 20);  // in the limits (the first rates also settle the RR): nothing
        feed(250, 20);  // HR above the limit: raised, with an alarm
        feed(250, 20);  // still above: no change, no line
        feed(250, 90);  // RR above too: raised
        feed(100, 20);  // both back in their limits: recovered, no alarm event
        const std::vector<std::vector<QString>> expected = {{"hrHigh"}, {"hrHigh", "rrHigh"}, {}};
        waitUntil([&] { return problemLines.size() >= expected.size(); }, 1000);
        ASSERT_EQ(problemLines.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(problemLines[i].keys(), (QStringList{"event", "patientId", "problems"}));
            EXPECT_EQ(problemLines[i]["patientId"], QString::fromStdString(patient.id));
            std::vector<QString> problems;
            for (const auto& value : problemLines[i]["problems"].toArray())
                problems.push_back(value.toString());
            EXPECT_EQ(problems, expected[i]) << "line " << i;
        }
        disposeCachedUnits();
    }
    EXPECT_TRUE(waitUntil([] { return liveGrpcCalls() == 0; }, 5000));
    QCoreApplication::processEvents();
    ServiceRegistry::instance().reset();
    Scheduler::setInstance(previous);
}

// A server without patients shows no unit: its own line says when it is lost.
TEST(WatchSession, WritesAServerLineWhenItsServerIsLost)
{
    QtScheduler scheduler;
    Scheduler* previous = Scheduler::hasInstance() ? &Scheduler::instance() : nullptr;
    Scheduler::setInstance(&scheduler);
    registerClientServices();
    std::vector<QString> statuses;
    {
        sim::SimulatorConfig config;
        config.patients = 0;
        sim::BedsideSimulator sim(config);
        sim.start();
        watch::WatchSession session([&](const std::string& line) {
            const auto object = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
            if (object["event"] == "server") {
                EXPECT_EQ(object["server"], "127.0.0.1");
                statuses.push_back(object["status"].toString());
            }
        });
        ASSERT_EQ(valueOf(session.connectAll({{"127.0.0.1", sim.port()}})), 1);
        ASSERT_TRUE(waitUntil([&] { return !statuses.empty(); }));
        EXPECT_EQ(statuses, std::vector<QString>{"connected"});
        sim.stop();
        EXPECT_TRUE(waitUntil([&] { return statuses.size() == 2; }, 5000));
        EXPECT_EQ(statuses, (std::vector<QString>{"connected", "notFound"}));
    }
    EXPECT_TRUE(waitUntil([] { return liveGrpcCalls() == 0; }, 5000));
    QCoreApplication::processEvents();
    ServiceRegistry::instance().reset();
    Scheduler::setInstance(previous);
}
