#pragma once
// The journal's SQLite file: its schema, and opening it for the writer (creating it owner-only,
// setting a damaged, foreign or newer file aside) or for a reader (read-only, never disturbing a
// station that writes it).
//
// Schema (version 1, application id "PLSJ"):
//   patients(id, server, patient_id, name, species, server_name, updated_us)  one row per
//       server and patient id; an empty patient_id is the server itself
//   ecg(id, patient, segment, start_us, end_us, utc_offset, sample_rate, samples, data)
//       consecutive samples of one segment; data = zstd(block sizes and arrival times, sample
//       differences); end_us is the end of the last sample (start of the next one)
//   rates(id, patient, start_us, end_us, utc_offset, count, data)  HR/RR updates, data = zstd
//   events(id, patient, time_us, utc_offset, kind, fields)  fields = a JSON object
// Times are UTC microseconds; utc_offset is the local offset in seconds at that moment. Row ids
// are the order of writing, which a clock step never changes.

#include "sqlite_db.h"

#include <memory>
#include <string>

namespace pulsa::journal_file {

inline constexpr int kSchemaVersion = 1;
inline constexpr std::int64_t kApplicationId = 0x504C534A;  // "PLSJ"

struct Opened {
    std::unique_ptr<journal_sql::Db> db;
    // What happened to a file that could not be used (set aside under which name); empty otherwise.
    std::string note;
    int lockFd = -1;
};

// Opens the journal for writing: creates missing folders (0700) and the file (0600; an existing
// file is made owner-only too), takes the writer's lock, checks that the file is a journal of this
// schema version, and starts a new one when it is damaged, foreign or newer, after renaming it
// (with its -wal) to "<path>.<reason>-<UTC time>". Throws PulsaException (Error::fileSystem with
// the operating system's message) when no journal can be opened there.
Opened openForWriting(const std::string& path, std::int64_t nowUtcMicros);

// Opens an existing journal read-only; throws when it is missing, not a journal, or newer.
std::unique_ptr<journal_sql::Db> openReadOnly(const std::string& path);

// Whether a failure means the file itself is damaged (rather than the disk full or unwritable).
bool isDamage(const Error& error);

// Renames a journal found damaged while it was being written (with its -wal) aside, as at opening;
// returns the note describing it. The caller has closed it.
std::string setAsideDamaged(const std::string& path, std::int64_t nowUtcMicros);

// Releases the writer's lock taken by openForWriting.
void releaseLock(int lockFd);

}  // namespace pulsa::journal_file
