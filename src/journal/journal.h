#pragma once
// The station's journal ("full disclosure"): every ECG block, HR/RR update and event of every
// patient, kept for journal/hours in one SQLite file per station. Written on a thread of its own.
//
// The input calls are for the UI thread and cost a short lock and a move: they never wait on the
// disk, and the writer holds that lock only to take what was handed in. The queue is bounded; when
// it is full the oldest records are dropped and counted in the status. Nothing the caller does may
// depend on the journal working: a journal that cannot write says so in its status and takes the
// calls as before.

#include "journal_options.h"
#include "journal_records.h"
#include "journal_types.h"

#include "core/date_time.h"
#include "core/models.h"
#include "core/stream.h"

#include <QJsonObject>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pulsa {

class Journal {
public:
    // Starts the writer thread, which opens the file (status starting, then running or stopped).
    explicit Journal(JournalOptions options);
    // close() with two seconds to finish.
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // The patient's details as shown: name, species, and the server's display name.
    void patient(const JournalPatientKey& key, std::string name, std::optional<Species> species,
                 std::string serverName);
    // One block of live ECG samples (µV) as it arrived, at the patient's sample rate.
    void ecgBlock(const JournalPatientKey& key, JournalInstant arrival, int sampleRate, std::vector<int> samples);
    // One HR/RR update (as shown: cleaned; absent when there is none).
    void rates(const JournalPatientKey& key, DateTime time, std::optional<int> hr, std::optional<int> rr);
    // One event; kinds and fields in journal_events.h. An empty patient id is the server itself.
    void event(const JournalPatientKey& key, DateTime time, std::string kind, QJsonObject fields = {});

    // The current status, from any thread.
    JournalStatus status() const;
    // Waits until the file is open or has failed (the status is no longer starting), at most
    // `timeout`; for a program that must not run without its journal.
    JournalStatus waitForStart(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The status as a replay-latest stream on the UI thread (needs the process scheduler).
    ReplayStream<JournalStatus>& statusStream() { return *m_statusStream; }

    // Waits until everything handed in before the call is written (or dropped); false on timeout.
    bool flush(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Runs retention now, without a time budget, and waits for it; false on timeout.
    bool maintainNow(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // Writes what was handed in and closes the file, waiting at most `timeout` (for SIGTERM). Calls
    // made afterwards are dropped. True when the writer finished in time; otherwise it is left to
    // finish on its own.
    bool close(std::chrono::milliseconds timeout = std::chrono::seconds(2));

    struct Shared;

private:
    void hand(journal_detail::Item item);

    std::shared_ptr<Shared> m_shared;
    std::shared_ptr<ReplayStream<JournalStatus>> m_statusStream;
    std::thread m_thread;
};

}  // namespace pulsa
