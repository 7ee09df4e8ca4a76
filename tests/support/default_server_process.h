#pragma once
// The bedside server on gRPC's default settings (default_settings_server.py, Python's gRPC) as a child
// process on loopback: a peer that is not our simulator and permits what real servers permit. It
// reports every call it takes in, in arrival order, and admits patients on request.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pulsa::testing {

class DefaultServerProcess {
public:
    struct Options {
        // Admitted at start, each streaming parameters (1/s) and samples (8 chunks/s).
        int patients = 0;
        // The server's minimum interval between client pings while it sends no data; absent: the
        // library's default (5 minutes). Set only to scale the policy for a shortened test clock.
        std::optional<int> minPingIntervalMs;
    };

    // Starts the server and waits up to 15 s for it to listen; throws std::runtime_error otherwise.
    explicit DefaultServerProcess(Options options);
    // Closes its input (the server stops), then kills it if it has not ended within 3 s.
    ~DefaultServerProcess();
    DefaultServerProcess(const DefaultServerProcess&) = delete;
    DefaultServerProcess& operator=(const DefaultServerProcess&) = delete;

    int port() const { return m_port; }
    // The method names of the calls taken in so far, in arrival order ("GetPatients", …).
    std::vector<std::string> calls() const;
    int callCount(const std::string& method) const;
    // Admits a patient: the open patient-event streams get an ADMIT event.
    void admit(const std::string& id, const std::string& name);
    // False once the process has ended.
    bool isRunning() const;

private:
    void readLines();
    void stop();

    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_stdout = -1;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_calls;
    bool m_ended = false;
    std::thread m_reader;
};

}  // namespace pulsa::testing
