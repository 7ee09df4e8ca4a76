#pragma once
// A stretch of one patient's ECG from the journal laid out as the rows of a record sheet and of the
// ECG report: rows of ten seconds on the stretch's own time line, at the patient's sample rate, each
// sample placed by its time, kEcgNoSample wherever the journal holds none (a gap stays a gap and is
// never joined across). The station's review page and pulsa-journal's export-ecg-pdf read it alike.

#include "journal_reader.h"

#include "core/models.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace pulsa {

// What a record sheet and the report show: four rows of ten seconds.
inline constexpr std::int64_t kEcgWindowMicros = 40'000'000;

struct JournalEcgWindow {
    JournalPatientKey key;
    std::int64_t fromUtc = 0;
    std::int64_t toUtc = 0;
    // The rate of the first piece in the window (pieces at another rate are left out); 0 when the
    // window holds no ECG.
    int sampleRate = 0;
    // Ten seconds each (sampleRate × 10 places); empty when the window holds no ECG.
    std::vector<std::vector<int>> rows;
    std::int64_t samples = 0;  // samples placed
    // Mean of the HR updates above 0 in the window, rounded.
    std::optional<int> averageHr;
    // Name, species and server name (patientDetails); absent for a patient the journal lacks.
    std::optional<JournalPatient> patient;

    // The window as an ECG record for the report: the patient (its name, or its id when the journal
    // has none), the start time, the sample rate and the average HR (0 when unknown).
    EcgRecord record() const;
};

// Reads [fromUtc, fromUtc + duration) of the patient's ECG; rows cover the whole duration.
JournalEcgWindow readEcgWindow(JournalReader& reader, const JournalPatientKey& key, std::int64_t fromUtc,
                               std::int64_t durationMicros = kEcgWindowMicros);

}  // namespace pulsa
