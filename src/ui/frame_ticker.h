#pragma once
// Periodic drawing work on a shared frame clock. Every ticker of one period runs from one timer whose
// ticks fall on multiples of the period on the monotonic clock; after all of them have run, the
// windows are repainted at once, in one pass. Waiting for Qt's queued repaint instead would let the
// network messages queued meanwhile go first and make frame intervals uneven.

#include "core/scheduler.h"

#include <cstdint>
#include <functional>

namespace pulsa {

class FrameTicker {
public:
    FrameTicker() = default;
    ~FrameTicker() { cancel(); }
    FrameTicker(const FrameTicker&) = delete;
    FrameTicker& operator=(const FrameTicker&) = delete;

    // Runs fn on every tick of the shared clock of `period`, from the next one on.
    void start(Micros period, std::function<void()> fn);
    void cancel();
    bool isActive() const { return m_id != 0; }

private:
    Micros m_period{0};
    std::uint64_t m_id = 0;
};

}  // namespace pulsa
