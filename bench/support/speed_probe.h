#pragma once
// How fast this machine runs now. A virtual machine's host can slow its guest for minutes (a busy
// neighbour on the same core or memory) without reporting steal; the guest then simply takes longer
// for the same work, and every CPU figure measured meanwhile is inflated. A thread of this probe runs
// one fixed piece of work (a walk through 4 KB in a random order: the core's own speed, not the
// shared caches', which the process measured would disturb) every 100 ms and records the CPU time
// each run took; the median over a stretch of time says how fast the machine was in it, and two
// stretches compare.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace pulsa::bench {

class SpeedProbe {
public:
    SpeedProbe();
    ~SpeedProbe();
    SpeedProbe(const SpeedProbe&) = delete;
    SpeedProbe& operator=(const SpeedProbe&) = delete;

    // Forgets the runs so far: a new stretch begins.
    void restart();
    // The median CPU time of one run since the last restart, in microseconds (0 before any run).
    double medianRunMicroseconds() const;

private:
    void loop();
    std::uint32_t runOnce();

    std::vector<std::uint32_t> m_next;  // a single cycle through every index, in a random order
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<double> m_runs;
    bool m_stop = false;
    std::uint32_t m_sink = 0;
    std::thread m_thread;
};

}  // namespace pulsa::bench
