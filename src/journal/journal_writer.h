#pragma once
// The writer thread's side of the journal: turns the handed-in records into rows, one transaction per
// batch, and removes what is older or beyond the size limit. Used by Journal on its thread only.
//
// ECG timing: a patient's samples form segments. Within a segment sample i lies at the segment's
// start + i / rate; the start comes from the wall clock when the segment begins, and the segment's
// progress is checked against the monotonic clock. A new segment begins when the stream was lost or
// its rate changed, when a block arrives more than kMaxLag later than the samples before it allow
// (samples are missing), or when the wall clock has stepped; the time between segments is a gap. A
// segment never starts before the previous one ends unless the wall clock stepped back. Blocks that
// arrive earlier than a young segment allows (a backlog delivered after a stall) move the segment's
// start back towards the previous segment, so a stall is not recorded as a gap followed by
// samples shown late. (The start follows the earliest arrivals: the lower envelope of latency.)
//
// Storage: each batch adds one small chunk per patient (so a crash loses at most one batch); once a
// segment's chunks span a minute (rates: five minutes) they are merged into one row, which keeps
// the file small and the compression good.

#include "chunk_codec.h"
#include "journal_file.h"
#include "journal_options.h"
#include "journal_records.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pulsa::journal_detail {

inline constexpr std::int64_t kMaxLagMicros = 1'000'000;
inline constexpr std::int64_t kMaxWallStepMicros = 1'000'000;
inline constexpr std::int64_t kEcgMergeMicros = 60'000'000;
inline constexpr std::int64_t kRatesMergeMicros = 300'000'000;
// What a reader looks back over for chunks that reach into a time range.
inline constexpr std::int64_t kEcgMaxSpanMicros = kEcgMergeMicros + 20'000'000;
inline constexpr std::int64_t kRatesMaxSpanMicros = kRatesMergeMicros;

// The local time's offset from UTC at a moment, in seconds.
int localUtcOffsetSeconds(std::int64_t utcMicros);

class JournalWriter {
public:
    explicit JournalWriter(JournalOptions options);
    ~JournalWriter();

    // Opens the file (see journal_file::openForWriting); returns the note of a file set aside.
    std::string open();
    bool isOpen() const { return m_db != nullptr; }
    void close();

    // Writes the patients' details and the items in one transaction. Throws PulsaException; the
    // caller then closes the writer (its state no longer matches the file).
    void write(std::vector<Item>& items, std::map<JournalPatientKey, PatientInfo>& patients);

    // Removes data older than the retention time, then the oldest data while the file holds more
    // than the size limit, in small transactions, for at most `budget`.
    void maintain(std::chrono::milliseconds budget);

    const std::string& path() const { return m_options.path; }

private:
    struct EcgState {
        std::int64_t segment = 0;  // 0: none yet
        int rate = 0;
        std::int64_t startUtc = 0;   // time of the segment's sample 0
        std::int64_t startMono = 0;  // monotonic time of the same
        std::int64_t samples = 0;    // samples in the segment so far
        std::int64_t previousEndUtc = INT64_MIN;
        bool breakNext = false;
        // The chunks written since the last merge, and what they hold.
        std::int64_t runFirstIndex = 0;
        EcgChunkContent run;
        std::vector<std::int64_t> runRows;
        std::size_t writtenSamples = 0;
        std::size_t writtenBlocks = 0;

        std::int64_t timeOf(std::int64_t index) const { return startUtc + index * 1'000'000 / rate; }
    };
    struct RatesState {
        std::vector<RateUpdate> run;
        std::vector<std::int64_t> runRows;
        std::size_t written = 0;
    };
    struct PatientState {
        std::int64_t id = 0;
        std::int64_t lastUtc = INT64_MIN;     // latest time written for the patient
        std::int64_t touchedUtc = INT64_MIN;  // the same, as last stored in the patient's row
        EcgState ecg;
        RatesState rates;
    };

    PatientState& patient(const JournalPatientKey& key);
    void upsertPatient(const JournalPatientKey& key, const PatientInfo& info);
    void addEcg(EcgBlockItem& item);
    void addEcgSlice(const EcgBlockItem& item, std::size_t from, std::size_t to);
    void addRates(const RatesItem& item);
    void addEvent(const EventItem& item);
    void writePending(PatientState& p);
    void writePendingEcg(PatientState& p);
    void writePendingRates(PatientState& p);
    void endEcgRun(PatientState& p);
    void endRatesRun(PatientState& p);
    std::int64_t insertEcg(const PatientState& p, std::int64_t firstIndex, const EcgChunkContent& content);
    std::int64_t insertRates(const PatientState& p, const std::vector<RateUpdate>& updates);
    void deleteRows(const char* table, const std::vector<std::int64_t>& rows);
    void shiftYoungSegment(EcgState& ecg, std::int64_t micros);
    // Deletes rows older than cutoff from every table, a few hundred per transaction; false when
    // the budget ran out first.
    bool deleteOlderThan(std::int64_t cutoffUtc, std::chrono::steady_clock::time_point deadline);
    std::int64_t usedBytes();
    std::int64_t nowUtc() const;

    JournalOptions m_options;
    std::unique_ptr<journal_sql::Db> m_db;
    int m_lockFd = -1;
    ChunkEncoder m_encoder;
    std::map<JournalPatientKey, PatientState> m_patients;
    std::int64_t m_lastSegment = 0;
    struct Statements;
    std::unique_ptr<Statements> m_sql;
};

}  // namespace pulsa::journal_detail
