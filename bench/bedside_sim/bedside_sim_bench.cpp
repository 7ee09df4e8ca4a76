// Runs pulsa-bedside-sim as a child process with 64 patients, consumes all 64 x 3 live streams through the
// generated stub (callback client API) and measures the server's CPU share and memory from /proc.
//
// usage: bedside_sim_bench [--seconds N] [--patients N] [--sim PATH]
#include "process_stats.h"

#include "pulsa.grpc.pb.h"

#include <grpcpp/grpcpp.h>

#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Counters {
    std::atomic<int64_t> sampleMessages{0};
    std::atomic<int64_t> samples{0};
    std::atomic<int64_t> parameters{0};
    std::atomic<int64_t> recordingStates{0};
    std::atomic<int> open{0};
    std::mutex mutex;
    std::condition_variable allDone;
};

template <typename Request, typename Msg>
class StreamReader final : public grpc::ClientReadReactor<Msg> {
public:
    using Starter = void (pulsagrpc::PulsaGrpcService::Stub::async_interface::*)(grpc::ClientContext*, const Request*,
                                                                                 grpc::ClientReadReactor<Msg>*);

    StreamReader(pulsagrpc::PulsaGrpcService::Stub& stub, Starter starter, const std::string& id, Counters& counters)
        : m_counters(counters)
    {
        m_request.set_patientid(id);
        ++m_counters.open;
        (stub.async()->*starter)(&m_context, &m_request, this);
        this->StartRead(&m_msg);
        this->StartCall();
    }

    void cancel() { m_context.TryCancel(); }
    grpc::Status status() const { return m_status; }

    void OnReadDone(bool ok) override
    {
        if (!ok)
            return;
        if constexpr (std::is_same_v<Msg, pulsagrpc::EcgSample>) {
            ++m_counters.sampleMessages;
            m_counters.samples += m_msg.ecg_size();
        } else if constexpr (std::is_same_v<Msg, pulsagrpc::EcgParameter>) {
            ++m_counters.parameters;
        } else {
            ++m_counters.recordingStates;
        }
        this->StartRead(&m_msg);
    }

    void OnDone(const grpc::Status& status) override
    {
        m_status = status;
        std::lock_guard lock(m_counters.mutex);
        --m_counters.open;
        m_counters.allDone.notify_all();
    }

private:
    Counters& m_counters;
    grpc::ClientContext m_context;
    Request m_request;
    Msg m_msg;
    grpc::Status m_status;
};

}  // namespace

int main(int argc, char** argv)
{
    int seconds = 20;
    int patients = 64;
    std::string program = PULSA_SIM_PROGRAM;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--seconds")
            seconds = std::max(1, std::atoi(argv[i + 1]));
        else if (arg == "--patients")
            patients = std::max(1, std::atoi(argv[i + 1]));
        else if (arg == "--sim")
            program = argv[i + 1];
    }

    int out[2];
    if (pipe(out) != 0) {
        std::perror("pipe");
        return 1;
    }
    const std::string patientArg = std::to_string(patients);
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execl(program.c_str(), program.c_str(), "--port", "0", "--patients", patientArg.c_str(), "--no-scenario",
              "--quiet", static_cast<char*>(nullptr));
        std::perror("exec pulsa-bedside-sim");
        _exit(127);
    }
    close(out[1]);
    FILE* childOut = fdopen(out[0], "r");
    char line[256] = {};
    if (!childOut || !std::fgets(line, sizeof line, childOut)) {
        std::cerr << "the simulator did not report ready\n";
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
        return 1;
    }
    std::cout << line;
    const char* at = std::strstr(line, "listening on ");
    if (!at) {
        std::cerr << "unexpected ready line\n";
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
        return 1;
    }
    std::string address(at + std::strlen("listening on "));
    address = address.substr(0, address.find(' '));

    auto channel = grpc::CreateChannel(address, grpc::InsecureChannelCredentials());
    auto stub = pulsagrpc::PulsaGrpcService::NewStub(channel);
    Counters counters;
    using SampleReader = StreamReader<pulsagrpc::GetEcgSampleStreamRequest, pulsagrpc::EcgSample>;
    using ParameterReader = StreamReader<pulsagrpc::GetEcgParameterStreamRequest, pulsagrpc::EcgParameter>;
    using StateReader = StreamReader<pulsagrpc::ByPatientIdRequest, pulsagrpc::EcgRecordingState>;
    std::vector<std::unique_ptr<SampleReader>> sampleReaders;
    std::vector<std::unique_ptr<ParameterReader>> parameterReaders;
    std::vector<std::unique_ptr<StateReader>> stateReaders;
    for (int i = 1; i <= patients; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "P%03d", i);
        parameterReaders.push_back(std::make_unique<ParameterReader>(
            *stub, &pulsagrpc::PulsaGrpcService::Stub::async_interface::GetEcgParameterStream, id, counters));
        stateReaders.push_back(std::make_unique<StateReader>(
            *stub, &pulsagrpc::PulsaGrpcService::Stub::async_interface::GetEcgRecordingStateStream, id, counters));
        sampleReaders.push_back(std::make_unique<SampleReader>(
            *stub, &pulsagrpc::PulsaGrpcService::Stub::async_interface::GetEcgSampleStream, id, counters));
    }

    std::this_thread::sleep_for(std::chrono::seconds(2));  // warm-up: connections, first messages
    const double server0 = pulsa::bench::processCpuSeconds(child);
    const double client0 = pulsa::bench::processCpuSeconds();
    const int64_t samples0 = counters.samples, parameters0 = counters.parameters;
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const auto t1 = Clock::now();
    const double server1 = pulsa::bench::processCpuSeconds(child);
    const long serverRssKb = pulsa::bench::residentKb(child);
    const long serverPeakKb = pulsa::bench::peakResidentKb(child);
    const double client1 = pulsa::bench::processCpuSeconds();
    const int64_t samples1 = counters.samples, parameters1 = counters.parameters;
    const int openAtEnd = counters.open;

    const double wall = std::chrono::duration<double>(t1 - t0).count();
    const double serverCpu = 100.0 * (server1 - server0) / wall;
    const double clientCpu = 100.0 * (client1 - client0) / wall;
    const double samplesPerS = (samples1 - samples0) / wall;
    const double parametersPerS = (parameters1 - parameters0) / wall;

    // Stop the server with open streams: every client call must end, promptly.
    const auto s0 = Clock::now();
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    const double stopMs = std::chrono::duration<double, std::milli>(Clock::now() - s0).count();
    {
        std::unique_lock lock(counters.mutex);
        if (!counters.allDone.wait_for(lock, std::chrono::seconds(5), [&] { return counters.open == 0; })) {
            lock.unlock();
            for (auto& r : sampleReaders)
                r->cancel();
            for (auto& r : parameterReaders)
                r->cancel();
            for (auto& r : stateReaders)
                r->cancel();
            lock.lock();
            counters.allDone.wait(lock, [&] { return counters.open == 0; });
        }
    }
    fclose(childOut);

    std::printf("streams open during the run: %d of %d; expected %d samples/s and %d parameters/s\n", openAtEnd,
                patients * 3, patients * 128, patients);
    std::printf("server exit status %d after %.0f ms; server peak RSS %.1f MB\n",
                WIFEXITED(status) ? WEXITSTATUS(status) : -1, stopMs, serverPeakKb / 1024.0);
    std::printf(
        "patients=%d streams=%d seconds=%.1f samples_per_s=%.1f params_per_s=%.1f server_cpu_pct=%.2f "
        "server_rss_mb=%.1f client_cpu_pct=%.2f stop_ms=%.0f\n",
        patients, patients * 3, wall, samplesPerS, parametersPerS, serverCpu, serverRssKb / 1024.0, clientCpu, stopMs);
    return 0;
}
