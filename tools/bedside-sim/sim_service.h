#pragma once
// The gRPC service of the simulator: every handler runs on a gRPC thread, answers from the ward state under
// its mutex and returns at once; live data reaches the calls it keeps open from the ticker.

#include "sim_types.h"
#include "ward_state.h"

#include "pulsa.grpc.pb.h"

#include <optional>
#include <string>

namespace pulsa::sim {

class SimService final : public pulsagrpc::PulsaGrpcService::CallbackService {
public:
    explicit SimService(WardState& ward) : m_ward(ward) {}

    using Context = grpc::CallbackServerContext;

    grpc::ServerWriteReactor<pulsagrpc::Patient>* GetPatients(Context*, const pulsagrpc::GetPatientsRequest*) override;
    grpc::ServerWriteReactor<pulsagrpc::EcgParameter>* GetEcgParameterStream(
        Context*, const pulsagrpc::GetEcgParameterStreamRequest* request) override;
    grpc::ServerWriteReactor<pulsagrpc::EcgSample>* GetEcgSampleStream(
        Context*, const pulsagrpc::GetEcgSampleStreamRequest* request) override;
    grpc::ServerWriteReactor<pulsagrpc::PatientEvent>* GetPatientEventStream(
        Context*, const pulsagrpc::GetPatientEventStreamRequest*) override;
    grpc::ServerWriteReactor<pulsagrpc::VitalSigns>* GetVitalSignsList(
        Context*, const pulsagrpc::GetVitalSignsListRequest* request) override;
    grpc::ServerWriteReactor<pulsagrpc::EcgRecordingState>* GetEcgRecordingStateStream(
        Context*, const pulsagrpc::ByPatientIdRequest* request) override;
    grpc::ServerWriteReactor<pulsagrpc::EcgRecord>* GetEcgRecordList(
        Context*, const pulsagrpc::ByPatientIdRequest* request) override;
    grpc::ServerWriteReactor<pulsagrpc::EcgRecordSample>* GetEcgRecordSampleList(
        Context*, const pulsagrpc::GetEcgRecordSampleRequest* request) override;
    grpc::ServerUnaryReactor* StartEcgRecording(Context* context, const pulsagrpc::ByPatientIdRequest* request,
                                                pulsagrpc::EcgRecordingState* response) override;
    grpc::ServerUnaryReactor* StopEcgRecording(Context* context, const pulsagrpc::ByPatientIdRequest* request,
                                               pulsagrpc::EcgRecordingState* response) override;

private:
    template <typename Msg>
    class StreamCall;

    // What every call does first, with the ward's mutex held: counts the call, and gives the status to
    // refuse it with while the server stops or, for the recording calls, without recording support.
    std::optional<grpc::Status> setUp(SimMethod method, const std::string& patientId);
    // A streaming call: sets it up and, unless refused, lets `answer` accept or refuse it, send its
    // messages and end it, all under the ward's mutex.
    template <typename Msg, typename Answer>
    grpc::ServerWriteReactor<Msg>* serve(SimMethod method, const std::string& patientId, Answer&& answer);
    template <typename Msg>
    grpc::ServerWriteReactor<Msg>* serveLive(SimMethod method, const std::string& patientId);
    grpc::ServerUnaryReactor* recordingCall(Context* context, SimMethod method, const std::string& patientId,
                                            pulsagrpc::EcgRecordingState* response);

    WardState& m_ward;
};

}  // namespace pulsa::sim
