#include "bedside_simulator.h"
#include "sim_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace pulsa::sim;
using namespace pulsa::sim::testing;
using namespace std::chrono_literals;

namespace {

SimulatorConfig smallWard(int patients = 3)
{
    SimulatorConfig config;
    config.patients = patients;
    config.seed = 5;
    config.historyHours = 2;
    return config;
}

ReadResult<pulsagrpc::Patient> listPatients(pulsagrpc::PulsaGrpcService::Stub& stub)
{
    return readAll<pulsagrpc::Patient>([&](grpc::ClientContext& c) { return stub.GetPatients(&c, {}); });
}

ReadResult<pulsagrpc::EcgSample> readSamples(pulsagrpc::PulsaGrpcService::Stub& stub, const std::string& id,
                                             std::chrono::milliseconds timeout = 5s)
{
    pulsagrpc::GetEcgSampleStreamRequest request;
    request.set_patientid(id);
    return readAll<pulsagrpc::EcgSample>([&](grpc::ClientContext& c) { return stub.GetEcgSampleStream(&c, request); },
                                         timeout);
}

pulsagrpc::ByPatientIdRequest byId(const std::string& id)
{
    pulsagrpc::ByPatientIdRequest request;
    request.set_patientid(id);
    return request;
}

}  // namespace

TEST(BedsideSimulator, SameSeedGivesSameWardWithSpeciesLimitsAndClientDates)
{
    SimulatorConfig config = smallWard(12);
    BedsideSimulator a(config), b(config);
    a.start();
    b.start();
    auto stubA = stubFor(a);
    auto stubB = stubFor(b);
    const auto listA = listPatients(*stubA);
    const auto listB = listPatients(*stubB);
    ASSERT_TRUE(listA.status.ok()) << listA.status.error_message();
    ASSERT_EQ(listA.messages.size(), 12u);
    ASSERT_EQ(listB.messages.size(), 12u);
    int alarmsOn = 0;
    for (size_t i = 0; i < listA.messages.size(); ++i) {
        const auto& p = listA.messages[i];
        EXPECT_EQ(p.SerializeAsString(), listB.messages[i].SerializeAsString());
        EXPECT_FALSE(p.patientname().empty());
        EXPECT_TRUE(isClientDate(p.admissiondate())) << p.admissiondate();
        const auto& a = p.alarmsetting();
        alarmsOn += a.onoff();
        if (p.species() == pulsagrpc::Patient::CANINE) {
            EXPECT_GE(a.hrlow(), 60);
            EXPECT_LE(a.hrhigh(), 180);
        } else {
            EXPECT_GE(a.hrlow(), 120);
            EXPECT_LE(a.hrhigh(), 240);
        }
        EXPECT_LT(a.rrlow(), a.rrhigh());
    }
    EXPECT_GE(alarmsOn, 6);

    // Stored vital signs: newest first, one a minute, in client date form.
    pulsagrpc::GetVitalSignsListRequest request;
    request.set_patientid(listA.messages[0].patientid());
    const auto vitals =
        readAll<pulsagrpc::VitalSigns>([&](grpc::ClientContext& c) { return stubA->GetVitalSignsList(&c, request); });
    ASSERT_TRUE(vitals.status.ok());
    ASSERT_GE(vitals.messages.size(), 100u);
    for (size_t i = 1; i < vitals.messages.size(); ++i)
        EXPECT_GT(vitals.messages[i - 1].recordtime(), vitals.messages[i].recordtime());
    EXPECT_TRUE(isClientDate(vitals.messages[0].recordtime()));
    EXPECT_GT(vitals.messages[0].hr(), 0);
}

TEST(BedsideSimulator, RecordingRoundTrip)
{
    BedsideSimulator sim(smallWard(2));
    sim.start();
    auto stub = stubFor(sim);
    const std::string id = sim.patients().front().id;

    // The state stream: current state at once, then every change.
    grpc::ClientContext stateContext;
    setDeadline(stateContext, 10s);
    auto stateReader = stub->GetEcgRecordingStateStream(&stateContext, byId(id));
    pulsagrpc::EcgRecordingState state;
    ASSERT_TRUE(stateReader->Read(&state));
    EXPECT_FALSE(state.isrecording());

    const auto before =
        readAll<pulsagrpc::EcgRecord>([&](grpc::ClientContext& c) { return stub->GetEcgRecordList(&c, byId(id)); });
    ASSERT_EQ(before.messages.size(), 3u);  // seeded recordings

    pulsagrpc::EcgRecordingState reply;
    {
        grpc::ClientContext c;
        ASSERT_TRUE(stub->StartEcgRecording(&c, byId(id), &reply).ok());
        EXPECT_TRUE(reply.isrecording());
    }
    ASSERT_TRUE(stateReader->Read(&state));
    EXPECT_TRUE(state.isrecording());
    std::this_thread::sleep_for(2300ms);
    {
        grpc::ClientContext c;
        ASSERT_TRUE(stub->StopEcgRecording(&c, byId(id), &reply).ok());
        EXPECT_FALSE(reply.isrecording());
    }
    ASSERT_TRUE(stateReader->Read(&state));
    EXPECT_FALSE(state.isrecording());
    stateContext.TryCancel();

    const auto list =
        readAll<pulsagrpc::EcgRecord>([&](grpc::ClientContext& c) { return stub->GetEcgRecordList(&c, byId(id)); });
    ASSERT_EQ(list.messages.size(), 4u);
    const auto& rec = list.messages.front();  // newest first
    EXPECT_FALSE(rec.isrecording());
    EXPECT_EQ(rec.samplerate(), 128);
    EXPECT_EQ(rec.patientid(), id);
    EXPECT_TRUE(isClientDate(rec.startdate()));
    const auto limits = sim.patient(id)->alarm.value();
    EXPECT_GE(rec.averagehr(), limits.hrLow);
    EXPECT_LE(rec.averagehr(), limits.hrHigh);

    pulsagrpc::GetEcgRecordSampleRequest request;
    request.set_patientid(id);
    request.set_ecgrecordkey(rec.key());
    const auto blocks = readAll<pulsagrpc::EcgRecordSample>(
        [&](grpc::ClientContext& c) { return stub->GetEcgRecordSampleList(&c, request); });
    ASSERT_TRUE(blocks.status.ok());
    ASSERT_GE(blocks.messages.size(), 2u);
    ASSERT_LE(blocks.messages.size(), 3u);
    size_t total = 0;
    for (size_t i = 0; i < blocks.messages.size(); ++i) {
        const auto& b = blocks.messages[i];
        EXPECT_EQ(b.ecgrecordkey(), rec.key());
        if (i + 1 < blocks.messages.size()) {
            EXPECT_EQ(b.ecg_size(), 128);
        }
        if (i > 0) {
            EXPECT_GT(b.recordtime(), blocks.messages[i - 1].recordtime());
        }
        total += static_cast<size_t>(b.ecg_size());
    }
    EXPECT_NEAR(static_cast<double>(total), 2.3 * 128, 40);

    // The key alone finds the recording too; an unknown key is NOT_FOUND.
    request.clear_patientid();
    EXPECT_EQ(readAll<pulsagrpc::EcgRecordSample>([&](grpc::ClientContext& c) {
                  return stub->GetEcgRecordSampleList(&c, request);
              }).messages.size(),
              blocks.messages.size());
    request.set_ecgrecordkey(9999);
    EXPECT_EQ(readAll<pulsagrpc::EcgRecordSample>([&](grpc::ClientContext& c) {
                  return stub->GetEcgRecordSampleList(&c, request);
              }).status.error_code(),
              grpc::StatusCode::NOT_FOUND);
}

TEST(BedsideSimulator, WithoutRecordingSupportRecordingCallsAreUnimplementedAndLiveDataFlows)
{
    SimulatorConfig config = smallWard(1);
    config.recordingSupported = false;
    BedsideSimulator sim(config);
    sim.start();
    auto stub = stubFor(sim);
    const std::string id = sim.patients().front().id;

    EXPECT_EQ(readAll<pulsagrpc::EcgRecordingState>([&](grpc::ClientContext& c) {
                  return stub->GetEcgRecordingStateStream(&c, byId(id));
              }).status.error_code(),
              grpc::StatusCode::UNIMPLEMENTED);
    EXPECT_EQ(readAll<pulsagrpc::EcgRecord>([&](grpc::ClientContext& c) {
                  return stub->GetEcgRecordList(&c, byId(id));
              }).status.error_code(),
              grpc::StatusCode::UNIMPLEMENTED);
    pulsagrpc::GetEcgRecordSampleRequest sampleRequest;
    sampleRequest.set_ecgrecordkey(1);
    EXPECT_EQ(readAll<pulsagrpc::EcgRecordSample>([&](grpc::ClientContext& c) {
                  return stub->GetEcgRecordSampleList(&c, sampleRequest);
              }).status.error_code(),
              grpc::StatusCode::UNIMPLEMENTED);
    pulsagrpc::EcgRecordingState reply;
    grpc::ClientContext start, stop;
    EXPECT_EQ(stub->StartEcgRecording(&start, byId(id), &reply).error_code(), grpc::StatusCode::UNIMPLEMENTED);
    EXPECT_EQ(stub->StopEcgRecording(&stop, byId(id), &reply).error_code(), grpc::StatusCode::UNIMPLEMENTED);
    EXPECT_FALSE(sim.isRecording(id));

    sim.failStreams(StreamFault::afterMessagesOf(SimMethod::GetEcgSampleStream, grpc::StatusCode::OK, 2));
    const auto samples = readSamples(*stub, id);
    EXPECT_TRUE(samples.status.ok());
    EXPECT_EQ(samples.messages.size(), 2u);
}

TEST(BedsideSimulator, SampleAndParameterRatesFollowTheWallClock)
{
    BedsideSimulator sim(smallWard(1));
    sim.start();
    auto stub = stubFor(sim);
    const std::string id = sim.patients().front().id;

    std::atomic<int> parameters{0};
    auto parameterReader = std::async(std::launch::async, [&] {
        grpc::ClientContext c;
        setDeadline(c, 10s);
        pulsagrpc::GetEcgParameterStreamRequest request;
        request.set_patientid(id);
        auto reader = stub->GetEcgParameterStream(&c, request);
        pulsagrpc::EcgParameter p;
        while (reader->Read(&p))
            ++parameters;
        return reader->Finish();
    });
    // The deadline ends the sample stream after 10 s of wall-clock time.
    const auto samples = readSamples(*stub, id, 10s);
    EXPECT_EQ(samples.status.error_code(), grpc::StatusCode::DEADLINE_EXCEEDED);
    size_t count = 0;
    for (const auto& m : samples.messages) {
        EXPECT_EQ(m.patientid(), id);
        EXPECT_EQ(m.ecg_size(), 16);
        count += static_cast<size_t>(m.ecg_size());
    }
    EXPECT_NEAR(static_cast<double>(count), 1280.0, 1280.0 * 0.02);
    parameterReader.wait();
    EXPECT_GE(parameters.load(), 9);
    EXPECT_LE(parameters.load(), 11);
}

TEST(BedsideSimulator, ScenarioFaultEndsStreamWithChosenStatusAfterCount)
{
    for (const char* status : {"UNAVAILABLE", "UNKNOWN", "INTERNAL"}) {
        BedsideSimulator sim(smallWard(2));
        sim.start();
        auto stub = stubFor(sim);
        std::string error;
        auto scenario = Scenario::fromJson(std::string(R"({"steps": [{"at": 0, "fail": {
            "method": "GetEcgSampleStream", "patientId": "P002", "afterMessages": 3, "status": ")") +
                                               status + R"("}}]})",
                                           &error);
        ASSERT_TRUE(scenario) << error;
        sim.runScenario(*scenario);

        const auto hit = readSamples(*stub, "P002");
        EXPECT_EQ(hit.messages.size(), 3u) << status;
        EXPECT_EQ(statusCodeName(hit.status.error_code()), status);
        // One call was hit: the reopened stream and other patients' streams are untouched.
        EXPECT_EQ(readSamples(*stub, "P002", 400ms).status.error_code(), grpc::StatusCode::DEADLINE_EXCEEDED);
        EXPECT_EQ(readSamples(*stub, "P001", 400ms).status.error_code(), grpc::StatusCode::DEADLINE_EXCEEDED);
        EXPECT_EQ(sim.callCount(SimMethod::GetEcgSampleStream, "P002"), 2);
    }
}

TEST(BedsideSimulator, FaultsHitOpenCallsByTimeAndFailUnaryCalls)
{
    BedsideSimulator sim(smallWard(1));
    sim.start();
    auto stub = stubFor(sim);

    // An open event stream ends normally after a while; GetPatients fails at once for the next two calls.
    auto events = std::async(std::launch::async, [&] {
        return readAll<pulsagrpc::PatientEvent>(
            [&](grpc::ClientContext& c) { return stub->GetPatientEventStream(&c, {}); });
    });
    for (int i = 0; i < 100 && sim.openCalls(SimMethod::GetPatientEventStream) == 0; ++i)
        std::this_thread::sleep_for(10ms);
    sim.failStreams(StreamFault::afterTimeOf(SimMethod::GetPatientEventStream, grpc::StatusCode::OK, 300ms));
    StreamFault twice = StreamFault::immediately(SimMethod::GetPatients, grpc::StatusCode::UNKNOWN);
    twice.calls = 2;
    sim.failStreams(twice);
    sim.failStreams(StreamFault::immediately(SimMethod::StartEcgRecording, grpc::StatusCode::INTERNAL));
    EXPECT_TRUE(events.get().status.ok());
    EXPECT_EQ(listPatients(*stub).status.error_code(), grpc::StatusCode::UNKNOWN);
    EXPECT_EQ(listPatients(*stub).status.error_code(), grpc::StatusCode::UNKNOWN);
    EXPECT_TRUE(listPatients(*stub).status.ok());

    pulsagrpc::EcgRecordingState reply;
    grpc::ClientContext failing, working;
    EXPECT_EQ(stub->StartEcgRecording(&failing, byId("P001"), &reply).error_code(), grpc::StatusCode::INTERNAL);
    EXPECT_TRUE(stub->StartEcgRecording(&working, byId("P001"), &reply).ok());
    EXPECT_TRUE(sim.isRecording("P001"));
}

TEST(BedsideSimulator, BadDatePatientIsListedWithUnparseableDates)
{
    BedsideSimulator sim(smallWard(2));
    sim.start();
    std::string error;
    auto scenario = Scenario::fromJson(
        R"({"steps": [{"at": 0, "admit": {"id": "BAD", "name": "Dubu", "badDates": true}}]})", &error);
    ASSERT_TRUE(scenario) << error;
    sim.runScenario(*scenario);
    auto stub = stubFor(sim);

    const auto list = listPatients(*stub);
    ASSERT_EQ(list.messages.size(), 3u);
    EXPECT_TRUE(isClientDate(list.messages[0].admissiondate()));
    EXPECT_EQ(list.messages[2].patientid(), "BAD");
    EXPECT_FALSE(list.messages[2].admissiondate().empty());
    EXPECT_FALSE(isClientDate(list.messages[2].admissiondate())) << list.messages[2].admissiondate();

    pulsagrpc::EcgRecordingState reply;
    grpc::ClientContext c;
    ASSERT_TRUE(stub->StartEcgRecording(&c, byId("BAD"), &reply).ok());
    const auto records =
        readAll<pulsagrpc::EcgRecord>([&](grpc::ClientContext& c) { return stub->GetEcgRecordList(&c, byId("BAD")); });
    ASSERT_EQ(records.messages.size(), 1u);
    EXPECT_FALSE(isClientDate(records.messages[0].startdate()));
}

TEST(BedsideSimulator, NeverEndingPatientListCanBeCancelledAndStopEndsOpenCalls)
{
    SimulatorConfig config = smallWard(3);
    config.patientListNeverEnds = true;
    BedsideSimulator sim(config);
    sim.start();
    auto stub = stubFor(sim);

    {
        grpc::ClientContext c;
        setDeadline(c, 10s);
        auto reader = stub->GetPatients(&c, {});
        pulsagrpc::Patient p;
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(reader->Read(&p));
        auto next = std::async(std::launch::async, [&] { return reader->Read(&p); });
        EXPECT_EQ(next.wait_for(300ms), std::future_status::timeout);  // still open after the last patient
        c.TryCancel();
        EXPECT_FALSE(next.get());
        EXPECT_EQ(reader->Finish().error_code(), grpc::StatusCode::CANCELLED);
    }

    // stop() ends a never-ending list and live streams with UNAVAILABLE, also for a client that stopped
    // reading.
    grpc::ClientContext listContext, stalledContext;
    setDeadline(listContext, 10s);
    setDeadline(stalledContext, 10s);
    auto list = stub->GetPatients(&listContext, {});
    pulsagrpc::GetEcgSampleStreamRequest request;
    request.set_patientid("P001");
    auto stalled = stub->GetEcgSampleStream(&stalledContext, request);
    auto samples = std::async(std::launch::async, [&] { return readSamples(*stub, "P002", 10s); });
    for (int i = 0; i < 200 && sim.openCalls(SimMethod::GetEcgSampleStream) < 2; ++i)
        std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(300ms);
    sim.stop();
    EXPECT_FALSE(sim.isRunning());
    const auto ended = samples.get();
    EXPECT_FALSE(ended.messages.empty());
    EXPECT_EQ(ended.status.error_code(), grpc::StatusCode::UNAVAILABLE);
    pulsagrpc::Patient p;
    while (list->Read(&p)) {
    }
    EXPECT_EQ(list->Finish().error_code(), grpc::StatusCode::UNAVAILABLE);
    pulsagrpc::EcgSample sample;
    while (stalled->Read(&sample)) {
    }
    EXPECT_EQ(stalled->Finish().error_code(), grpc::StatusCode::UNAVAILABLE);
}

TEST(BedsideSimulator, PatientEventsFollowAdmitUpdateDischarge)
{
    BedsideSimulator sim(smallWard(2));
    sim.start();
    auto stub = stubFor(sim);

    grpc::ClientContext eventContext;
    setDeadline(eventContext, 10s);
    auto events = stub->GetPatientEventStream(&eventContext, {});
    for (int i = 0; i < 100 && sim.openCalls(SimMethod::GetPatientEventStream) == 0; ++i)
        std::this_thread::sleep_for(10ms);
    auto liveSamples = std::async(std::launch::async, [&] { return readSamples(*stub, "P001", 10s); });
    for (int i = 0; i < 100 && sim.openCalls(SimMethod::GetEcgSampleStream) == 0; ++i)
        std::this_thread::sleep_for(10ms);

    SimPatient leo;
    leo.name = "Leo";
    leo.species = SimSpecies::Feline;
    const std::string id = sim.admit(leo);
    EXPECT_EQ(id, "P003");
    leo.id = id;
    EXPECT_THROW(sim.admit(leo), std::invalid_argument);
    EXPECT_TRUE(sim.update(id, [](SimPatient& p) { p.alarm->onOff = false; }));
    EXPECT_TRUE(sim.discharge("P001"));
    EXPECT_FALSE(sim.discharge("P001"));
    EXPECT_FALSE(sim.update("P001", [](SimPatient&) {}));

    pulsagrpc::PatientEvent e;
    ASSERT_TRUE(events->Read(&e));
    EXPECT_EQ(e.eventtype(), pulsagrpc::PatientEvent::ADMIT);
    EXPECT_EQ(e.patient().patientname(), "Leo");
    EXPECT_EQ(e.patient().species(), pulsagrpc::Patient::FELINE);
    EXPECT_TRUE(e.patient().alarmsetting().onoff());
    EXPECT_GE(e.patient().alarmsetting().hrlow(), 120);
    EXPECT_TRUE(isClientDate(e.patient().admissiondate()));
    ASSERT_TRUE(events->Read(&e));
    EXPECT_EQ(e.eventtype(), pulsagrpc::PatientEvent::UPDATE);
    EXPECT_FALSE(e.patient().alarmsetting().onoff());
    ASSERT_TRUE(events->Read(&e));
    EXPECT_EQ(e.eventtype(), pulsagrpc::PatientEvent::DISCHARGE);
    EXPECT_EQ(e.patient().patientid(), "P001");
    eventContext.TryCancel();

    // The discharged patient's live stream ends normally; new live calls for it are NOT_FOUND, while its
    // history stays readable.
    const auto ended = liveSamples.get();
    EXPECT_TRUE(ended.status.ok()) << ended.status.error_message();
    EXPECT_EQ(readSamples(*stub, "P001").status.error_code(), grpc::StatusCode::NOT_FOUND);
    pulsagrpc::GetVitalSignsListRequest request;
    request.set_patientid("P001");
    EXPECT_TRUE(readAll<pulsagrpc::VitalSigns>([&](grpc::ClientContext& c) {
                    return stub->GetVitalSignsList(&c, request);
                }).status.ok());
    const auto list = listPatients(*stub);
    ASSERT_EQ(list.messages.size(), 2u);
    EXPECT_EQ(list.messages[0].patientid(), "P002");
    EXPECT_EQ(list.messages[1].patientid(), "P003");
}

TEST(BedsideSimulator, HeldRatesAndStatusCodesReachTheParameterStream)
{
    BedsideSimulator sim(smallWard(1));
    sim.start();
    auto stub = stubFor(sim);
    grpc::ClientContext c;
    setDeadline(c, 10s);
    pulsagrpc::GetEcgParameterStreamRequest request;
    request.set_patientid("P001");
    auto reader = stub->GetEcgParameterStream(&c, request);
    pulsagrpc::EcgParameter p;
    ASSERT_TRUE(reader->Read(&p));
    const AlarmLimits limits = *sim.patient("P001")->alarm;
    EXPECT_GE(p.hr(), limits.hrLow);
    EXPECT_LE(p.hr(), limits.hrHigh);
    EXPECT_GE(p.rr(), limits.rrLow);
    EXPECT_LE(p.rr(), limits.rrHigh);

    sim.setRates("P001", -316, 0);
    ASSERT_TRUE(reader->Read(&p));
    EXPECT_EQ(p.hr(), -316);
    EXPECT_EQ(p.rr(), 0);
    sim.setRates("P001", std::nullopt, 55);
    ASSERT_TRUE(reader->Read(&p));
    EXPECT_GT(p.hr(), 0);
    EXPECT_EQ(p.rr(), 55);
    c.TryCancel();
    EXPECT_FALSE(sim.setRates("P404", 1, 1));
}
