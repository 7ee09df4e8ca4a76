/*
 * Answers the gRPC calls of the simulated ward. A streaming handler hands a lambda to serve, which
 * creates the reactor, takes the ward mutex, lets setUp count and possibly refuse the call, and
 * then runs the lambda on a StreamCall. The lambda either refuses, or accepts first and then
 * sends; after that it ends the call or leaves it open for later messages. The two recording
 * commands share recordingCall instead, which goes through the same setUp under the same mutex but
 * fills a single response. Patient state is read and changed only while that mutex is held.
 */
#include "sim_service.h"

#include "sim_messages.h"

#include <algorithm>

namespace pulsa::sim {

namespace {

// A method missing from this list falls to the default and is answered even when the ward has
// recording switched off, so a new recording call must be added here.
bool needsRecording(SimMethod method)
{
    switch (method) {
        case SimMethod::GetEcgRecordingStateStream:
        case SimMethod::GetEcgRecordList:
        case SimMethod::GetEcgRecordSampleList:
        case SimMethod::StartEcgRecording:
        case SimMethod::StopEcgRecording:
            return true;
        default:
            return false;
    }
}

grpc::Status notFound(const std::string& what)
{
    return grpc::Status(grpc::StatusCode::NOT_FOUND, "no " + what);
}

}  // namespace

// A streaming call as a handler answers it.
template <typename Msg>
class SimService::StreamCall {
public:
    // Lives on the stack of serve for the length of one answer, so the reference to the open calls
    // need not hold any longer than that.
    StreamCall(std::shared_ptr<SimStreamReactor<Msg>> reactor, OpenCalls& calls)
        : m_reactor(std::move(reactor)), m_calls(calls)
    {}

    // Ends the call at once with `status`; nothing was sent.
    void refuse(const grpc::Status& status) { m_reactor->finish(status, false); }
    // Keeps the call among the open ones; injected faults apply to it from here on.
    void accept() { m_calls.open(m_reactor); }
    void send(const Msg& msg) { m_reactor->push(msg); }
    // Ends the call normally once the messages sent are out.
    void end() { m_reactor->finish(grpc::Status::OK, true); }

private:
    std::shared_ptr<SimStreamReactor<Msg>> m_reactor;
    OpenCalls& m_calls;
};

// Both callers hold the ward mutex here. The call is counted before any check, so refused calls
// show up in the counts too. An empty result means the call may go on; a stopping server takes
// precedence over unsupported recording.
std::optional<grpc::Status> SimService::setUp(SimMethod method, const std::string& patientId)
{
    m_ward.calls().count(method, patientId);
    if (m_ward.isStopping())
        return grpc::Status(grpc::StatusCode::UNAVAILABLE, "server shutting down");
    if (needsRecording(method) && !m_ward.isRecordingSupported())
        return grpc::Status(grpc::StatusCode::UNIMPLEMENTED, "ECG recording is not supported");
    return std::nullopt;
}

// The answer runs before serve returns and is not kept, which is why the handlers can let their
// lambdas capture locals and request fields by reference.
template <typename Msg, typename Answer>
grpc::ServerWriteReactor<Msg>* SimService::serve(SimMethod method, const std::string& patientId, Answer&& answer)
{
    auto reactor = SimStreamReactor<Msg>::create(method, patientId);
    StreamCall<Msg> call(reactor, m_ward.calls());
    // Held through the check and the whole answer, so pointers into ward state stay usable in the
    // lambda and a snapshot cannot mix two states of the ward.
    std::lock_guard lock(m_ward.mutex());
    if (auto refusal = setUp(method, patientId))
        call.refuse(*refusal);
    else
        answer(call);
    // gRPC gets a raw pointer while the local shared_ptr ends with this function, so the reactor's
    // lifetime must not depend on this reference.
    return reactor.get();
}

// Parameters and samples: open while the patient is admitted; the ticker sends into them.
template <typename Msg>
grpc::ServerWriteReactor<Msg>* SimService::serveLive(SimMethod method, const std::string& patientId)
{
    return serve<Msg>(method, patientId, [&](StreamCall<Msg>& call) {
        if (!m_ward.admitted(patientId))
            return call.refuse(notFound("admitted patient " + patientId));
        call.accept();
    });
}

grpc::ServerWriteReactor<pulsagrpc::Patient>* SimService::GetPatients(Context*, const pulsagrpc::GetPatientsRequest*)
{
    return serve<pulsagrpc::Patient>(SimMethod::GetPatients, {}, [&](StreamCall<pulsagrpc::Patient>& call) {
        call.accept();
        // The ids and the lookups happen under one lock, so each listed id is expected to be found
        // and the result is dereferenced unchecked.
        for (const auto& id : m_ward.admittedIds())
            call.send(patientMessage(*m_ward.find(id)));
        // With the never-ending setting the client still receives the full list, but the stream
        // stays open without a final status.
        if (!m_ward.isPatientListNeverEnding())
            call.end();
    });
}

grpc::ServerWriteReactor<pulsagrpc::EcgParameter>* SimService::GetEcgParameterStream(
    Context*, const pulsagrpc::GetEcgParameterStreamRequest* request)
{
    return serveLive<pulsagrpc::EcgParameter>(SimMethod::GetEcgParameterStream, request->patientid());
}

grpc::ServerWriteReactor<pulsagrpc::EcgSample>* SimService::GetEcgSampleStream(
    Context*, const pulsagrpc::GetEcgSampleStreamRequest* request)
{
    return serveLive<pulsagrpc::EcgSample>(SimMethod::GetEcgSampleStream, request->patientid());
}

grpc::ServerWriteReactor<pulsagrpc::PatientEvent>* SimService::GetPatientEventStream(
    Context*, const pulsagrpc::GetPatientEventStreamRequest*)
{
    // No current state is sent first, unlike in the recording state stream, so patients already
    // admitted are not announced here. The call stays open for later events.
    return serve<pulsagrpc::PatientEvent>(SimMethod::GetPatientEventStream, {},
                                          [](StreamCall<pulsagrpc::PatientEvent>& call) { call.accept(); });
}

grpc::ServerWriteReactor<pulsagrpc::VitalSigns>* SimService::GetVitalSignsList(
    Context*, const pulsagrpc::GetVitalSignsListRequest* request)
{
    const std::string& id = request->patientid();
    return serve<pulsagrpc::VitalSigns>(SimMethod::GetVitalSignsList, id, [&](StreamCall<pulsagrpc::VitalSigns>& call) {
        const PatientState* s = m_ward.find(id);
        if (!s)
            return call.refuse(notFound("patient " + id));
        call.accept();
        // Walking backwards gives this order only while vitals are appended in time order; nothing
        // is sorted here.
        for (auto it = s->vitals.rbegin(); it != s->vitals.rend(); ++it)  // newest first
            call.send(vitalSignsMessage(*s, *it));
        call.end();
    });
}

grpc::ServerWriteReactor<pulsagrpc::EcgRecordingState>* SimService::GetEcgRecordingStateStream(
    Context*, const pulsagrpc::ByPatientIdRequest* request)
{
    const std::string& id = request->patientid();
    return serve<pulsagrpc::EcgRecordingState>(SimMethod::GetEcgRecordingStateStream, id,
                                               [&](StreamCall<pulsagrpc::EcgRecordingState>& call) {
                                                   // Looking up the state, accepting the call and
                                                   // sending the first message all happen under the
                                                   // lock, so a change made under the same mutex comes
                                                   // either before this snapshot or after it, not in
                                                   // between.
                                                   const PatientState* s = m_ward.admitted(id);
                                                   if (!s)
                                                       return call.refuse(notFound("admitted patient " + id));
                                                   call.accept();
                                                   // The current state at once, then every change.
                                                   pulsagrpc::EcgRecordingState state;
                                                   state.set_patientid(id);
                                                   state.set_isrecording(s->activeRecording() != nullptr);
                                                   call.send(state);
                                               });
}

grpc::ServerWriteReactor<pulsagrpc::EcgRecord>* SimService::GetEcgRecordList(
    Context*, const pulsagrpc::ByPatientIdRequest* request)
{
    const std::string& id = request->patientid();
    return serve<pulsagrpc::EcgRecord>(SimMethod::GetEcgRecordList, id, [&](StreamCall<pulsagrpc::EcgRecord>& call) {
        const PatientState* s = m_ward.find(id);
        if (!s)
            return call.refuse(notFound("patient " + id));
        call.accept();
        std::vector<const Recording*> newestFirst;
        for (const auto& rec : s->recordings)
            newestFirst.push_back(&rec);
        // Sorts pointers, leaving the ward's own order untouched. Recordings with equal start
        // times keep their stored order: starts of 10:00, 10:05 and 10:00 come out as the second,
        // the first, then the third.
        std::stable_sort(newestFirst.begin(), newestFirst.end(),
                         [](const Recording* a, const Recording* b) { return a->start > b->start; });
        for (const Recording* rec : newestFirst)
            call.send(recordMessage(*s, *rec));
        call.end();
    });
}

grpc::ServerWriteReactor<pulsagrpc::EcgRecordSample>* SimService::GetEcgRecordSampleList(
    Context*, const pulsagrpc::GetEcgRecordSampleRequest* request)
{
    const std::string& id = request->patientid();
    const int key = request->ecgrecordkey();
    return serve<pulsagrpc::EcgRecordSample>(
        SimMethod::GetEcgRecordSampleList, id, [&](StreamCall<pulsagrpc::EcgRecordSample>& call) {
            // The owner is optional in the request; the key alone identifies a recording on this server.
            const PatientState* owner = nullptr;
            const Recording* rec = nullptr;
            // An empty id searches all patients, a given one narrows the search to that patient.
            // If key 7 belongs to patient A, asking for it with the id of patient B ends in
            // NOT_FOUND.
            for (const auto& [pid, state] : m_ward.everyPatient()) {
                if (!id.empty() && pid != id)
                    continue;
                for (const auto& candidate : state->recordings)
                    if (candidate.key == key) {
                        owner = state.get();
                        rec = &candidate;
                    }
            }
            if (!rec)
                return call.refuse(notFound("ECG recording " + std::to_string(key)));
            call.accept();
            for (const auto& block : recordSampleMessages(*owner, *rec))
                call.send(block);
            call.end();
        });
}

grpc::ServerUnaryReactor* SimService::StartEcgRecording(Context* context, const pulsagrpc::ByPatientIdRequest* request,
                                                        pulsagrpc::EcgRecordingState* response)
{
    return recordingCall(context, SimMethod::StartEcgRecording, request->patientid(), response);
}

grpc::ServerUnaryReactor* SimService::StopEcgRecording(Context* context, const pulsagrpc::ByPatientIdRequest* request,
                                                       pulsagrpc::EcgRecordingState* response)
{
    return recordingCall(context, SimMethod::StopEcgRecording, request->patientid(), response);
}

// Every path only sets the status, so the reactor is finished exactly once, at the end. The
// response is filled only on success.
grpc::ServerUnaryReactor* SimService::recordingCall(Context* context, SimMethod method, const std::string& patientId,
                                                    pulsagrpc::EcgRecordingState* response)
{
    grpc::ServerUnaryReactor* reactor = context->DefaultReactor();
    grpc::Status status;
    {
        std::lock_guard lock(m_ward.mutex());
        PatientState* s = m_ward.admitted(patientId);
        // The order decides which error wins: shutdown or unsupported recording, then an injected
        // fault, then an unknown patient. A fault set for this call is thus returned even if the
        // patient is not admitted, and in none of these cases is the recording touched.
        if (auto refusal = setUp(method, patientId))
            status = *refusal;
        else if (auto fault = m_ward.calls().unaryFault(method, patientId))
            status = *fault;
        else if (!s)
            status = notFound("admitted patient " + patientId);
        else {
            if (method == SimMethod::StartEcgRecording)
                m_ward.startRecording(*s);
            else
                m_ward.stopRecording(*s);
            response->set_patientid(patientId);
            // Read back from the patient after the command rather than derived from the method, so
            // the client sees the state the ward really ended up in.
            response->set_isrecording(s->activeRecording() != nullptr);
        }
    }
    // Called after the inner block has released the ward mutex, so completing the call does not
    // run under the lock.
    reactor->Finish(status);
    return reactor;
}

}  // namespace pulsa::sim
