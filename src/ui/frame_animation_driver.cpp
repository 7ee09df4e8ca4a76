#include "frame_animation_driver.h"

#include <algorithm>

namespace pulsa {

FrameAnimationDriver::FrameAnimationDriver(int framesPerSecond, QObject* parent)
    : QAnimationDriver(parent), m_period(1'000'000 / std::clamp(framesPerSecond, 1, 1000))
{}

FrameAnimationDriver::~FrameAnimationDriver()
{
    m_timer.cancel();
}

qint64 FrameAnimationDriver::elapsed() const
{
    if (!isRunning())
        return 0;
    return std::chrono::duration_cast<Millis>(Scheduler::instance().monotonicNow() - m_startedAt).count();
}

void FrameAnimationDriver::start()
{
    m_startedAt = Scheduler::instance().monotonicNow();
    QAnimationDriver::start();
    m_timer.start(m_period, [this] { advance(); });
}

void FrameAnimationDriver::stop()
{
    m_timer.cancel();
    QAnimationDriver::stop();
}

}  // namespace pulsa
