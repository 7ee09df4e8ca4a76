#pragma once
// Keeps the station's resident memory from creeping up over days of running. The C library's
// allocator raises its threshold for mapping large blocks each time such a block is freed, after
// which image-sized buffers come from the shared heap and leave holes it never gives back; and free
// pages inside the heaps of the network threads stay resident. The upkeep fixes the threshold at
// start and hands free pages back to the system once a minute.

#include "core/scheduler.h"

namespace pulsa {

class MemoryUpkeep {
public:
    static constexpr int kMmapThresholdBytes = 128 * 1024;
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
