#pragma once
// The program's scheduler: Qt timers and queued calls on the thread that created it (the UI thread).

#include "scheduler.h"

#include <QElapsedTimer>
#include <QObject>
#include <unordered_map>

class QTimer;

namespace pulsa {

class QtScheduler : public QObject, public Scheduler {
public:
    explicit QtScheduler(QObject* parent = nullptr);
    ~QtScheduler() override;

    Micros monotonicNow() const override;
    std::int64_t wallClockMicros() const override;
    TimerId startTimer(Micros delay, std::function<void()> fn, bool periodic = false) override;
    void cancelTimer(TimerId id) override;
    void post(std::function<void()> fn) override;

private:
    struct Entry {
        QTimer* timer = nullptr;
        Micros period{0};
        Micros nextDue{0};
        std::function<void()> fn;
    };
    // Starts the entry's Qt timer for the time left until its next due moment.
    void arm(Entry& entry);
    void fire(TimerId id);

    QElapsedTimer m_clock;
    TimerId m_nextId = 1;
    std::unordered_map<TimerId, Entry> m_timers;
};

// At shutdown, once the owners are gone: runs the work still posted to the UI thread, and what it
// posts in turn (a few rounds). Work abandoned by the shutdown (a connect in flight) settles through
// posted continuations; run, they unwind the coroutines that waited on it and free their frames,
// which would otherwise be dropped with the queue and leak.
void runLeftoverPostedWork();

}  // namespace pulsa
