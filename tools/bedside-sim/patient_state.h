#pragma once
// One patient of the simulated ward: who it is, its own slowly drifting rhythm and ECG, its stored vital
// signs and its ECG recordings. Plain data without locking; the ward state guards it.

#include "ecg_generator.h"
#include "sim_random.h"
#include "sim_types.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pulsa::sim {

struct VitalRecord {
    WallTime time;
    int hr = 0;
    int rr = 0;
    double temperature = 0.0;
};

struct Recording {
    int key = 0;
    std::string name;
    WallTime start;
    std::vector<int32_t> samples;
    bool active = false;
    int64_t hrSum = 0;
    int hrCount = 0;
    int averageHr = 0;
};

// The rates one chunk of live ECG was generated at.
struct ChunkRates {
    int hr = 0;
    int rr = 0;
};

class PatientState {
public:
    PatientState(SimPatient p, uint64_t seed);

    SimPatient info;  // admittedAt and alarm always set
    bool admitted = false;
    SimRandom random;
    EcgGenerator ecg;
    double hrBase = 0, rrBase = 0, tempBase = 0;
    double hr = 0, rr = 0, temp = 0;  // the patient's own slowly drifting rhythm
    std::optional<int> hrHold, rrHold;
    std::vector<VitalRecord> vitals;  // oldest first
    std::vector<Recording> recordings;

    int reportedHr() const { return hrHold.value_or(static_cast<int>(std::lround(hr))); }
    int reportedRr() const { return rrHold.value_or(static_cast<int>(std::lround(rr))); }
    Recording* activeRecording();
    const Recording* activeRecording() const;
    // Admission, vital-sign and recording times as this patient's messages carry them.
    std::string dateText(WallTime t) const;

    // Draws the patient's own resting rates inside its limits and starts its drift there.
    void seedRhythm();
    // One minute a record from `hours` before `now` (not before the admission); the rhythm restarts at rest.
    void seedHistory(WallTime now, int hours);
    // Appends `count` live samples to `out` (and to an active recording). `newSecond` moves the rhythm on
    // by a second and counts the rates into the minute's mean and the recording's average.
    ChunkRates generateChunk(int count, bool newSecond, std::vector<int32_t>& out);
    // Stores the minute's mean of valid rates (the current rates when none was valid) at `stamp`.
    void storeMinute(WallTime stamp);

private:
    void driftRhythm();

    int64_t m_minuteHrSum = 0, m_minuteRrSum = 0;
    int m_minuteHrCount = 0, m_minuteRrCount = 0;
};

// Local time "YYYY-MM-DD HH:MM:SS".
std::string formatLocal(WallTime time);
WallTime floorToMinute(WallTime time);

}  // namespace pulsa::sim
