#include "manual_scheduler.h"

namespace pulsa {

ManualScheduler::ManualScheduler(std::int64_t wallClockStartMicros) : m_wallStart(wallClockStartMicros) {}

Scheduler::TimerId ManualScheduler::startTimer(Micros delay, std::function<void()> fn, bool periodic)
{
    if (delay.count() < 0)
        delay = Micros{0};
    const TimerId id = m_nextId++;
    const Micros due = m_now + delay;
    m_queue.emplace(std::make_tuple(due, id), Entry{due, periodic ? delay : Micros{0}, std::move(fn)});
    m_timers.emplace(id, due);
    return id;
}

void ManualScheduler::cancelTimer(TimerId id)
{
    auto it = m_timers.find(id);
    if (it == m_timers.end())
        return;
    m_queue.erase(std::make_tuple(it->second, id));
    m_timers.erase(it);
}

void ManualScheduler::post(std::function<void()> fn)
{
    std::lock_guard lock(m_postMutex);
    m_posted.push_back(std::move(fn));
}

int ManualScheduler::runPending()
{
    int count = 0;
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard lock(m_postMutex);
            if (m_posted.empty())
                break;
            fn = std::move(m_posted.front());
            m_posted.pop_front();
        }
        fn();
        ++count;
    }
    return count;
}

int ManualScheduler::runPosted()
{
    std::deque<std::function<void()>> pass;
    {
        std::lock_guard lock(m_postMutex);
        pass.swap(m_posted);
    }
    for (auto& fn : pass)
        fn();
    return static_cast<int>(pass.size());
}

void ManualScheduler::advance(Micros d)
{
    advanceTo(m_now + d);
}

void ManualScheduler::advanceTo(Micros target)
{
    runPending();
    while (!m_queue.empty()) {
        auto it = m_queue.begin();
        const auto [due, id] = it->first;
        if (due > target)
            break;
        Entry entry = std::move(it->second);
        m_queue.erase(it);
        m_timers.erase(id);
        if (due > m_now)
            m_now = due;
        if (entry.period.count() > 0) {
            // Keep the timer under the same id so it can still be cancelled.
            const Micros next = due + entry.period;
            m_queue.emplace(std::make_tuple(next, id), Entry{next, entry.period, entry.fn});
            m_timers.emplace(id, next);
        }
        entry.fn();
        runPending();
    }
    if (target > m_now)
        m_now = target;
    runPending();
}

}  // namespace pulsa
