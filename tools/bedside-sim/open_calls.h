#pragma once
// The server's calls: every open call by kind, the calls received so far, and the injected faults that
// end calls early. Not locked itself; the ward state guards it with its mutex.

#include "sim_clock.h"
#include "sim_types.h"
#include "stream_reactor.h"

#include "pulsa.pb.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace pulsa::sim {

class OpenCalls {
public:
    using Log = std::function<void(const std::string&)>;

    OpenCalls(const SimClock& clock, Log log);

    // Counts a received call (patientId empty for the calls that name no patient).
    void count(SimMethod method, const std::string& patientId) { ++m_received[{method, patientId}]; }
    // Calls received so far, and calls open now, of one patient or (empty) of all. A call the server
    // has refused or begun to end is no longer open, even while gRPC is still finishing it.
    int receivedCount(SimMethod method, const std::string& patientId) const;
    int openCount(SimMethod method, const std::string& patientId) const;

    // Keeps an accepted streaming call: the first matching fault rule hits it, and live and event calls
    // receive what is broadcast from now on.
    template <typename Msg>
    void open(const std::shared_ptr<SimStreamReactor<Msg>>& call)
    {
        applyRules(call);
        m_all.push_back(call);
        if constexpr (std::is_same_v<Msg, pulsagrpc::EcgSample>)
            m_samples.push_back(call);
        else if constexpr (std::is_same_v<Msg, pulsagrpc::EcgParameter>)
            m_parameters.push_back(call);
        else if constexpr (std::is_same_v<Msg, pulsagrpc::EcgRecordingState>)
            m_recordingStates.push_back(call);
        else if constexpr (std::is_same_v<Msg, pulsagrpc::PatientEvent>)
            m_events.push_back(call);
    }

    // Live data, keyed by patient.
    void sendSamples(const std::map<std::string, pulsagrpc::EcgSample>& chunks);
    void sendParameters(const std::map<std::string, pulsagrpc::EcgParameter>& parameters);
    void sendEvent(const pulsagrpc::PatientEvent& event);
    void sendRecordingState(const std::string& patientId, bool recording);

    // Ends the patient's live calls (parameters, samples, recording state) after their queued messages.
    void finishLive(const std::string& patientId, const grpc::Status& status);
    // Ends every recording-state call after its queued messages.
    void finishRecordingStates(const grpc::Status& status);
    // Ends every open call at once; queued messages are dropped.
    void finishAll(const grpc::Status& status);
    // Forgets every call and timed fault (the server has stopped).
    void clear();

    // Arms the fault on the matching open calls, oldest first, and keeps it as a rule for later calls
    // while it has calls left to hit.
    void fail(const StreamFault& fault);
    void clearFaults() { m_rules.clear(); }
    // A unary call's injected failure: the status of the first matching rule, nothing for none or OK.
    std::optional<grpc::Status> unaryFault(SimMethod method, const std::string& patientId);
    // Ends the calls whose time-limited fault is due at `now`.
    void expireTimedFaults(SteadyTime now);

private:
    struct FaultRule {
        StreamFault fault;
        int left = 0;  // calls still to hit; 0: unlimited
    };
    struct TimedFault {
        SteadyTime when;
        std::weak_ptr<SimStream> stream;
        grpc::Status status;
    };

    static bool matches(const StreamFault& fault, SimMethod method, const std::string& patientId)
    {
        return fault.method == method && (fault.patientId.empty() || fault.patientId == patientId);
    }
    void applyRules(const std::shared_ptr<SimStream>& call);
    void arm(const std::shared_ptr<SimStream>& call, const StreamFault& fault);

    const SimClock& m_clock;
    Log m_log;
    std::vector<std::shared_ptr<SimStream>> m_all;  // every open call, oldest first
    std::vector<std::shared_ptr<SimStreamReactor<pulsagrpc::EcgSample>>> m_samples;
    std::vector<std::shared_ptr<SimStreamReactor<pulsagrpc::EcgParameter>>> m_parameters;
    std::vector<std::shared_ptr<SimStreamReactor<pulsagrpc::EcgRecordingState>>> m_recordingStates;
    std::vector<std::shared_ptr<SimStreamReactor<pulsagrpc::PatientEvent>>> m_events;
    std::vector<FaultRule> m_rules;
    std::vector<TimedFault> m_timedFaults;
    std::map<std::pair<SimMethod, std::string>, int> m_received;
};

}  // namespace pulsa::sim
