#pragma once
// The simulator's time: "now" on a steady and a wall clock, and periodic timers. The program runs on real
// time (SystemSimClock); tests pass a clock they move by hand, so what the simulator produces in a stretch
// of time is exact and no test waits for the wall clock.

#include "sim_types.h"

#include <chrono>
#include <functional>
#include <memory>

namespace pulsa::sim {

class SimClock {
public:
    using Duration = std::chrono::nanoseconds;

    // A running periodic timer. Destroying it stops it; a tick in progress ends first.
    class Timer {
    public:
        virtual ~Timer() = default;
    };

    virtual ~SimClock() = default;

    // Both are safe from any thread.
    virtual SteadyTime now() const = 0;
    virtual WallTime wallNow() const = 0;

    // Calls `tick` every `period`, the first time one period from now, on a thread the clock chooses.
    // Ticks keep an absolute cadence: a late tick does not delay the ones after it.
    virtual std::unique_ptr<Timer> every(Duration period, std::function<void()> tick) = 0;
};

// Real time: the steady and the system clock; every timer runs on a thread of its own. After a stall of
// more than two seconds (a suspended machine) a timer resumes from now instead of bursting the missed ticks.
class SystemSimClock final : public SimClock {
public:
    static constexpr std::chrono::seconds kStall{2};

    SteadyTime now() const override { return std::chrono::steady_clock::now(); }
    WallTime wallNow() const override { return std::chrono::system_clock::now(); }
    std::unique_ptr<Timer> every(Duration period, std::function<void()> tick) override;
};

}  // namespace pulsa::sim
