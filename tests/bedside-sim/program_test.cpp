// pulsa-bedside-sim as it runs, on real time: a short smoke test of the program, its ready line and its
// stop on SIGTERM. Rates and counts are checked in virtual time by the simulator's own tests.
#include "sim_client.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>

using namespace pulsa::sim::testing;
using namespace std::chrono_literals;

extern char** environ;

namespace {

// The program as a child process with its standard output on a pipe; killed if a test leaves it running.
class Program {
public:
    explicit Program(std::vector<std::string> args)
    {
        args.insert(args.begin(), PULSA_SIM_PROGRAM);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2];
        if (pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, out[1]);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        m_stdout = out[0];
    }

    ~Program()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_stdout >= 0)
            close(m_stdout);
    }

    bool started() const { return m_pid > 0; }

    // The first line of output, or nothing when none came within `timeout`.
    std::optional<std::string> firstLine(std::chrono::milliseconds timeout)
    {
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (text.find('\n') == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{m_stdout, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return std::nullopt;
            char buffer[256];
            const ssize_t n = read(m_stdout, buffer, sizeof buffer);
            if (n <= 0)
                return std::nullopt;
            text.append(buffer, static_cast<size_t>(n));
        }
        return text.substr(0, text.find('\n'));
    }

    // Sends SIGTERM; the exit status, or nothing when the program did not end within `timeout`.
    std::optional<int> terminate(std::chrono::milliseconds timeout)
    {
        kill(m_pid, SIGTERM);
        int status = 0;
        const bool ended = waitFor([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, timeout);
        if (!ended)
            return std::nullopt;
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
    int m_stdout = -1;
};

}  // namespace

TEST(BedsideSimProgram, ReportsThePortItBoundAndStreamsLiveDataUntilTerminated)
{
    Program program({"--port", "0", "--patients", "2", "--no-scenario", "--quiet"});
    ASSERT_TRUE(program.started());
    const auto line = program.firstLine(10s);
    ASSERT_TRUE(line) << "no ready line";
    std::smatch match;
    ASSERT_TRUE(
        std::regex_match(*line, match, std::regex(R"(pulsa-bedside-sim listening on (\S+):(\d+) with 2 patients)")))
        << *line;
    const int port = std::stoi(match[2]);
    ASSERT_GT(port, 0);

    auto stub = pulsagrpc::PulsaGrpcService::NewStub(
        grpc::CreateChannel(match[1].str() + ":" + match[2].str(), grpc::InsecureChannelCredentials()));
    grpc::ClientContext context;
    setDeadline(context, 10s);
    pulsagrpc::GetEcgSampleStreamRequest request;
    request.set_patientid("P002");
    auto reader = stub->GetEcgSampleStream(&context, request);
    pulsagrpc::EcgSample chunk;
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(reader->Read(&chunk)) << "chunk " << i;
        EXPECT_EQ(chunk.patientid(), "P002");
        EXPECT_EQ(chunk.ecg_size(), 16);
    }

    EXPECT_EQ(program.terminate(10s), 0);
    while (reader->Read(&chunk)) {
    }
    EXPECT_EQ(reader->Finish().error_code(), grpc::StatusCode::UNAVAILABLE);
}
