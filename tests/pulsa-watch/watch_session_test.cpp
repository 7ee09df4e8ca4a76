// The headless monitor's session against the in-process simulator: the JSON lines it writes.
#include "client_test_support.h"

#include "core/qt_scheduler.h"

#include "bedside_simulator.h"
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
