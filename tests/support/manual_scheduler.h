#pragma once
// Virtual-time scheduler for tests: time moves only when advance() is called, and due work runs in
// order of due time (ties in order of creation).

#include "core/scheduler.h"

#include <deque>
#include <map>
#include <mutex>
#include <tuple>

namespace pulsa {

class ManualScheduler : public Scheduler {
public:
    // Wall clock starts at the given epoch microseconds (default: 2024-03-07 00:00:00 UTC).
    explicit ManualScheduler(std::int64_t wallClockStartMicros = 1709769600LL * 1000000LL);

    Micros monotonicNow() const override { return m_now; }
    std::int64_t wallClockMicros() const override { return m_wallStart + m_now.count(); }
    TimerId startTimer(Micros delay, std::function<void()> fn, bool periodic = false) override;
    void cancelTimer(TimerId id) override;
    void post(std::function<void()> fn) override;

    // Runs posted work until none is left (work posted meanwhile included). Returns tasks run.
    int runPending();
    // Runs the work posted so far, not what it posts in turn: one pass of an event loop.
    int runPosted();
    // Moves virtual time forward by d, running every timer that falls due and all posted work.
    void advance(Micros d);
    void advanceTo(Micros t);
    // Number of live timers.
    std::size_t timerCount() const { return m_timers.size(); }
    // Posted work not yet run (safe from any thread).
    std::size_t pendingCount() const
    {
        std::lock_guard lock(m_postMutex);
        return m_posted.size();
    }

private:
    struct Entry {
        Micros due;
        Micros period;
        std::function<void()> fn;
    };
    Micros m_now{0};
    std::int64_t m_wallStart;
    TimerId m_nextId = 1;
    // ordered by (due, id)
    std::map<std::tuple<Micros, TimerId>, Entry> m_queue;
    std::map<TimerId, Micros> m_timers;  // id -> due key
    mutable std::mutex m_postMutex;
    std::deque<std::function<void()>> m_posted;
};

// Installs a ManualScheduler as the process-wide scheduler for the lifetime of this object.
class ScopedManualScheduler : public ManualScheduler {
public:
    ScopedManualScheduler() : m_previous(Scheduler::hasInstance() ? &Scheduler::instance() : nullptr)
    {
        Scheduler::setInstance(this);
    }
    ~ScopedManualScheduler() override
    {
        runPending();
        Scheduler::setInstance(m_previous);
    }

private:
    Scheduler* m_previous;
};

}  // namespace pulsa
