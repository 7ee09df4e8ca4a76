/*
 * Runs each periodic callback on a thread of its own. The thread sleeps on a condition variable
 * until the next due time or until the destructor sets the stop flag under the mutex, wakes the
 * thread and joins it.
 */
#include "sim_clock.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace pulsa::sim {

namespace {

class ThreadTimer final : public SimClock::Timer {
public:
    ThreadTimer(SimClock::Duration period, std::function<void()> tick)
        : m_period(period), m_tick(std::move(tick)), m_thread([this] { run(); })
    {}

    ~ThreadTimer() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

private:
    void run()
    {
        const auto start = std::chrono::steady_clock::now();
        int64_t ticks = 0;
        std::unique_lock lock(m_mutex);
        for (;;) {
            // Tick n is due at n periods from the start, so no drift accumulates.
            const auto due = start + (ticks + 1) * m_period;
            if (m_wake.wait_until(lock, due, [this] { return m_stopping; }))
                return;
            ++ticks;
            const auto now = std::chrono::steady_clock::now();
            // More than kStall late, the count jumps to the periods elapsed. With a 100 ms period,
            // waking at 5.03 s for the tick due at 0.1 s sets ticks to 50, so the next is due at
            // 5.1 s. Smaller delays are caught up tick by tick.
            if (now - due > SystemSimClock::kStall)
                ticks = (now - start) / m_period;
            lock.unlock();
            m_tick();
            lock.lock();
        }
    }

    const SimClock::Duration m_period;
    const std::function<void()> m_tick;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_thread;  // last: starts once everything above is set
};

}  // namespace

std::unique_ptr<SimClock::Timer> SystemSimClock::every(Duration period, std::function<void()> tick)
{
    return std::make_unique<ThreadTimer>(period, std::move(tick));
}

}  // namespace pulsa::sim
