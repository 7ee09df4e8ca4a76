// Measures how many parameter updates per second monitor units absorb through onGetEcgSampleData
// with their alarm checks running (virtual-time scheduler, deliveries drained as the UI thread
// would), and how much memory one monitored unit takes.
//
// Last line: updates_per_s=... ns_per_update=... bytes_per_unit=... sizeof_unit=...

#include "core/monitor_unit.h"
#include "manual_scheduler.h"
#include "silent_ringer.h"

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

using namespace pulsa;

namespace {

// Counts plays; the sound itself is not what is measured.
using pulsa::testing::SilentRinger;

Patient patient(int i)
{
    Patient p;
    p.patientId = "patient-" + std::to_string(i);
    p.patientName = "Bori";
    p.alarmSetting = {true, 60, 180, 10, 60};
    return p;
}

std::vector<std::unique_ptr<MonitorUnit>> makeUnits(int n, SilentRinger& ringer)
{
    std::vector<std::unique_ptr<MonitorUnit>> units;
    units.reserve(n);
    for (int i = 0; i < n; ++i) {
        auto u = std::make_unique<MonitorUnit>(i, MonitorUnitServices{&ringer, nullptr});
        u->setPatient(patient(i));
        u->startMonitor(true);
        units.push_back(std::move(u));
    }
    return units;
}

std::size_t heapInUse()
{
    const struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
}

}  // namespace

int main()
{
    ScopedManualScheduler sched;
    SilentRinger ringer;

    // Memory: 1000 monitored units, deliveries drained.
    constexpr int kMemoryUnits = 1000;
    const std::size_t before = heapInUse();
    auto memoryUnits = makeUnits(kMemoryUnits, ringer);
    sched.runPending();
    const std::size_t after = heapInUse();
    const double bytesPerUnit = static_cast<double>(after - before) / kMemoryUnits;
    memoryUnits.clear();
    sched.runPending();

    // Throughput: 64 units, updates round-robin, deliveries drained every 64 updates (about what one
    // UI-thread turn sees). Rates swing across the limits so alarms are raised and recovered.
    constexpr int kUnits = 64;
    constexpr long kUpdates = 2'000'000;
    auto units = makeUnits(kUnits, ringer);
    sched.runPending();
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < kUpdates; ++i) {
        const long round = i / kUnits;
        const int hr = (round / 40) % 5 == 4 ? 200 : 80 + static_cast<int>(round % 7);
        const int rr = (round % 97) == 0 ? 0 : 20;
        units[i % kUnits]->onGetEcgSampleData(EcgSampleData{hr, rr, {}});
        if (i % kUnits == kUnits - 1)
            sched.runPending();
    }
    sched.runPending();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    long alarms = 0;
    for (const auto& u : units)
        alarms += static_cast<long>(u->alarmLogs().size());

    const double perSecond = kUpdates / seconds;
    std::printf("updates: %ld over %d units in %.3f s; alarms logged: %ld; sounds: %ld\n", kUpdates, kUnits, seconds,
                alarms, ringer.plays);
    std::printf("memory: %.0f bytes per monitored unit (heap, %d units), sizeof(MonitorUnit)=%zu\n", bytesPerUnit,
                kMemoryUnits, sizeof(MonitorUnit));
    std::printf("updates_per_s=%.0f ns_per_update=%.1f bytes_per_unit=%.0f sizeof_unit=%zu\n", perSecond,
                1e9 / perSecond, bytesPerUnit, sizeof(MonitorUnit));
    return 0;
}
