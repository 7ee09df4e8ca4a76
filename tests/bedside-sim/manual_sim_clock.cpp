/*
 * Keeps virtual time as one elapsed duration, from which both the steady and the wall time derive,
 * and a map of periodic timers keyed by id. Registering a timer returns a handle whose destruction
 * removes it. Advancing runs the due ticks with the mutex released, so a tick may read the clock
 * or add and drop timers.
 */
#include "manual_sim_clock.h"

namespace pulsa::sim::testing {

// Keeps a reference to the clock, which must outlive it.
class ManualSimClock::Handle final : public SimClock::Timer {
public:
    Handle(ManualSimClock& clock, uint64_t id) : m_clock(clock), m_id(id) {}
    ~Handle() override
    {
        std::lock_guard lock(m_clock.m_mutex);
        m_clock.m_timers.erase(m_id);
    }

private:
    ManualSimClock& m_clock;
    uint64_t m_id;
};

ManualSimClock::ManualSimClock(WallTime wallStart) : m_wallStart(wallStart) {}

SteadyTime ManualSimClock::now() const
{
    std::lock_guard lock(m_mutex);
    return SteadyTime(std::chrono::duration_cast<SteadyTime::duration>(m_elapsed));
}

WallTime ManualSimClock::wallNow() const
{
    std::lock_guard lock(m_mutex);
    return m_wallStart + std::chrono::duration_cast<WallTime::duration>(m_elapsed);
}

std::unique_ptr<SimClock::Timer> ManualSimClock::every(Duration period, std::function<void()> tick)
{
    std::lock_guard lock(m_mutex);
    const uint64_t id = m_nextId++;
    m_timers.emplace(id, Entry{period, m_elapsed + period, std::move(tick)});
    return std::make_unique<Handle>(*this, id);
}

void ManualSimClock::advance(Duration d)
{
    std::unique_lock lock(m_mutex);
    const Duration target = m_elapsed + d;
    for (;;) {
        auto next = m_timers.end();
        // Searched afresh after each tick, which may have changed the map; equal due times go to
        // the lowest id.
        for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
            if (it->second.due <= target && (next == m_timers.end() || it->second.due < next->second.due))
                next = it;
        if (next == m_timers.end())
            break;
        m_elapsed = next->second.due;
        // With a 2 s period, advancing 5 s from zero ticks at 2 and 4 and leaves 6 due.
        next->second.due += next->second.period;
        // Copied because the tick may destroy its own handle, which erases this entry.
        const std::function<void()> tick = next->second.tick;
        lock.unlock();
        tick();
        lock.lock();
    }
    m_elapsed = target;
}

}  // namespace pulsa::sim::testing
