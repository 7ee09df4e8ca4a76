#pragma once
// The values the journal takes in and gives back: who a record belongs to, when it arrived, and the
// journal's own state.

#include <cstdint>
#include <string>

namespace pulsa {

// A patient as the journal knows it: the server's "host:port" and the server's patient id. Two
// servers may number their patients alike, so the id alone never names a patient. An empty
// patientId names the server itself (server lost and regained).
struct JournalPatientKey {
    std::string serverKey;
    std::string patientId;

    bool operator==(const JournalPatientKey&) const = default;
    auto operator<=>(const JournalPatientKey&) const = default;
};

// When something reached the station: the wall clock (UTC, microseconds since the epoch) and the
// monotonic clock at the same moment. ECG timing runs on the monotonic clock, so a wall-clock step
// (NTP, a user setting the clock) is seen as a step instead of bending the samples' times.
struct JournalInstant {
    std::int64_t utcMicros = 0;
    std::int64_t monotonicMicros = 0;

    // The process scheduler's clocks now (UI thread).
    static JournalInstant now();
};

// What the journal is doing; the station shows anything but running as a technical notice.
struct JournalStatus {
    enum class State { starting, running, stopped };
    State state = State::starting;
    std::string path;
    // Why it stopped (the operating system's or SQLite's message), or what happened at opening (a
    // damaged file set aside).
    std::string message;
    // Records the journal could not keep: dropped from a full queue, or handed in while stopped.
    std::uint64_t droppedRecords = 0;

    bool operator==(const JournalStatus&) const = default;
};

const char* journalStateName(JournalStatus::State state);

}  // namespace pulsa
