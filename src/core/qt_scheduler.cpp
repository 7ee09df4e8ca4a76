#include "qt_scheduler.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QMetaObject>
#include <QTimer>
#include <cmath>

namespace pulsa {

QtScheduler::QtScheduler(QObject* parent) : QObject(parent)
{
    m_clock.start();
}

QtScheduler::~QtScheduler()
{
    for (auto& [id, entry] : m_timers)
        delete entry.timer;
}

Micros QtScheduler::monotonicNow() const
{
    return Micros{m_clock.nsecsElapsed() / 1000};
}

std::int64_t QtScheduler::wallClockMicros() const
{
    // Qt's wall clock has millisecond resolution; use the system clock for microseconds.
    return std::chrono::duration_cast<Micros>(std::chrono::system_clock::now().time_since_epoch()).count();
}

Scheduler::TimerId QtScheduler::startTimer(Micros delay, std::function<void()> fn, bool periodic)
{
    const TimerId id = m_nextId++;
    Entry& entry = m_timers[id];
    entry.timer = new QTimer(this);
    entry.timer->setSingleShot(true);
    entry.timer->setTimerType(Qt::PreciseTimer);
    entry.period = periodic ? delay : Micros{0};
    entry.nextDue = monotonicNow() + std::max(delay, Micros{0});
    entry.fn = std::move(fn);
    connect(entry.timer, &QTimer::timeout, this, [this, id] { fire(id); });
    arm(entry);
    return id;
}

void QtScheduler::arm(Entry& entry)
{
    const auto remaining = entry.nextDue - monotonicNow();
    // Round to the nearest millisecond so a periodic cadence averages out exactly.
    const auto ms = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::llround(remaining.count() / 1000.0)));
    entry.timer->start(static_cast<int>(ms));
}

void QtScheduler::fire(TimerId id)
{
    auto it = m_timers.find(id);
    if (it == m_timers.end())
        return;
    if (it->second.period.count() > 0) {
        Entry& entry = it->second;
        entry.nextDue += entry.period;
        // After a long stall, skip missed ticks instead of firing a burst.
        const auto now = monotonicNow();
        if (entry.nextDue < now)
            entry.nextDue = now + entry.period;
        arm(entry);
        auto fn = entry.fn;  // the callback may cancel this timer
        fn();
        return;
    }
    auto fn = std::move(it->second.fn);
    it->second.timer->deleteLater();
    m_timers.erase(it);
    fn();
}

void QtScheduler::cancelTimer(TimerId id)
{
    auto it = m_timers.find(id);
    if (it == m_timers.end())
        return;
    it->second.timer->stop();
    it->second.timer->deleteLater();
    m_timers.erase(it);
}

void QtScheduler::post(std::function<void()> fn)
{
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

void runLeftoverPostedWork()
{
    // Each round settles one more link of a chain of awaiting coroutines.
    constexpr int kRounds = 16;
    for (int i = 0; i < kRounds; ++i)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

}  // namespace pulsa
