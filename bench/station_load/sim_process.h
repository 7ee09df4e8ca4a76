#pragma once
// The bedside simulator as a child process on loopback, so its CPU is not the station's.

#include <sys/types.h>
#include <string>

namespace station_load {

class SimProcess {
public:
    SimProcess() = default;
    ~SimProcess();  // stops the child
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Runs `program --port 0 --patients N --quiet` with the scenario file (or --no-scenario when the
    // path is empty) and waits up to 20 s for its ready line. On failure returns false with a reason.
    bool start(const std::string& program, int patients, const std::string& scenarioPath, std::string* error);
    // SIGTERM, then SIGKILL if it has not ended within 5 s.
    void stop();

    pid_t pid() const { return m_pid; }
    const std::string& host() const { return m_host; }
    int port() const { return m_port; }

private:
    pid_t m_pid = -1;
    int m_stdout = -1;
    std::string m_host;
    int m_port = 0;
};

}  // namespace station_load
