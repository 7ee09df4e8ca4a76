#pragma once
// Value types of the bedside simulator's public API: configuration, patients, methods and faults.

#include <grpcpp/support/status_code_enum.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pulsa::sim {

class SimClock;

using WallTime = std::chrono::system_clock::time_point;
using SteadyTime = std::chrono::steady_clock::time_point;

enum class SimSpecies { Canine, Feline };

struct AlarmLimits {
    bool onOff = true;
    int hrLow = 0;
    int hrHigh = 0;
    int rrLow = 0;
    int rrHigh = 0;
    double tempLow = 0.0;
    double tempHigh = 0.0;

    bool operator==(const AlarmLimits&) const = default;
};

// Typical limits of the species; alarms on.
AlarmLimits defaultLimits(SimSpecies species);

struct SimPatient {
    std::string id;    // empty on admit: the simulator assigns the next free "P###"
    std::string name;  // empty on admit: a name is drawn for the species
    SimSpecies species = SimSpecies::Canine;
    // Empty on admit: now. Otherwise the time of admission.
    std::optional<WallTime> admittedAt;
    std::optional<AlarmLimits> alarm;  // absent on admit: the species' typical limits
    // Every date text of this patient (admission, vital signs, recordings) is sent in a form a client
    // cannot parse.
    bool badDates = false;
};

enum class SimMethod {
    GetPatients,
    GetEcgParameterStream,
    GetEcgSampleStream,
    GetPatientEventStream,
    GetVitalSignsList,
    GetEcgRecordingStateStream,
    GetEcgRecordList,
    GetEcgRecordSampleList,
    StartEcgRecording,
    StopEcgRecording,
};

std::string_view methodName(SimMethod method);
std::optional<SimMethod> methodFromName(std::string_view name);
std::optional<grpc::StatusCode> statusCodeFromName(std::string_view name);
std::string_view statusCodeName(grpc::StatusCode code);

// Makes calls of one method end early. A hit call first sends `afterMessages` more messages (or runs for
// `afterTime`, whichever comes first; with neither it ends at once), then ends with `code` (OK ends it
// normally). Calls open when the fault is given are hit first, oldest first, then calls made later,
// until `calls` calls were hit (0: every call from now on, until clearFaults). A unary call that is hit
// fails at once with `code`.
struct StreamFault {
    SimMethod method = SimMethod::GetEcgParameterStream;
    std::string patientId;  // empty: any patient
    grpc::StatusCode code = grpc::StatusCode::UNAVAILABLE;
    std::string message = "injected fault";
    std::optional<int> afterMessages;
    std::optional<std::chrono::milliseconds> afterTime;
    int calls = 1;

    // Shorthands for the usual faults; adjust patientId, message or calls on the result.
    static StreamFault afterMessagesOf(SimMethod method, grpc::StatusCode code, int messages)
    {
        StreamFault f;
        f.method = method;
        f.code = code;
        f.afterMessages = messages;
        return f;
    }
    static StreamFault afterTimeOf(SimMethod method, grpc::StatusCode code, std::chrono::milliseconds time)
    {
        StreamFault f;
        f.method = method;
        f.code = code;
        f.afterTime = time;
        return f;
    }
    static StreamFault immediately(SimMethod method, grpc::StatusCode code) { return afterMessagesOf(method, code, 0); }
};

struct SimulatorConfig {
    std::string host = "127.0.0.1";
    int port = 0;  // 0: a free port, see BedsideSimulator::port()
    int patients = 8;
    uint64_t seed = 1;
    bool recordingSupported = true;
    bool patientListNeverEnds = false;
    int samplesPerChunk = 16;  // ECG samples per EcgSample message; the rate stays 128 per second
    int historyHours = 6;      // stored vital signs, one a minute, before start
    int seededRecordings = 3;  // finished ECG recordings per initial patient
    // Receives one line per scenario action and per ignored scenario step; none by default.
    std::function<void(const std::string&)> log;
    // Every "now" and every timer of the simulator; none: real time. Tests pass a clock they move by hand.
    std::shared_ptr<SimClock> clock;
};

}  // namespace pulsa::sim
