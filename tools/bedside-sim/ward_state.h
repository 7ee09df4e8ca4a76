#pragma once
// The ward behind the simulator: every patient ever admitted, the server's open calls, and the switches a
// test or a scenario flips. The public API, the gRPC service and the ticker share it under its one mutex:
// every method below expects that mutex held, except the constructor.

#include "open_calls.h"
#include "patient_state.h"
#include "sim_clock.h"
#include "sim_types.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pulsa::sim {

class WardState {
public:
    // Admits the configured patients, with their stored history and finished recordings, without events.
    WardState(const SimulatorConfig& config, const SimClock& clock);

    std::mutex& mutex() const { return m_mutex; }
    const SimulatorConfig& config() const { return m_config; }
    const SimClock& clock() const { return m_clock; }
    // The wall time the ward was set up at: its stored history runs up to this minute.
    WallTime seededAt() const { return m_seededAt; }
    OpenCalls& calls() { return m_calls; }
    void log(const std::string& line) const;

    PatientState* find(const std::string& id);
    PatientState* admitted(const std::string& id);
    // Every patient ever admitted, by identifier.
    const std::map<std::string, std::unique_ptr<PatientState>>& everyPatient() const { return m_patients; }
    // Admitted patients in list order.
    const std::vector<std::string>& admittedIds() const { return m_admitted; }

    // Fills in what the patient leaves empty and admits it; `announce` sends ADMIT. Throws
    // std::invalid_argument for an identifier that is admitted already.
    std::string admit(SimPatient patient, bool announce);
    bool update(const std::string& id, const std::function<void(SimPatient&)>& change);
    bool discharge(const std::string& id);
    bool setRates(const std::string& id, std::optional<int> hr, std::optional<int> rr);
    // Both announce a change of the recording state.
    void startRecording(PatientState& s);
    void stopRecording(PatientState& s);

    bool isStopping() const { return m_stopping; }
    void setStopping(bool stopping) { m_stopping = stopping; }
    bool isRecordingSupported() const { return m_recordingSupported; }
    void setRecordingSupported(bool supported);
    bool isPatientListNeverEnding() const { return m_listNeverEnds; }
    void setPatientListNeverEnds(bool neverEnds) { m_listNeverEnds = neverEnds; }

private:
    void seedRecordings(PatientState& s, WallTime now);

    mutable std::mutex m_mutex;
    SimulatorConfig m_config;
    const SimClock& m_clock;
    WallTime m_seededAt;
    SimRandom m_random;
    OpenCalls m_calls;
    std::map<std::string, std::unique_ptr<PatientState>> m_patients;  // every patient ever admitted
    std::vector<std::string> m_admitted;                              // list order
    int m_nextPatientNumber = 1;
    int m_nextRecordKey = 1;
    bool m_recordingSupported = true;
    bool m_listNeverEnds = false;
    bool m_stopping = false;
};

}  // namespace pulsa::sim
