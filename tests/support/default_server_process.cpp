#include "default_server_process.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <stdexcept>

namespace pulsa::testing {

DefaultServerProcess::DefaultServerProcess(Options options)
{
    int in[2];
    int out[2];
    // A server that died must not kill the test through a write to its input.
    signal(SIGPIPE, SIG_IGN);
    if (pipe(in) != 0 || pipe(out) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    std::vector<std::string> args{PULSA_PYTHON3, PULSA_DEFAULT_SERVER_SCRIPT,     "--port", "0",
                                  "--patients",  std::to_string(options.patients)};
    if (options.minPingIntervalMs) {
        args.push_back("--min-ping-interval-ms");
        args.push_back(std::to_string(*options.minPingIntervalMs));
    }
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid < 0)
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (m_pid == 0) {
        // The server must not outlive a test that dies.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(1);
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        setenv("PYTHONPATH", PULSA_PYTHON_GEN_DIR, 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    m_stdin = in[1];
    m_stdout = out[0];
    m_reader = std::thread([this] { readLines(); });
    std::unique_lock lock(m_mutex);
    if (!m_changed.wait_for(lock, std::chrono::seconds(15), [this] { return m_port > 0 || m_ended; }) || !m_port) {
        lock.unlock();
        stop();
        throw std::runtime_error("the default-settings server did not start");
    }
}

DefaultServerProcess::~DefaultServerProcess()
{
    stop();
}

void DefaultServerProcess::stop()
{
    if (m_stdin >= 0) {
        close(m_stdin);
        m_stdin = -1;
    }
    if (m_pid > 0) {
        int status = 0;
        for (int i = 0; i < 300 && waitpid(m_pid, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (waitpid(m_pid, &status, WNOHANG) == 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
        }
        m_pid = -1;
    }
    if (m_reader.joinable())
        m_reader.join();
    if (m_stdout >= 0) {
        close(m_stdout);
        m_stdout = -1;
    }
}

void DefaultServerProcess::readLines()
{
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(m_stdout, buffer, sizeof buffer);
        if (n <= 0)
            break;
        pending.append(buffer, std::size_t(n));
        std::size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            std::lock_guard lock(m_mutex);
            if (line.rfind("listening ", 0) == 0)
                m_port = std::stoi(line.substr(10));
            else if (line.rfind("call ", 0) == 0)
                m_calls.push_back(line.substr(5));
            m_changed.notify_all();
        }
    }
    std::lock_guard lock(m_mutex);
    m_ended = true;
    m_changed.notify_all();
}

std::vector<std::string> DefaultServerProcess::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

int DefaultServerProcess::callCount(const std::string& method) const
{
    std::lock_guard lock(m_mutex);
    return int(std::count(m_calls.begin(), m_calls.end(), method));
}

void DefaultServerProcess::admit(const std::string& id, const std::string& name)
{
    const std::string line = "admit " + id + " " + name + "\n";
    if (m_stdin >= 0)
        (void)!write(m_stdin, line.data(), line.size());
}

bool DefaultServerProcess::isRunning() const
{
    std::lock_guard lock(m_mutex);
    return !m_ended;
}

}  // namespace pulsa::testing
