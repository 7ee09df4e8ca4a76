// pulsa-watch: follows bedside servers from the command line and prints one JSON object per line.
#include "watch_session.h"

#include "client/grpc_bridge.h"
#include "client/pulsa_client_configuration.h"
#include "line_output.h"
#include "termination_signals.h"

#include "core/alarm_ringer.h"
#include "core/qt_scheduler.h"
#include "core/service_registry.h"

#include <QCoreApplication>
#include <QTimer>

#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: pulsa-watch HOST:PORT [HOST:PORT ...] [--seconds N]\n"
    "  Connects each server and prints JSON lines: units, alarm, clear, connect, server, status,\n"
    "  problems, technical (a server lost, a patient's data stalled). Each line names its server\n"
    "  by its key, HOST:PORT (\"server\"): two servers on one host are two servers, and a server\n"
    "  that cannot be connected leaves the others watched.\n"
    "  --seconds N  stop after N seconds (default: until SIGINT or SIGTERM)\n"
    "  Exit status 1 when no server could be connected, 2 for a usage error.\n";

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
