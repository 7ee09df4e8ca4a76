#pragma once
// Keeps the station's resident memory from creeping up over days of running, without making the
// UI thread pay for it on every frame. The C library's allocator raises its threshold for mapping
// large blocks each time such a block is freed, after which the threshold wanders with whatever was
// freed last, and free pages inside the heaps of the network threads stay resident. The upkeep fixes
// the threshold at start and hands free pages back to the system once a minute.
//
// The threshold sits above the buffers the window's painting allocates on every frame (the raster
// engine's clip data for a grid of 24 tiles is 0.5–2.5 MB): below it, each frame mapped and unmapped
// them afresh and faulted in new pages, about 200 faults a second on the UI thread, each of which
// leaves the guest on a virtual machine. The heap's free top is likewise kept, up to twice that
// size, between trims.

#include "core/scheduler.h"

namespace pulsa {

class MemoryUpkeep {
public:
    static constexpr int kMmapThresholdBytes = 8 * 1024 * 1024;
    static constexpr int kTrimThresholdBytes = 2 * kMmapThresholdBytes;
    static constexpr Seconds kTrimPeriod{60};

    MemoryUpkeep();
    ~MemoryUpkeep();
    MemoryUpkeep(const MemoryUpkeep&) = delete;
    MemoryUpkeep& operator=(const MemoryUpkeep&) = delete;

    // Returns free memory to the system now.
    static void trim();

private:
    Timer m_timer;
};

}  // namespace pulsa
