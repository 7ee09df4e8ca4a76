#pragma once
// A simulator clock that moves only when a test calls advance(); the ticks that fall due run on the
// caller's thread, in order, each with now() at its due time.

#include "sim_clock.h"

#include <cstdint>
#include <map>
#include <mutex>

namespace pulsa::sim::testing {

class ManualSimClock final : public SimClock {
public:
    // The wall clock starts at 2024-03-07 08:00:30 UTC unless told otherwise.
    explicit ManualSimClock(WallTime wallStart = WallTime(std::chrono::seconds(1709798430)));

    SteadyTime now() const override;
    WallTime wallNow() const override;
    std::unique_ptr<Timer> every(Duration period, std::function<void()> tick) override;

    void advance(Duration d);

private:
    struct Entry {
        Duration period;
        Duration due;
        std::function<void()> tick;
    };
    class Handle;

    mutable std::mutex m_mutex;
    const WallTime m_wallStart;
    Duration m_elapsed{0};
    uint64_t m_nextId = 1;
    std::map<uint64_t, Entry> m_timers;
};

}  // namespace pulsa::sim::testing
