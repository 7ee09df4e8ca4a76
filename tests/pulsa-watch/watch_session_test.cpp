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

#include <set>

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

TEST(WatchSession, WritesConnectUnitsStatusAlarmAndClearLinesNamingTheServer)
{
    QtScheduler scheduler;
    Scheduler* previous = Scheduler::hasInstance() ? &Scheduler::instance() : nullptr;
    Scheduler::setInstance(&scheduler);
    registerClientServices();
    std::vector<QJsonObject> lines;
    {
        // Two servers on one host, each with a patient of the same identifier.
        sim::SimulatorConfig config;
        config.patients = 0;
        sim::BedsideSimulator simA(config);
        sim::BedsideSimulator simB(config);
        simA.start();
        simB.start();
        sim::SimPatient patient;
        patient.id = uniquePatientId("W");
        patient.name = "Coco";
        simA.admit(patient);
        patient.name = "Nabi";
        simB.admit(patient);
        const auto keyA = QStringLiteral("127.0.0.1:%1").arg(simA.port());
        const auto keyB = QStringLiteral("127.0.0.1:%1").arg(simB.port());

        watch::WatchSession session([&](const std::string& line) {
            QJsonParseError error;
            auto doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
            ASSERT_EQ(error.error, QJsonParseError::NoError) << line;
            lines.push_back(doc.object());
        });
        auto linesOf = [&](const char* event) {
            std::vector<QJsonObject> found;
            std::copy_if(lines.begin(), lines.end(), std::back_inserter(found),
                         [&](const QJsonObject& o) { return o["event"] == event; });
            return found;
        };
        // A bad address between two good ones is reported and leaves them watched.
        const RefusedPort refused;
        auto connected = valueOf(session.connectAll(
            {{"127.0.0.1", simA.port()}, {"127.0.0.1", refused.port()}, {"127.0.0.1", simB.port()}}));
        EXPECT_EQ(connected, 2);
        const auto connects = linesOf("connect");
        ASSERT_EQ(connects.size(), 3u);
        EXPECT_EQ(connects[0]["server"], keyA);
        EXPECT_EQ(connects[0]["ok"], true);
        EXPECT_EQ(connects[1]["server"], QStringLiteral("127.0.0.1:%1").arg(refused.port()));
        EXPECT_EQ(connects[1]["ok"], false);
        EXPECT_EQ(connects[2]["server"], keyB);
        EXPECT_EQ(connects[2]["ok"], true);

        const auto unitsOf = [&] {
            const auto published = linesOf("units");
            return published.empty() ? QJsonArray() : published.back()["units"].toArray();
        };
        ASSERT_TRUE(waitUntil([&] { return unitsOf().size() == 2; }));
        std::set<std::pair<QString, QString>> shown;
        for (const auto& value : unitsOf()) {
            const auto entry = value.toObject();
            for (const char* key :
                 {"patientId", "patientName", "server", "status", "hr", "rr", "problems", "alarms", "snoozed"})
                EXPECT_TRUE(entry.contains(key)) << key;
            EXPECT_EQ(entry["patientId"], QString::fromStdString(patient.id));
            shown.insert({entry["server"].toString(), entry["patientName"].toString()});
        }
        EXPECT_EQ(shown, (std::set<std::pair<QString, QString>>{{keyA, "Coco"}, {keyB, "Nabi"}}));
        ASSERT_TRUE(waitUntil([&] { return linesOf("status").size() >= 2; }));
        for (const auto& status : linesOf("status"))
            EXPECT_EQ(status["status"], "connected") << status["server"].toString().toStdString();

        auto unit = ClientMonitorUnit::fromPatientId({keyA.toStdString(), patient.id});
        ASSERT_TRUE(unit);
        unit->addAlarms({alarmOf(patient.id, AlarmType::hrHigh)});
        unit->clearAlarms();
        ASSERT_EQ(linesOf("alarm").size(), 1u);
        ASSERT_EQ(linesOf("clear").size(), 1u);
        const auto alarm = linesOf("alarm").front();
        EXPECT_EQ(alarm["alarmType"], "hrHigh");
        EXPECT_EQ(alarm["patientName"], "Coco");
        EXPECT_EQ(alarm["server"], keyA);
        EXPECT_EQ(linesOf("clear").front()["server"], keyA);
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
        auto unit = ClientMonitorUnit::fromPatientId({"127.0.0.1:" + std::to_string(sim.port()), patient.id});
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
            EXPECT_EQ(problemLines[i].keys(), (QStringList{"event", "patientId", "problems", "server"}));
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

// A server without patients shows no unit: its own line says when it is lost, and so does the
// technical alarm line of its loss.
TEST(WatchSession, WritesAServerLineAndATechnicalLineWhenItsServerIsLost)
{
    QtScheduler scheduler;
    Scheduler* previous = Scheduler::hasInstance() ? &Scheduler::instance() : nullptr;
    Scheduler::setInstance(&scheduler);
    registerClientServices();
    std::vector<QString> statuses;
    std::vector<QJsonObject> technical;
    {
        sim::SimulatorConfig config;
        config.patients = 0;
        sim::BedsideSimulator sim(config);
        sim.start();
        watch::WatchSession session([&](const std::string& line) {
            const auto object = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
            if (object["event"] == "server") {
                EXPECT_EQ(object["server"], QStringLiteral("127.0.0.1:%1").arg(sim.port()));
                statuses.push_back(object["status"].toString());
            }
            if (object["event"] == "technical")
                technical.push_back(object);
        });
        ASSERT_EQ(valueOf(session.connectAll({{"127.0.0.1", sim.port()}})), 1);
        ASSERT_TRUE(waitUntil([&] { return !statuses.empty(); }));
        EXPECT_EQ(statuses, std::vector<QString>{"connected"});
        sim.stop();
        EXPECT_TRUE(waitUntil([&] { return statuses.size() == 2; }, 5000));
        EXPECT_EQ(statuses, (std::vector<QString>{"connected", "notFound"}));
        ASSERT_TRUE(waitUntil([&] { return !technical.empty(); }));
        const QJsonObject& line = technical.front();
        EXPECT_EQ(line["kind"], "serverLost");
        EXPECT_EQ(line["active"], true);
        EXPECT_EQ(line["subject"], "server");
        EXPECT_EQ(line["server"], QStringLiteral("127.0.0.1:%1").arg(sim.port()));
        EXPECT_EQ(line["patients"], 0);
        EXPECT_EQ(line["detail"], "0 patients not monitored");
    }
    EXPECT_TRUE(waitUntil([] { return liveGrpcCalls() == 0; }, 5000));
    QCoreApplication::processEvents();
    ServiceRegistry::instance().reset();
    Scheduler::setInstance(previous);
}
