#pragma once
// Queries over a journal for review and export. A reader opens the file read-only with a connection
// of its own, so a station writing it is never held up; it belongs to one thread at a time and
// blocks while it reads, so it is never used on the UI thread (the station runs it on a background
// thread, the command-line tool directly). Times are UTC microseconds; ranges are [from, to).

#include "chunk_codec.h"
#include "journal_types.h"

#include "core/models.h"

#include <QJsonObject>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pulsa {

namespace journal_sql {
class Db;
}

struct JournalPatient {
    JournalPatientKey key;
    std::string name;
    std::optional<Species> species;
    std::string serverName;
    // The oldest and newest moment the journal holds of the patient (any record).
    std::int64_t firstUtc = 0;
    std::int64_t lastUtc = 0;
};

struct JournalEvent {
    std::int64_t id = 0;  // the order of writing
    JournalPatientKey key;
    std::int64_t utcMicros = 0;
    int utcOffsetSeconds = 0;  // local offset at that moment
    std::string kind;
    QJsonObject fields;
};

struct JournalEventFilter {
    std::optional<std::string> serverKey;
    std::optional<std::string> patientId;
    std::vector<std::string> kinds;  // empty: every kind
    std::optional<std::int64_t> fromUtc;
    std::optional<std::int64_t> toUtc;
};

// Consecutive samples without a gap: sample i lies at startUtc + i * 1e6 / sampleRate (integer
// division, microseconds). A journal range is a list of these in the order they were received;
// between two pieces lies a gap (the stream was lost, samples are missing, or the clock stepped:
// a piece may then start before the previous one ends).
struct EcgPiece {
    std::int64_t segment = 0;
    int sampleRate = 0;
    std::int64_t startUtc = 0;
    int utcOffsetSeconds = 0;
    std::vector<int> samples;

    std::int64_t timeOf(std::size_t i) const { return startUtc + std::int64_t(i) * 1'000'000 / sampleRate; }
    std::int64_t endUtc() const { return timeOf(samples.size()); }
};

struct RateMedian {
    std::int64_t minuteUtc = 0;  // start of the minute
    std::optional<int> hr;       // median of the minute's HR readings ≥ 0
    std::optional<int> rr;
};

class JournalReader {
public:
    // Opens the journal read-only; throws PulsaException (Error::fileSystem) when it cannot.
    explicit JournalReader(const std::string& path);
    ~JournalReader();
    JournalReader(const JournalReader&) = delete;
    JournalReader& operator=(const JournalReader&) = delete;

    std::vector<JournalPatient> patients();
    std::optional<JournalPatient> patient(const JournalPatientKey& key);
    // The patient's name, species and server name without its first and last time (left at 0): one
    // row read, where patient() scans the time indexes of every patient.
    std::optional<JournalPatient> patientDetails(const JournalPatientKey& key);
    // The servers on which a patient id is found.
    std::vector<std::string> serversOf(const std::string& patientId);
    // Events in the order they were written.
    std::vector<JournalEvent> events(const JournalEventFilter& filter);
    std::vector<EcgPiece> ecg(const JournalPatientKey& key, std::int64_t fromUtc, std::int64_t toUtc);
    std::vector<RateUpdate> rates(const JournalPatientKey& key, std::int64_t fromUtc, std::int64_t toUtc);
    // One-minute medians for a trend strip, minutes without readings left out.
    std::vector<RateMedian> minuteMedians(const JournalPatientKey& key, std::int64_t fromUtc, std::int64_t toUtc);
    // The nearest alarm raised strictly before / after a moment.
    std::optional<JournalEvent> previousAlarm(const JournalPatientKey& key, std::int64_t atUtc);
    std::optional<JournalEvent> nextAlarm(const JournalPatientKey& key, std::int64_t atUtc);
    // The oldest and newest moment held, absent for an empty journal.
    std::optional<std::pair<std::int64_t, std::int64_t>> span();

private:
    std::optional<std::int64_t> rowOf(const JournalPatientKey& key);
    std::optional<JournalEvent> alarmNear(const JournalPatientKey& key, std::int64_t atUtc, bool after);

    std::unique_ptr<journal_sql::Db> m_db;
};

}  // namespace pulsa
