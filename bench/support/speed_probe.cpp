#include "speed_probe.h"

#include "process_stats.h"

#include <algorithm>
#include <numeric>
#include <random>

namespace pulsa::bench {

namespace {

constexpr std::size_t kEntries = (4 << 10) / sizeof(std::uint32_t);  // 4 KB: in the core's own cache
constexpr int kStepsPerRun = 100000;
constexpr auto kPeriod = std::chrono::milliseconds(100);

}  // namespace

SpeedProbe::SpeedProbe() : m_next(kEntries)
{
    // Every entry in a random order, each leading to the next: one cycle through all of them, which
    // the processor cannot predict.
    std::vector<std::uint32_t> order(kEntries);
    std::iota(order.begin(), order.end(), 0u);
    std::shuffle(order.begin(), order.end(), std::mt19937(20261218));
    for (std::size_t i = 0; i < kEntries; ++i)
        m_next[order[i]] = order[(i + 1) % kEntries];
    m_thread = std::thread([this] { loop(); });
}

SpeedProbe::~SpeedProbe()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void SpeedProbe::restart()
{
    std::lock_guard lock(m_mutex);
    m_runs.clear();
}

double SpeedProbe::medianRunMicroseconds() const
{
    std::vector<double> runs;
    {
        std::lock_guard lock(m_mutex);
        runs = m_runs;
    }
    if (runs.empty())
        return 0;
    const auto middle = runs.begin() + static_cast<std::ptrdiff_t>(runs.size() / 2);
    std::nth_element(runs.begin(), middle, runs.end());
    return *middle;
}

std::uint32_t SpeedProbe::runOnce()
{
    std::uint32_t at = m_sink % kEntries;
    for (int i = 0; i < kStepsPerRun; ++i)
        at = m_next[at];
    return at;
}

void SpeedProbe::loop()
{
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        lock.unlock();
        const double before = threadCpuSeconds();
        m_sink = runOnce();
        const double took = threadCpuSeconds() - before;
        lock.lock();
        m_runs.push_back(took * 1e6);
        m_wake.wait_for(lock, kPeriod, [this] { return m_stop; });
    }
}

}  // namespace pulsa::bench
