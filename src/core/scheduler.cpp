#include "scheduler.h"

#include <atomic>
#include <cassert>

namespace pulsa {

namespace {
std::atomic<Scheduler*> g_scheduler{nullptr};
}

Scheduler& Scheduler::instance()
{
    Scheduler* s = g_scheduler.load();
    assert(s && "Scheduler::setInstance must be called first");
    return *s;
}

void Scheduler::setInstance(Scheduler* scheduler)
{
    g_scheduler.store(scheduler);
}

bool Scheduler::hasInstance()
{
    return g_scheduler.load() != nullptr;
}

Timer::Timer(Timer&& other) noexcept : m_state(std::move(other.m_state)) {}

Timer& Timer::operator=(Timer&& other) noexcept
{
    if (this != &other) {
        cancel();
        m_state = std::move(other.m_state);
    }
    return *this;
}

void Timer::start(Micros delay, std::function<void()> fn)
{
    cancel();
    auto state = std::make_shared<State>();
    state->active = true;
    std::weak_ptr<State> weak = state;
    state->id = Scheduler::instance().startTimer(delay, [weak, fn = std::move(fn)] {
        auto s = weak.lock();
        if (!s || !s->active)
            return;
        s->active = false;
        fn();
    });
    m_state = std::move(state);
}

void Timer::startPeriodic(Micros period, std::function<void()> fn)
{
    cancel();
    auto state = std::make_shared<State>();
    state->active = true;
    std::weak_ptr<State> weak = state;
    state->id = Scheduler::instance().startTimer(
        period,
        [weak, fn = std::move(fn)] {
            auto s = weak.lock();
            if (!s || !s->active)
                return;
            fn();
        },
        true);
    m_state = std::move(state);
}

void Timer::startAligned(Micros period, std::function<void()> fn)
{
    cancel();
    auto state = std::make_shared<State>();
    state->active = true;
    std::weak_ptr<State> weak = state;
    auto tick = std::make_shared<std::function<void()>>(std::move(fn));
    Scheduler& scheduler = Scheduler::instance();
    const Micros first = period - scheduler.monotonicNow() % period;
    // The first tick replaces itself with a periodic timer under the same state, so cancel() and
    // isActive() cover both.
    state->id = scheduler.startTimer(first, [weak, tick, period] {
        auto s = weak.lock();
        if (!s || !s->active)
            return;
        s->id = Scheduler::instance().startTimer(
            period,
            [weak, tick] {
                auto s = weak.lock();
                if (!s || !s->active)
                    return;
                (*tick)();
            },
            true);
        (*tick)();
    });
    m_state = std::move(state);
}

void Timer::cancel()
{
    if (!m_state)
        return;
    if (m_state->active && Scheduler::hasInstance())
        Scheduler::instance().cancelTimer(m_state->id);
    m_state->active = false;
    m_state.reset();
}

}  // namespace pulsa
