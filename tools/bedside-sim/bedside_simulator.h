#pragma once
// A bedside server on loopback that speaks the whole PulsaGrpcService contract: admitted patients, live
// ECG and parameters, patient events, stored vital signs, ECG recordings, and injectable faults.
// Runs on gRPC's callback threads plus the ticks of its clock (a thread of its own on real time, the
// caller of advance() on a test's clock); needs no Qt event loop. Every method is thread-safe.

#include "scenario.h"
#include "sim_clock.h"
#include "sim_types.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pulsa::sim {

class BedsideSimulator {
public:
    explicit BedsideSimulator(SimulatorConfig config = {});
    ~BedsideSimulator();  // stops
    BedsideSimulator(const BedsideSimulator&) = delete;
    BedsideSimulator& operator=(const BedsideSimulator&) = delete;

    // Listens and starts the live data; throws std::runtime_error when the address cannot be bound.
    void start();
    // Ends every open call with UNAVAILABLE and shuts the server down within about a second, even when
    // clients stopped reading. Safe to call twice.
    void stop();
    bool isRunning() const;
    int port() const;             // the bound port once started (the one the system chose for port 0)
    std::string address() const;  // "host:port", ready for a channel
    const SimClock& clock() const;

    // Admitted patients in list order.
    std::vector<SimPatient> patients() const;
    std::optional<SimPatient> patient(const std::string& id) const;

    // Admits a patient (fields left empty are filled in) and sends ADMIT; returns its identifier. A
    // discharged identifier may be admitted again and keeps its history. Throws std::invalid_argument for
    // an identifier that is admitted already.
    std::string admit(SimPatient patient = {});
    // Changes an admitted patient and sends UPDATE; false when the patient is not admitted.
    bool update(const std::string& id, const std::function<void(SimPatient&)>& change);
    // Sends DISCHARGE, ends the patient's live calls normally and finishes its recording; false when the
    // patient is not admitted.
    bool discharge(const std::string& id);

    // Holds the reported HR and/or RR at fixed values (status codes and 0 allowed) until clearRates;
    // absent values keep following the patient's own rhythm.
    bool setRates(const std::string& id, std::optional<int> hr, std::optional<int> rr);
    bool clearRates(const std::string& id);

    void failStreams(const StreamFault& fault);
    void clearFaults();
    // Without recording support the recording-state stream and the four recording calls answer
    // UNIMPLEMENTED; open recording-state streams end with it at once.
    void setRecordingSupported(bool supported);
    // While set, GetPatients sends the patients and then keeps the call open until the client cancels.
    void setPatientListNeverEnds(bool neverEnds);

    // Runs the scenario's steps from now on (steps due at 0 run before this returns).
    void runScenario(const Scenario& scenario);

    // Calls received so far, for one patient or (empty) for all.
    int callCount(SimMethod method, const std::string& patientId = {}) const;
    // Calls of the method currently open: accepted and not refused, failed, finished or cancelled.
    int openCalls(SimMethod method, const std::string& patientId = {}) const;
    bool isRecording(const std::string& id) const;

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace pulsa::sim
