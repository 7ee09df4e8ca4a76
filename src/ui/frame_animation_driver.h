#pragma once
// Drives every Qt animation of the UI thread (pulsing rate icons, the wobbling alarm bell, spinners,
// the sliding panel) at a fixed number of frames per second on the same grid of the monotonic clock
// as the live ECG charts. Qt's own driver steps animations about 60 times a second at moments of
// its own, and each step repaints the window in a pass of its own; on this grid a ward of charts
// and animations repaints in one pass per frame.

#include "core/scheduler.h"
#include "frame_ticker.h"

#include <QAnimationDriver>

namespace pulsa {

class FrameAnimationDriver : public QAnimationDriver {
    Q_OBJECT
public:
    explicit FrameAnimationDriver(int framesPerSecond = 24, QObject* parent = nullptr);
    ~FrameAnimationDriver() override;

    Micros period() const { return m_period; }
    // Milliseconds since the driver started, on the scheduler's monotonic clock (so animations
    // follow virtual time in tests).
    qint64 elapsed() const override;

protected:
    void start() override;
    void stop() override;

private:
    Micros m_period;
    Micros m_startedAt{0};
    FrameTicker m_timer;
};

}  // namespace pulsa
