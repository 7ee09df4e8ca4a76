// pulsa-bedside-sim: a bedside server for demos, integration tests and load measurements.
#include "bedside_simulator.h"

#include <pthread.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <optional>
#include <string>

namespace {

constexpr const char* kUsage =
    "usage: pulsa-bedside-sim --port P [--host 127.0.0.1] [--patients N] [--seed S] [--no-recording]\n"
    "                         [--scenario FILE | --no-scenario] [--quiet]\n"
    "  --port P        TCP port to listen on; 0 picks a free one, named in the first line of output\n"
    "  --host H        address to listen on (default 127.0.0.1)\n"
    "  --patients N    admitted patients at start (default 8)\n"
    "  --seed S        seed of every generated value (default 1)\n"
    "  --no-recording  answer the ECG recording calls with UNIMPLEMENTED\n"
    "  --scenario FILE timed events and faults (JSON); without it a built-in ward scenario runs\n"
    "  --no-scenario   no timed events at all\n"
    "  --quiet         do not log scenario events to stderr\n";

std::optional<long long> parseNumber(const std::string& text, long long low, long long high)
{
    try {
        size_t used = 0;
        const long long value = std::stoll(text, &used);
        if (used != text.size() || value < low || value > high)
            return std::nullopt;
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

int fail(const std::string& message)
{
    std::cerr << "pulsa-bedside-sim: " << message << "\n" << kUsage;
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace pulsa::sim;
    SimulatorConfig config;
    std::optional<int> port;
    std::optional<int> patients;
    std::optional<uint64_t> seed;
    bool noRecording = false;
    bool noScenario = false;
    bool quiet = false;
    std::string scenarioPath;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc)
                return std::nullopt;
            return std::string(argv[++i]);
        };
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "--port") {
            auto v = value();
            auto n = v ? parseNumber(*v, 0, 65535) : std::nullopt;
            if (!n)
                return fail("--port needs a number from 0 to 65535");
            port = static_cast<int>(*n);
        } else if (arg == "--host") {
            auto v = value();
            if (!v || v->empty())
                return fail("--host needs an address");
            config.host = *v;
        } else if (arg == "--patients") {
            auto v = value();
            auto n = v ? parseNumber(*v, 0, 999) : std::nullopt;
            if (!n)
                return fail("--patients needs a number from 0 to 999");
            patients = static_cast<int>(*n);
        } else if (arg == "--seed") {
            auto v = value();
            auto n = v ? parseNumber(*v, 0, std::numeric_limits<long long>::max()) : std::nullopt;
            if (!n)
                return fail("--seed needs a whole number not below 0");
            seed = static_cast<uint64_t>(*n);
        } else if (arg == "--no-recording") {
            noRecording = true;
        } else if (arg == "--scenario") {
            auto v = value();
            if (!v || v->empty())
                return fail("--scenario needs a file");
            scenarioPath = *v;
        } else if (arg == "--no-scenario") {
            noScenario = true;
        } else if (arg == "--quiet") {
            quiet = true;
        } else {
            return fail("unknown argument " + arg);
        }
    }
    if (!port)
        return fail("--port is required");
    if (!scenarioPath.empty() && noScenario)
        return fail("--scenario and --no-scenario exclude each other");

    std::optional<Scenario> scenario;
    if (!scenarioPath.empty()) {
        std::string error;
        scenario = Scenario::load(scenarioPath, &error);
        if (!scenario) {
            std::cerr << "pulsa-bedside-sim: " << error << "\n";
            return 2;
        }
    } else if (!noScenario) {
        scenario = Scenario::wardLife();
    }
    // The file sets the ward; options given on the command line win.
    if (scenario)
        scenario->applyTo(config);
    config.port = *port;
    if (patients)
        config.patients = *patients;
    if (seed)
        config.seed = *seed;
    if (noRecording)
        config.recordingSupported = false;
    if (!quiet)
        config.log = [](const std::string& line) { std::cerr << "pulsa-bedside-sim: " << line << std::endl; };

    // Block the stop signals in every thread (gRPC's threads inherit the mask) and wait for them here.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    BedsideSimulator sim(config);
    try {
        sim.start();
    } catch (const std::exception& e) {
        std::cerr << "pulsa-bedside-sim: " << e.what() << "\n";
        return 1;
    }
    if (scenario) {
        // Settings were applied to the configuration; runtime flags of the file must not undo options.
        scenario->recordingSupported.reset();
        scenario->patientListNeverEnds.reset();
        sim.runScenario(*scenario);
    }
    std::cout << "pulsa-bedside-sim listening on " << sim.address() << " with " << sim.patients().size() << " patients"
              << std::endl;

    int received = 0;
    sigwait(&stopSignals, &received);
    if (!quiet)
        std::cerr << "pulsa-bedside-sim: stopping" << std::endl;
    sim.stop();
    return 0;
}
