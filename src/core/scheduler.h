#pragma once
// Time source and deferred-work queue of the UI thread. Every timer, delay and "now" of core and
// client goes through the process-wide Scheduler so tests can drive them in virtual time.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace pulsa {

using Micros = std::chrono::microseconds;
using Millis = std::chrono::milliseconds;
using Seconds = std::chrono::seconds;

class Scheduler {
public:
    using TimerId = std::uint64_t;

    virtual ~Scheduler() = default;

    // Monotonic time since an arbitrary origin.
    virtual Micros monotonicNow() const = 0;
    // Wall-clock time, microseconds since the Unix epoch (UTC).
    virtual std::int64_t wallClockMicros() const = 0;

    // One-shot (periodic == false) or periodic timer; fn runs on the UI thread.
    // Periodic timers keep an absolute cadence (no drift from late ticks).
    virtual TimerId startTimer(Micros delay, std::function<void()> fn, bool periodic = false) = 0;
    virtual void cancelTimer(TimerId id) = 0;

    // Runs fn later on the UI thread, after the work already queued. Safe from any thread.
    virtual void post(std::function<void()> fn) = 0;

    // The process-wide scheduler. Must be set before any timer or stream is used.
    static Scheduler& instance();
    static void setInstance(Scheduler* scheduler);
    static bool hasInstance();
};

// RAII timer handle: cancels itself when destroyed or restarted.
class Timer {
public:
    Timer() = default;
    ~Timer() { cancel(); }
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    Timer(Timer&& other) noexcept;
    Timer& operator=(Timer&& other) noexcept;

    void start(Micros delay, std::function<void()> fn);
    void startPeriodic(Micros period, std::function<void()> fn);
    // Periodic, with every tick on a multiple of `period` on the monotonic clock (the first one at
    // the next multiple after now). All work of one period started this way ticks at the same
    // moments, so the window repaints for all of it in one pass.
    void startAligned(Micros period, std::function<void()> fn);
    void cancel();
    // True while a one-shot timer has not fired yet, or a periodic timer runs.
    bool isActive() const { return m_state && m_state->active; }

private:
    struct State {
        bool active = false;
        Scheduler::TimerId id = 0;
    };
    std::shared_ptr<State> m_state;
};

}  // namespace pulsa
