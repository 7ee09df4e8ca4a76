#include "sim_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace station_load {

SimProcess::~SimProcess()
{
    stop();
}

bool SimProcess::start(const std::string& program, int patients, const std::string& scenarioPath, std::string* error)
{
    int out[2];
    if (pipe(out) != 0) {
        *error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    const pid_t parent = getpid();
    const std::string patientArg = std::to_string(patients);
    std::vector<std::string> args{program, "--port", "0", "--patients", patientArg, "--quiet"};
    if (scenarioPath.empty())
        args.push_back("--no-scenario");
    else {
        args.push_back("--scenario");
        args.push_back(scenarioPath);
    }
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child < 0) {
        *error = std::string("fork: ") + std::strerror(errno);
        close(out[0]);
        close(out[1]);
        return false;
    }
    if (child == 0) {
        // The simulator must not outlive a benchmark that dies.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(1);
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    m_pid = child;
    m_stdout = out[0];

    // The ready line: "pulsa-bedside-sim listening on HOST:PORT with N patients".
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (line.find('\n') == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{m_stdout, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            *error = "the simulator did not report ready within 20 s";
            stop();
            return false;
        }
        char buf[256];
        const ssize_t n = read(m_stdout, buf, sizeof buf);
        if (n <= 0) {
            *error = "the simulator ended before it was ready";
            stop();
            return false;
        }
        line.append(buf, static_cast<std::size_t>(n));
    }
    const std::string marker = "listening on ";
    const auto at = line.find(marker);
    const auto colon = at == std::string::npos ? std::string::npos : line.find(':', at);
    if (colon == std::string::npos) {
        *error = "unexpected ready line: " + line;
        stop();
        return false;
    }
    m_host = line.substr(at + marker.size(), colon - at - marker.size());
    m_port = std::atoi(line.c_str() + colon + 1);
    return m_port > 0;
}

void SimProcess::stop()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status = 0;
        bool ended = false;
        for (int i = 0; i < 50 && !ended; ++i) {
            ended = waitpid(m_pid, &status, WNOHANG) == m_pid;
            if (!ended)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!ended) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
        }
        m_pid = -1;
    }
    if (m_stdout >= 0) {
        close(m_stdout);
        m_stdout = -1;
    }
}

}  // namespace station_load
