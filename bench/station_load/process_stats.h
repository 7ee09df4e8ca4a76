#pragma once
// CPU time and memory of this process and of a child, read from getrusage, clock_gettime and /proc.

#include <sys/types.h>

namespace station_load {

// User + system CPU seconds of every thread of this process.
double processCpuSeconds();
// CPU seconds of the calling thread.
double threadCpuSeconds();
// Resident set size of this process now and at its peak, in KB.
long residentKb();
long peakResidentKb();
// User + system CPU seconds of another process (0 when it cannot be read).
double processCpuSeconds(pid_t pid);

}  // namespace station_load
