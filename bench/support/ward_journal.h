#pragma once
// A ward written into a journal as the station writes it, as fast as the writer takes it: every
// patient at 128 Hz on the simulator's ECG generator (eight blocks of 16 samples a second), one HR/RR
// update a second, alarms raised and cleared at a set interval, and optionally a lost stream (with
// its gap in the ECG), a snooze and a recording now and then. Simulated time, two or more batches a
// simulated second; what the journal and review benchmarks read.

#include "journal/journal_types.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pulsa::bench {

struct WardJournalOptions {
    std::string path;
    int hours = 24;
    int patients = 64;
    std::int64_t startUtc = 1709769600LL * 1'000'000;  // 2024-03-07 00:00 UTC
    // Each patient raises an alarm this often (staggered), cleared 30 s later.
    int alarmEverySeconds = 600;
    // The writer is handed a flush this often (simulated seconds): 0.5 is the station's pace; a
    // larger batch writes a long journal in fewer commits.
    double batchSeconds = 0.5;
    // HR wanders by up to this much around each patient's own rate, once an hour (a trend to look at).
    int hrWanderBpm = 0;
    // Every this many hours (0: never) each patient's streams are lost for 30 s (no ECG meanwhile),
    // its alarms snoozed for 5 minutes and a one-minute recording made, staggered by patient.
    int eventsEveryHours = 0;
    // Called after every simulated hour with the hours written.
    std::function<void(int)> progress;
};

// The keys the ward's patients get: "10.0.0.<1 + p / 32>:50051" and "P<p>".
std::vector<JournalPatientKey> wardPatientKeys(int patients);

// Writes the ward and closes the journal; returns the alarms raised.
std::int64_t writeWardJournal(const WardJournalOptions& options);

}  // namespace pulsa::bench
