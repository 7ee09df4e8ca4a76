#include "memory_upkeep.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace pulsa {

MemoryUpkeep::MemoryUpkeep()
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, kMmapThresholdBytes);
    mallopt(M_TRIM_THRESHOLD, kTrimThresholdBytes);
    m_timer.startPeriodic(kTrimPeriod, [] { trim(); });
#endif
}

MemoryUpkeep::~MemoryUpkeep() = default;

void MemoryUpkeep::trim()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace pulsa
