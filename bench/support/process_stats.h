#pragma once
// CPU time and memory of this process, of its calling thread and of another process, read from
// getrusage, clock_gettime and /proc. Shared by the benchmarks.

#include <sys/types.h>

namespace pulsa::bench {

// User + system CPU seconds of every thread of this process.
double processCpuSeconds();
// CPU seconds of the calling thread.
double threadCpuSeconds();
// Resident set size of this process now and at its peak, in KB.
long residentKb();
long peakResidentKb();
// The same of another process (0 when it cannot be read).
double processCpuSeconds(pid_t pid);
long residentKb(pid_t pid);
long peakResidentKb(pid_t pid);

// CPU seconds the whole machine has spent busy (all cores, every process and the kernel) and lost to
// the hypervisor (steal), from /proc/stat. Differences of two readings tell how busy the machine was.
struct MachineCpu {
    double busySeconds = 0;
    double stealSeconds = 0;
};
MachineCpu machineCpu();

}  // namespace pulsa::bench
