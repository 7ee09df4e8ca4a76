// pulsa-watch: follows bedside servers from the command line and prints one JSON object per line.
#include "watch_session.h"

#include "client/grpc_bridge.h"
#include "client/pulsa_client_configuration.h"
#include "line_output.h"
#include "termination_signals.h"

#include "core/alarm_ringer.h"
#include "core/jsonify.h"
#include "core/qt_scheduler.h"
#include "core/service_registry.h"
#include "journal_link/registry_journal.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: pulsa-watch HOST:PORT [HOST:PORT ...] [--seconds N] [--journal FILE]\n"
    "  Connects each server and prints JSON lines: units, alarm, clear, connect, server, status,\n"
    "  problems, technical (a server lost, a patient's data stalled). Each line names its server\n"
    "  by its key, HOST:PORT (\"server\"): two servers on one host are two servers, and a server\n"
    "  that cannot be connected leaves the others watched.\n"
    "  --seconds N      stop after N seconds (default: until SIGINT or SIGTERM)\n"
    "  --journal FILE   record every patient of every server (ECG, rates, events) into the journal\n"
    "                   FILE, as the station does (pulsa-journal reads it); a journal line says\n"
    "                   when it stops or runs again\n"
    "  Exit status 1 when no server could be connected, 2 for a usage error or a journal that cannot\n"
    "  be written.\n";

int usageError(const std::string& message)
{
    std::cerr << "pulsa-watch: " << message << "\n" << kUsage;
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace pulsa;
    QCoreApplication app(argc, argv);

    std::vector<watch::ServerAddress> servers;
    int seconds = 0;
    std::optional<std::string> journalPath;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (arg == "--seconds") {
            if (i + 1 >= argc)
                return usageError("--seconds needs a number");
            try {
                std::size_t used = 0;
                const std::string value = argv[++i];
                seconds = std::stoi(value, &used);
                if (used != value.size() || seconds <= 0)
                    throw std::invalid_argument(value);
            } catch (const std::exception&) {
                return usageError("--seconds needs a positive whole number");
            }
            continue;
        }
        if (arg == "--journal") {
            if (i + 1 >= argc || std::string(argv[i + 1]).empty())
                return usageError("--journal needs a file");
            journalPath = QFileInfo(QString::fromLocal8Bit(argv[++i])).absoluteFilePath().toStdString();
            continue;
        }
        auto address = watch::parseServerAddress(arg);
        if (!address)
            return usageError("not a HOST:PORT address: " + arg);
        servers.push_back(*address);
    }
    if (servers.empty())
        return usageError("no server given");

    GrpcLibraryScope grpcLibrary;  // outlives the scheduler and whatever its queue still holds
    QtScheduler scheduler;
    Scheduler::setInstance(&scheduler);
    auto& registry = ServiceRegistry::instance();
    registry.registerSingleton<AlarmRinger>([] { return std::make_shared<watch::SilentAlarmRinger>(); });
    registry.registerSingleton<PulsaClientConfiguration>(
        [] { return std::make_shared<PulsaClientConfiguration>(PulsaClientConfiguration{true}); });

    tools::quitOnTerminationSignals(app);
    if (seconds > 0)
        QTimer::singleShot(seconds * 1000, &app, [&app] { app.quit(); });

    int connected = 0;
    {
        watch::WatchSession session(tools::writeLine);
        std::unique_ptr<RegistryJournal> journal;
        Subscription journalLines;
        if (journalPath) {
            JournalOptions options;
            options.path = *journalPath;
            journal = std::make_unique<RegistryJournal>(session, options);
            // A clinic recording without a screen must know at once that nothing would be kept.
            const JournalStatus status = journal->journal().waitForStart();
            if (status.state != JournalStatus::State::running) {
                std::cerr << "pulsa-watch: cannot write the journal " << *journalPath << ": "
                          << (status.message.empty() ? std::string("it did not open in time") : status.message) << "\n";
                return 2;
            }
            // {"event":"journal",…} when it stops (the system's reason) or runs again.
            journalLines =
                journal->statusStream().listen([last = std::optional<JournalStatus>()](const JournalStatus& s) mutable {
                    if (last && last->state == s.state && last->message == s.message)
                        return;
                    last = s;
                    tools::writeLine(JsonValue::object({{"event", "journal"},
                                                        {"path", s.path},
                                                        {"status", journalStateName(s.state)},
                                                        {"message", s.message},
                                                        {"dropped", static_cast<std::int64_t>(s.droppedRecords)}})
                                         .dump());
                });
        }
        session.connectAll(servers).then(
            [&](int n) {
                if (n == 0)
                    app.quit();
            },
            [&](const Error&) { app.quit(); });
        app.exec();
        // Connects that finished before an early stop count as well.
        connected = session.connectedCount();
    }
    // The session's calls are cancelled; give them a moment to end before the library goes away,
    // and let the work the session abandoned unwind.
    waitForGrpcCallsToEnd(std::chrono::seconds(2));
    runLeftoverPostedWork();
    return connected > 0 ? 0 : 1;
}
