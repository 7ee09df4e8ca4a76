#pragma once
// A technical alarm condition: one of the station's own failures (it cannot sound, a server is lost,
// a patient's data stopped arriving, the journal stopped), with what it concerns, since when, until
// when, and whether patients are not being watched while it lasts.

#include "date_time.h"
#include "patient_key.h"
#include "sound_status.h"

#include <cstdint>
#include <optional>
#include <string>

namespace pulsa {

enum class TechnicalKind {
    soundUnavailable,  // the station cannot sound its alarm
    serverLost,        // a connected server stopped answering
    streamStalled,     // a connected patient's ECG or rates stopped arriving
    journalStopped,    // the journal cannot write
};

// "soundUnavailable", "serverLost", "streamStalled", "journalStopped" (JSON lines, logs).
const char* technicalKindName(TechnicalKind kind);

// What a condition concerns: the whole station, one server, or one patient of one server. Two
// conditions of one kind and subject are the same condition; the patient's name is for people and
// plays no part in that.
struct TechnicalSubject {
    std::string serverKey;  // empty: the station itself
    std::string patientId;  // empty: the server itself (or the station)
    std::string patientName;

    static TechnicalSubject station() { return {}; }
    static TechnicalSubject server(std::string serverKey) { return {std::move(serverKey), {}, {}}; }
    static TechnicalSubject patient(const PatientKey& key, std::string name)
    {
        return {key.serverKey, key.patientId, std::move(name)};
    }

    bool isStation() const { return serverKey.empty(); }
    bool isPatient() const { return !patientId.empty(); }
    bool sameAs(const TechnicalSubject& other) const
    {
        return serverKey == other.serverKey && patientId == other.patientId;
    }
    // "station", "server" or "patient".
    const char* scopeName() const;
    bool operator==(const TechnicalSubject&) const = default;
};

// Which data of a connected patient stopped arriving.
struct DataStall {
    bool ecg = false;
    bool rates = false;

    bool any() const { return ecg || rates; }
    bool operator==(const DataStall&) const = default;
};

struct TechnicalCondition {
    // One occurrence of a condition, unique in the process; a condition that ends and comes back is
    // a new occurrence with a new id.
    std::uint64_t id = 0;
    TechnicalKind kind = TechnicalKind::soundUnavailable;
    TechnicalSubject subject;
    // The reason in the system's own words, in English (the log and the journal keep it as is).
    std::string detail;
    // Facts the screen words in its own language.
    std::optional<SoundFault> soundFault;  // soundUnavailable
    int patientCount = 0;                  // serverLost: patients of the server not monitored
    DataStall stall;                       // streamStalled
    DateTime start;
    std::optional<DateTime> end;
    bool acknowledged = false;

    bool isActive() const { return !end.has_value(); }
    // While it lasts, some patient is not being watched (its alarm cannot be heard or its data
    // does not arrive): the station sounds until it is acknowledged.
    bool patientsUnwatched() const { return kind != TechnicalKind::journalStopped; }
    // One line for the log: "127.0.0.1:50051 lost — 3 patients not monitored".
    std::string describe() const;

    bool operator==(const TechnicalCondition&) const = default;
};

// Builders of the condition values the station raises.
TechnicalCondition soundUnavailableCondition(const SoundStatus& status);
TechnicalCondition serverLostCondition(const std::string& serverKey, int patients);
TechnicalCondition streamStalledCondition(const PatientKey& patient, std::string patientName, DataStall stall);
TechnicalCondition journalStoppedCondition(std::string reason);

}  // namespace pulsa
