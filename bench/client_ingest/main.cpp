// Client ingest benchmark. A forked child runs the bedside simulator with 64 patients; this process
// connects the client registry to it and counts what reaches the monitor units on the UI thread
// (ECG sample blocks on ecgStream, parameter updates on ecgSampleDataStream). Two loads: the
// simulator's normal pacing (16 samples per message) and a stress pacing (1 sample per message).
// CPU is this process's alone (user + system), so it covers gRPC's threads as well as the UI thread.
#include "client/grpc_bridge.h"
#include "client/pulsa_client_bloc.h"
#include "client/pulsa_client_configuration.h"

#include "core/alarm_ringer.h"
#include "core/qt_scheduler.h"
#include "core/service_registry.h"

#include "bedside_simulator.h"
#include "process_stats.h"

#include <QtCore/qtestsupport_core.h>
#include <QCoreApplication>

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>

#include <chrono>
#include <string>

using namespace pulsa;
using bench::processCpuSeconds;
using bench::threadCpuSeconds;

namespace {

constexpr int kPatients = 64;
constexpr int kWarmupMs = 3000;
constexpr int kMeasureMs = 10000;

class SilentRinger : public AlarmRinger {
public:
    Future<void> playAlarmSound() override { return makeReadyFuture(); }
};

// The child's side: runs the simulator and writes its port to fd until killed.
int serve(int samplesPerChunk, int fd)
{
    sim::SimulatorConfig config;
    config.patients = kPatients;
    config.samplesPerChunk = samplesPerChunk;
    config.seededRecordings = 0;
    config.historyHours = 0;
    sim::BedsideSimulator simulator(config);
    simulator.start();
    const int port = simulator.port();
    (void)!write(fd, &port, sizeof port);
    close(fd);
    for (;;)
        pause();
}

// Starts this program again as the simulator (a fresh process, so no thread of ours is forked);
// returns its pid and port.
std::pair<pid_t, int> startSimulatorChild(int samplesPerChunk)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {-1, 0};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const std::string pacing = std::to_string(samplesPerChunk);
        const std::string fd = std::to_string(fds[1]);
        execl("/proc/self/exe", "client_ingest_bench", "--serve", pacing.c_str(), fd.c_str(), nullptr);
        _exit(127);
    }
    close(fds[1]);
    int port = 0;
    if (read(fds[0], &port, sizeof port) != sizeof port)
        port = 0;
    close(fds[0]);
    return {pid, port};
}

struct Result {
    double messagesPerSecond = 0;
    double cpuPercent = 0;
    double uiCpuPercent = 0;
    double uiMicrosPerMessage = 0;
    bool ok = false;
};

Result measure(int samplesPerChunk)
{
    Result result;
    auto [pid, port] = startSimulatorChild(samplesPerChunk);
    if (pid <= 0 || port == 0)
        return result;
    {
        ConfiguablePulsaClientBloc registry;
        auto found = registry.onPulsaServerFound({"bench", "127.0.0.1", port});
        (void)QTest::qWaitFor([&] { return found.isReady(); }, 20000);
        if (found.isReady() && found.value()) {
            long long messages = 0;
            SubscriptionGroup subs;
            for (const auto& unit : found.value()->monitorUnits()) {
                subs.add(unit->ecgStream().listen([&](const std::vector<int>&) { ++messages; }));
                subs.add(unit->ecgSampleDataStream().listen([&](const EcgSampleData&) { ++messages; }));
            }
            QTest::qWait(kWarmupMs);
            const long long startMessages = messages;
            const double startCpu = processCpuSeconds();
            const double startUi = threadCpuSeconds();
            const auto startWall = std::chrono::steady_clock::now();
            QTest::qWait(kMeasureMs);
            const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - startWall).count();
            const long long counted = messages - startMessages;
            result.messagesPerSecond = counted / wall;
            result.cpuPercent = 100.0 * (processCpuSeconds() - startCpu) / wall;
            result.uiCpuPercent = 100.0 * (threadCpuSeconds() - startUi) / wall;
            result.uiMicrosPerMessage = counted ? 1e6 * (threadCpuSeconds() - startUi) / counted : 0;
            result.ok = counted > 0;
        }
    }
    waitForGrpcCallsToEnd(std::chrono::seconds(3));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--serve")
        return serve(std::stoi(argv[2]), std::stoi(argv[3]));
    QCoreApplication app(argc, argv);
    GrpcLibraryScope grpcLibrary;
    QtScheduler scheduler;
    Scheduler::setInstance(&scheduler);
    ServiceRegistry::instance().registerSingleton<AlarmRinger>([] { return std::make_shared<SilentRinger>(); });
    ServiceRegistry::instance().registerSingleton<PulsaClientConfiguration>(
        [] { return std::make_shared<PulsaClientConfiguration>(PulsaClientConfiguration{true}); });

    const Result normal = measure(16);
    std::printf("normal pacing (16 samples/message): %.0f msg/s, process CPU %.1f %%, UI thread %.1f %%, %.1f us/msg\n",
                normal.messagesPerSecond, normal.cpuPercent, normal.uiCpuPercent, normal.uiMicrosPerMessage);
    const Result stress = measure(1);
    std::printf("stress pacing (1 sample/message):   %.0f msg/s, process CPU %.1f %%, UI thread %.1f %%, %.1f us/msg\n",
                stress.messagesPerSecond, stress.cpuPercent, stress.uiCpuPercent, stress.uiMicrosPerMessage);
    if (!normal.ok || !stress.ok) {
        std::fprintf(stderr, "client_ingest_bench: no messages arrived\n");
        return 1;
    }
    std::printf(
        "patients=%d msgs_per_s=%.0f cpu_pct=%.1f cpu_pct_per_patient=%.3f ui_cpu_pct=%.1f ui_us_per_msg=%.1f "
        "stress_msgs_per_s=%.0f stress_cpu_pct=%.1f stress_ui_us_per_msg=%.1f\n",
        kPatients, normal.messagesPerSecond, normal.cpuPercent, normal.cpuPercent / kPatients, normal.uiCpuPercent,
        normal.uiMicrosPerMessage, stress.messagesPerSecond, stress.cpuPercent, stress.uiMicrosPerMessage);
    return 0;
}
