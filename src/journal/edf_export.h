#pragma once
// EDF+ export of one patient's journal over a time range, written with EDFlib: "ECG" in µV at the
// patient's sample rate, "HR" in bpm and "RR" in rpm at 1 Hz, and annotations for alarms, snoozes,
// connection losses, gaps and clipped samples. The file starts at the first sample in the range.
//
// EDFlib writes continuous EDF+ (EDF+C) only, so a gap is a flat line at 0 µV with an annotation
// "gap" giving its length. A clock set back between two segments cannot be shown in a continuous
// file either: the later samples follow on directly and an annotation says by how much their times
// were moved. Samples beyond the 16-bit range (±32.767 mV) are clipped to its edge and annotated,
// never wrapped. A second without an HR or RR reading holds 0 (shown as "--" on the station);
// a negative HR is the server's status code, as on the station.

#include "journal_types.h"

#include <cstdint>
#include <string>

namespace pulsa {

class JournalReader;

struct EdfExportResult {
    std::string path;
    std::int64_t startUtc = 0;
    std::int64_t seconds = 0;  // data records of one second
    int sampleRate = 0;
    std::int64_t samples = 0;  // ECG samples from the journal (gaps not counted)
    std::int64_t clippedSamples = 0;
    int gaps = 0;
    int annotations = 0;
};

// Writes the file to outPath (through a temporary name beside it, so a failed export leaves no
// partial file). Throws PulsaException: not found when the range holds no ECG of the patient, a
// file-system error when the file cannot be written.
EdfExportResult exportEdf(JournalReader& reader, const JournalPatientKey& key, std::int64_t fromUtc, std::int64_t toUtc,
                          const std::string& outPath);

}  // namespace pulsa
