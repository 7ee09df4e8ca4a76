#pragma once
// Keeps the station's resident memory from creeping up over days of running, without making the
// UI thread pay for it on every frame. Left to itself, the C library's allocator raises its threshold
// for mapping large blocks to the largest such block freed so far, and free pages inside the heaps of
// the network threads stay resident. The upkeep fixes the threshold at start and hands free pages
// inside every heap back to the system once a minute, so image-sized buffers that come from a heap
// leave no resident holes for long.
//
// The threshold sits above the buffers the window's painting allocates on every frame (the raster
// engine's clip data for a grid of 24 tiles is 0.5–2.5 MB): below it, every frame would map and unmap
// them afresh and fault in new pages, about 200 faults a second on the UI thread, each of which leaves
// the guest on a virtual machine. A heap's free top is given back once it exceeds the trim threshold:
// high enough that a frame's buffers stay, low enough that each thread's heap keeps at most that much
// (the minute's trim does not shrink the tops of the other threads' heaps).

#include "core/scheduler.h"

namespace pulsa {

class MemoryUpkeep {
public:
    static constexpr int kMmapThresholdBytes = 8 * 1024 * 1024;
    static constexpr int kTrimThresholdBytes = 4 * 1024 * 1024;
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
