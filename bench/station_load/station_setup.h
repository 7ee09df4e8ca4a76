#pragma once
// The station's own set-up for the benchmarks, as its entry does it: the Qt scheduler, the alarm
// ringer, the client configuration and an in-memory preferences store (so a benchmark neither reads
// nor changes the user's grid size), the theme, animations stepped on the live charts' frame grid,
// and the memory upkeep of a long run.

#include "app/memory_upkeep.h"
#include "ui/frame_animation_driver.h"

#include <memory>

class QApplication;

namespace station_load {

class StationSetup {
public:
    explicit StationSetup(QApplication& app);

private:
    // Made once the scheduler is in place.
    std::unique_ptr<pulsa::FrameAnimationDriver> m_animationDriver;
    std::unique_ptr<pulsa::MemoryUpkeep> m_memoryUpkeep;
};

}  // namespace station_load
