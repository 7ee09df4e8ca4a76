#include "open_calls.h"

namespace pulsa::sim {

namespace {

template <typename Ptr>
void pruneDone(std::vector<Ptr>& calls)
{
    std::erase_if(calls, [](const Ptr& c) { return c->isDone(); });
}

template <typename Msg>
void sendByPatient(std::vector<std::shared_ptr<SimStreamReactor<Msg>>>& calls,
                   const std::map<std::string, Msg>& messages)
{
    pruneDone(calls);
    for (auto& call : calls)
        if (auto it = messages.find(call->patientId()); it != messages.end())
            call->push(it->second);
}

}  // namespace

OpenCalls::OpenCalls(const SimClock& clock, Log log) : m_clock(clock), m_log(std::move(log)) {}

int OpenCalls::receivedCount(SimMethod method, const std::string& patientId) const
{
    int total = 0;
    for (const auto& [key, count] : m_received)
        if (key.first == method && (patientId.empty() || key.second == patientId))
            total += count;
    return total;
}

int OpenCalls::openCount(SimMethod method, const std::string& patientId) const
{
    int open = 0;
    for (const auto& call : m_all)
        if (call->method() == method && (patientId.empty() || call->patientId() == patientId) && !call->isEnding())
            ++open;
    return open;
}

void OpenCalls::sendSamples(const std::map<std::string, pulsagrpc::EcgSample>& chunks)
{
    pruneDone(m_all);
    sendByPatient(m_samples, chunks);
}

void OpenCalls::sendParameters(const std::map<std::string, pulsagrpc::EcgParameter>& parameters)
{
    sendByPatient(m_parameters, parameters);
}

void OpenCalls::sendEvent(const pulsagrpc::PatientEvent& event)
{
    pruneDone(m_events);
    for (auto& call : m_events)
        call->push(event);
}

void OpenCalls::sendRecordingState(const std::string& patientId, bool recording)
{
    pulsagrpc::EcgRecordingState state;
    state.set_patientid(patientId);
    state.set_isrecording(recording);
    pruneDone(m_recordingStates);
    for (auto& call : m_recordingStates)
        if (call->patientId() == patientId)
            call->push(state);
}

void OpenCalls::finishLive(const std::string& patientId, const grpc::Status& status)
{
    for (auto& call : m_all)
        if (call->patientId() == patientId &&
            (call->method() == SimMethod::GetEcgParameterStream || call->method() == SimMethod::GetEcgSampleStream ||
             call->method() == SimMethod::GetEcgRecordingStateStream))
            call->finish(status, true);
}

void OpenCalls::finishRecordingStates(const grpc::Status& status)
{
    for (auto& call : m_recordingStates)
        call->finish(status, true);
}

void OpenCalls::finishAll(const grpc::Status& status)
{
    for (auto& call : m_all)
        call->finish(status, false);
}

void OpenCalls::clear()
{
    m_all.clear();
    m_samples.clear();
    m_parameters.clear();
    m_recordingStates.clear();
    m_events.clear();
    m_timedFaults.clear();
}

void OpenCalls::fail(const StreamFault& fault)
{
    pruneDone(m_all);
    int left = fault.calls;
    for (auto& call : m_all) {
        // A call already ending is not open: the fault is for the calls that are.
        if (call->isEnding() || !matches(fault, call->method(), call->patientId()))
            continue;
        arm(call, fault);
        if (left > 0 && --left == 0)
            return;
    }
    m_rules.push_back({fault, left});
}

std::optional<grpc::Status> OpenCalls::unaryFault(SimMethod method, const std::string& patientId)
{
    for (auto it = m_rules.begin(); it != m_rules.end(); ++it) {
        if (!matches(it->fault, method, patientId))
            continue;
        grpc::Status status(it->fault.code, it->fault.message);
        if (it->left > 0 && --it->left == 0)
            m_rules.erase(it);
        if (status.ok())
            return std::nullopt;
        return status;
    }
    return std::nullopt;
}

void OpenCalls::expireTimedFaults(SteadyTime now)
{
    std::erase_if(m_timedFaults, [now](const TimedFault& f) {
        if (f.when > now)
            return false;
        if (auto call = f.stream.lock())
            call->finish(f.status, true);
        return true;
    });
}

void OpenCalls::applyRules(const std::shared_ptr<SimStream>& call)
{
    for (auto it = m_rules.begin(); it != m_rules.end(); ++it) {
        if (!matches(it->fault, call->method(), call->patientId()))
            continue;
        arm(call, it->fault);
        if (it->left > 0 && --it->left == 0)
            m_rules.erase(it);
        return;
    }
}

void OpenCalls::arm(const std::shared_ptr<SimStream>& call, const StreamFault& fault)
{
    const grpc::Status status(fault.code, fault.code == grpc::StatusCode::OK ? std::string() : fault.message);
    if (fault.afterTime)
        m_timedFaults.push_back({m_clock.now() + *fault.afterTime, call, status});
    if (fault.afterMessages)
        call->armFault(status, *fault.afterMessages);
    else if (!fault.afterTime)
        call->armFault(status, 0);
    if (m_log)
        m_log("fault " + std::string(methodName(fault.method)) + " " + call->patientId() + " -> " +
              std::string(statusCodeName(fault.code)));
}

}  // namespace pulsa::sim
