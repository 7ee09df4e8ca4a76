// The simulator as a client sees it, on a clock the test moves: counts of samples, parameters and stored
// records in a stretch of time are exact. Only gRPC delivery is real; a bounded wait covers it.
#include "bedside_simulator.h"
#include "manual_sim_clock.h"
#include "open_calls.h"
#include "patient_state.h"
#include "sim_client.h"

#include <gtest/gtest.h>

using namespace pulsa::sim;
using namespace pulsa::sim::testing;
using namespace std::chrono_literals;

namespace {

using Stub = pulsagrpc::PulsaGrpcService::Stub;

SimulatorConfig smallWard(int patients = 3)
{
    SimulatorConfig config;
    config.patients = patients;
    config.seed = 5;
    config.historyHours = 2;
    return config;
}

// A started simulator on a clock of its own that moves only through advance().
struct VirtualWard {
    explicit VirtualWard(SimulatorConfig config = smallWard()) : clock(std::make_shared<ManualSimClock>())
    {
        config.clock = clock;
        sim = std::make_unique<BedsideSimulator>(std::move(config));
        sim->start();
        stub = stubFor(*sim);
    }

    void advance(SimClock::Duration d) { clock->advance(d); }

    // Waits until the server has received `count` calls of the method (for the patient): the call is
    // then registered and takes what the clock produces from now on.
    [[nodiscard]] bool received(SimMethod method, int count, const std::string& patientId = {}) const
    {
        return waitFor([&] { return sim->callCount(method, patientId) == count; });
    }

    std::shared_ptr<ManualSimClock> clock;
    std::unique_ptr<BedsideSimulator> sim;
    std::unique_ptr<Stub> stub;
};

pulsagrpc::ByPatientIdRequest byId(const std::string& id)
{
    pulsagrpc::ByPatientIdRequest request;
    request.set_patientid(id);
    return request;
}

ReadResult<pulsagrpc::Patient> listPatients(Stub& stub)
{
    return readAll<pulsagrpc::Patient>([&](grpc::ClientContext& c) { return stub.GetPatients(&c, {}); });
}

ReadResult<pulsagrpc::VitalSigns> readVitals(Stub& stub, const std::string& id)
{
    pulsagrpc::GetVitalSignsListRequest request;
    request.set_patientid(id);
    return readAll<pulsagrpc::VitalSigns>([&](grpc::ClientContext& c) { return stub.GetVitalSignsList(&c, request); });
}

ReadResult<pulsagrpc::EcgRecord> readRecords(Stub& stub, const std::string& id)
{
    return readAll<pulsagrpc::EcgRecord>([&](grpc::ClientContext& c) { return stub.GetEcgRecordList(&c, byId(id)); });
}

std::unique_ptr<BackgroundReader<pulsagrpc::EcgSample>> samplesOf(Stub& stub, const std::string& id)
{
    pulsagrpc::GetEcgSampleStreamRequest request;
    request.set_patientid(id);
    return std::make_unique<BackgroundReader<pulsagrpc::EcgSample>>(
        [&stub, request](grpc::ClientContext& c) { return stub.GetEcgSampleStream(&c, request); });
}

std::unique_ptr<BackgroundReader<pulsagrpc::EcgParameter>> parametersOf(Stub& stub, const std::string& id)
{
    pulsagrpc::GetEcgParameterStreamRequest request;
    request.set_patientid(id);
    return std::make_unique<BackgroundReader<pulsagrpc::EcgParameter>>(
        [&stub, request](grpc::ClientContext& c) { return stub.GetEcgParameterStream(&c, request); });
}

std::vector<int> heartRates(const ReadResult<pulsagrpc::EcgParameter>& read)
{
    std::vector<int> hr;
    for (const auto& p : read.messages)
        hr.push_back(p.hr());
    return hr;
}

}  // namespace

TEST(BedsideSimulator, SameSeedGivesSameWardWithSpeciesLimitsAndClientDates)
{
    VirtualWard a(smallWard(12)), b(smallWard(12));
    const auto listA = listPatients(*a.stub);
    const auto listB = listPatients(*b.stub);
    ASSERT_TRUE(listA.status.ok()) << listA.status.error_message();
    ASSERT_EQ(listA.messages.size(), 12u);
    ASSERT_EQ(listB.messages.size(), 12u);
    int alarmsOn = 0;
    for (size_t i = 0; i < listA.messages.size(); ++i) {
        const auto& p = listA.messages[i];
        EXPECT_EQ(p.SerializeAsString(), listB.messages[i].SerializeAsString());
        EXPECT_FALSE(p.patientname().empty());
        EXPECT_TRUE(isClientDate(p.admissiondate())) << p.admissiondate();
        const auto& limits = p.alarmsetting();
        alarmsOn += limits.onoff();
        if (p.species() == pulsagrpc::Patient::CANINE) {
            EXPECT_GE(limits.hrlow(), 60);
            EXPECT_LE(limits.hrhigh(), 180);
        } else {
            EXPECT_GE(limits.hrlow(), 120);
            EXPECT_LE(limits.hrhigh(), 240);
        }
        EXPECT_LT(limits.rrlow(), limits.rrhigh());
    }
    EXPECT_GE(alarmsOn, 6);

    // Stored vital signs: two hours of one a minute (every patient was admitted earlier), newest first.
    const auto vitals = readVitals(*a.stub, listA.messages[0].patientid());
    ASSERT_TRUE(vitals.status.ok());
    ASSERT_EQ(vitals.messages.size(), 120u);
    for (size_t i = 1; i < vitals.messages.size(); ++i)
        EXPECT_GT(vitals.messages[i - 1].recordtime(), vitals.messages[i].recordtime());
    EXPECT_TRUE(isClientDate(vitals.messages[0].recordtime()));
    EXPECT_GT(vitals.messages[0].hr(), 0);
    EXPECT_EQ(vitals.messages[0].SerializeAsString(),
              readVitals(*b.stub, listA.messages[0].patientid()).messages[0].SerializeAsString());
}

TEST(BedsideSimulator, LiveDataKeepsItsRateWhateverTheChunkSize)
{
    // 128 samples and one parameter message a second; chunks of any size, 16 by default.
    for (int chunk : {16, 5}) {
        SimulatorConfig config = smallWard(1);
        config.samplesPerChunk = chunk;
        VirtualWard ward(config);
        auto samples = samplesOf(*ward.stub, "P001");
        auto parameters = parametersOf(*ward.stub, "P001");
        ASSERT_TRUE(ward.received(SimMethod::GetEcgSampleStream, 1));
        ASSERT_TRUE(ward.received(SimMethod::GetEcgParameterStream, 1));

        ward.advance(10s);
        ASSERT_TRUE(ward.sim->discharge("P001"));  // ends both calls once their messages are out
        const auto sampleRead = samples->result();
        const auto parameterRead = parameters->result();
        EXPECT_TRUE(sampleRead.status.ok()) << sampleRead.status.error_message();
        EXPECT_TRUE(parameterRead.status.ok()) << parameterRead.status.error_message();
        EXPECT_EQ(sampleRead.messages.size(), static_cast<size_t>((1280 + chunk - 1) / chunk)) << chunk;
        int total = 0;
        for (const auto& m : sampleRead.messages) {
            EXPECT_EQ(m.patientid(), "P001");
            EXPECT_EQ(m.ecg_size(), chunk);
            total += m.ecg_size();
        }
        EXPECT_EQ(total, 1280) << chunk;
        EXPECT_EQ(parameterRead.messages.size(), 10u) << chunk;
    }
}

TEST(BedsideSimulator, StoredVitalSignsAreEachMinutesMeanOfValidRates)
{
    VirtualWard ward(smallWard(1));
    const size_t seeded = readVitals(*ward.stub, "P001").messages.size();

    // The clock starts 30 s into a minute: the first record comes at the next full minute, right after
    // the last one of the history seeded at start.
    const WallTime startMinute = floorToMinute(ward.clock->wallNow());
    ward.advance(29s);
    EXPECT_EQ(readVitals(*ward.stub, "P001").messages.size(), seeded);
    ward.advance(1s);
    const auto first = readVitals(*ward.stub, "P001");
    ASSERT_EQ(first.messages.size(), seeded + 1);
    EXPECT_EQ(first.messages[0].recordtime(), formatLocal(startMinute + 1min));
    EXPECT_EQ(first.messages[1].recordtime(), formatLocal(startMinute));
    EXPECT_EQ(first.messages[2].recordtime(), formatLocal(startMinute - 1min));

    // A minute of 20 s at 80, 20 s of a status code (not a rate) and 20 s at 100.
    ward.sim->setRates("P001", 80, 20);
    ward.advance(20s);
    ward.sim->setRates("P001", -316, 20);
    ward.advance(20s);
    ward.sim->setRates("P001", 100, 20);
    ward.advance(20s);
    const auto vitals = readVitals(*ward.stub, "P001");
    ASSERT_EQ(vitals.messages.size(), seeded + 2);
    EXPECT_EQ(vitals.messages[0].hr(), 90);
    EXPECT_EQ(vitals.messages[0].rr(), 20);
    EXPECT_GT(vitals.messages[0].recordtime(), vitals.messages[1].recordtime());

    ward.advance(10min);
    EXPECT_EQ(readVitals(*ward.stub, "P001").messages.size(), seeded + 12);
}

TEST(BedsideSimulator, RecordingRoundTrip)
{
    VirtualWard ward(smallWard(2));
    Stub& stub = *ward.stub;
    const std::string id = ward.sim->patients().front().id;

    // The state stream: current state at once, then every change.
    grpc::ClientContext stateContext;
    setDeadline(stateContext, 10s);
    auto stateReader = stub.GetEcgRecordingStateStream(&stateContext, byId(id));
    pulsagrpc::EcgRecordingState state;
    ASSERT_TRUE(stateReader->Read(&state));
    EXPECT_FALSE(state.isrecording());
    ASSERT_EQ(readRecords(stub, id).messages.size(), 3u);  // seeded recordings

    pulsagrpc::EcgRecordingState reply;
    {
        grpc::ClientContext c;
        ASSERT_TRUE(stub.StartEcgRecording(&c, byId(id), &reply).ok());
        EXPECT_TRUE(reply.isrecording());
    }
    ASSERT_TRUE(stateReader->Read(&state));
    EXPECT_TRUE(state.isrecording());
    ward.advance(2300ms);  // 18 chunks of 16 samples
    {
        grpc::ClientContext c;
        ASSERT_TRUE(stub.StopEcgRecording(&c, byId(id), &reply).ok());
        EXPECT_FALSE(reply.isrecording());
    }
    ASSERT_TRUE(stateReader->Read(&state));
    EXPECT_FALSE(state.isrecording());
    stateContext.TryCancel();

    const auto list = readRecords(stub, id);
    ASSERT_EQ(list.messages.size(), 4u);
    const auto& rec = list.messages.front();  // newest first
    EXPECT_FALSE(rec.isrecording());
    EXPECT_EQ(rec.samplerate(), 128);
    EXPECT_EQ(rec.patientid(), id);
    EXPECT_TRUE(isClientDate(rec.startdate()));
    const auto limits = ward.sim->patient(id)->alarm.value();
    EXPECT_GE(rec.averagehr(), limits.hrLow);
    EXPECT_LE(rec.averagehr(), limits.hrHigh);

    // One block a second; the last partial second is a shorter block.
    pulsagrpc::GetEcgRecordSampleRequest request;
    request.set_patientid(id);
    request.set_ecgrecordkey(rec.key());
    auto readBlocks = [&] {
        return readAll<pulsagrpc::EcgRecordSample>(
            [&](grpc::ClientContext& c) { return stub.GetEcgRecordSampleList(&c, request); });
    };
    const auto blocks = readBlocks();
    ASSERT_TRUE(blocks.status.ok());
    ASSERT_EQ(blocks.messages.size(), 3u);
    EXPECT_EQ(blocks.messages[0].ecg_size(), 128);
    EXPECT_EQ(blocks.messages[1].ecg_size(), 128);
    EXPECT_EQ(blocks.messages[2].ecg_size(), 18 * 16 - 256);
    for (size_t i = 0; i < blocks.messages.size(); ++i) {
        EXPECT_EQ(blocks.messages[i].ecgrecordkey(), rec.key());
        if (i > 0) {
            EXPECT_GT(blocks.messages[i].recordtime(), blocks.messages[i - 1].recordtime());
        }
    }

    // The key alone finds the recording too; an unknown key is NOT_FOUND.
    request.clear_patientid();
    EXPECT_EQ(readBlocks().messages.size(), blocks.messages.size());
    request.set_ecgrecordkey(9999);
    EXPECT_EQ(readBlocks().status.error_code(), grpc::StatusCode::NOT_FOUND);
}

TEST(BedsideSimulator, ALongRecordingIsSentWhole)
{
    // 35 minutes: more one-second blocks than a live call may queue for a slow client.
    VirtualWard ward(smallWard(1));
    Stub& stub = *ward.stub;
    pulsagrpc::EcgRecordingState reply;
    grpc::ClientContext start, stop;
    ASSERT_TRUE(stub.StartEcgRecording(&start, byId("P001"), &reply).ok());
    ward.advance(35min);
    ASSERT_TRUE(stub.StopEcgRecording(&stop, byId("P001"), &reply).ok());

    const auto record = readRecords(stub, "P001").messages.front();
    pulsagrpc::GetEcgRecordSampleRequest request;
    request.set_ecgrecordkey(record.key());
    const auto blocks = readAll<pulsagrpc::EcgRecordSample>(
        [&](grpc::ClientContext& c) { return stub.GetEcgRecordSampleList(&c, request); });
    ASSERT_TRUE(blocks.status.ok());
    ASSERT_EQ(blocks.messages.size(), 35u * 60u);
    EXPECT_EQ(blocks.messages.front().key(), 1);
    EXPECT_EQ(blocks.messages.front().recordtime(), record.startdate());
    EXPECT_EQ(blocks.messages.back().key(), 35 * 60);
}

TEST(BedsideSimulator, WithoutRecordingSupportRecordingCallsAreUnimplementedAndLiveDataFlows)
{
    SimulatorConfig config = smallWard(1);
    config.recordingSupported = false;
    VirtualWard ward(config);
    Stub& stub = *ward.stub;
    const std::string id = ward.sim->patients().front().id;

    EXPECT_EQ(readAll<pulsagrpc::EcgRecordingState>([&](grpc::ClientContext& c) {
                  return stub.GetEcgRecordingStateStream(&c, byId(id));
              }).status.error_code(),
              grpc::StatusCode::UNIMPLEMENTED);
    EXPECT_EQ(readRecords(stub, id).status.error_code(), grpc::StatusCode::UNIMPLEMENTED);
    pulsagrpc::GetEcgRecordSampleRequest sampleRequest;
    sampleRequest.set_ecgrecordkey(1);
    EXPECT_EQ(readAll<pulsagrpc::EcgRecordSample>([&](grpc::ClientContext& c) {
                  return stub.GetEcgRecordSampleList(&c, sampleRequest);
              }).status.error_code(),
              grpc::StatusCode::UNIMPLEMENTED);
    pulsagrpc::EcgRecordingState reply;
    grpc::ClientContext start, stop;
    EXPECT_EQ(stub.StartEcgRecording(&start, byId(id), &reply).error_code(), grpc::StatusCode::UNIMPLEMENTED);
    EXPECT_EQ(stub.StopEcgRecording(&stop, byId(id), &reply).error_code(), grpc::StatusCode::UNIMPLEMENTED);
    EXPECT_FALSE(ward.sim->isRecording(id));

    ward.sim->failStreams(StreamFault::afterMessagesOf(SimMethod::GetEcgSampleStream, grpc::StatusCode::OK, 2));
    auto samples = samplesOf(stub, id);
    ASSERT_TRUE(ward.received(SimMethod::GetEcgSampleStream, 1));
    ward.advance(1s);
    const auto read = samples->result();
    EXPECT_TRUE(read.status.ok());
    EXPECT_EQ(read.messages.size(), 2u);
}

TEST(BedsideSimulator, ScenarioFaultEndsStreamWithChosenStatusAfterCount)
{
    for (const char* status : {"UNAVAILABLE", "UNKNOWN", "INTERNAL"}) {
        VirtualWard ward(smallWard(2));
        std::string error;
        auto scenario = Scenario::fromJson(std::string(R"({"steps": [{"at": 0, "fail": {
            "method": "GetEcgSampleStream", "patientId": "P002", "afterMessages": 3, "status": ")") +
                                               status + R"("}}]})",
                                           &error);
        ASSERT_TRUE(scenario) << error;
        ward.sim->runScenario(*scenario);

        auto hit = samplesOf(*ward.stub, "P002");
        ASSERT_TRUE(ward.received(SimMethod::GetEcgSampleStream, 1, "P002"));
        ward.advance(1s);
        const auto hitRead = hit->result();
        EXPECT_EQ(hitRead.messages.size(), 3u) << status;
        EXPECT_EQ(statusCodeName(hitRead.status.error_code()), status);

        // One call was hit: the reopened stream and other patients' streams are untouched.
        auto again = samplesOf(*ward.stub, "P002");
        auto other = samplesOf(*ward.stub, "P001");
        ASSERT_TRUE(ward.received(SimMethod::GetEcgSampleStream, 2, "P002"));
        ASSERT_TRUE(ward.received(SimMethod::GetEcgSampleStream, 1, "P001"));
        ward.advance(1s);
        ward.sim->discharge("P001");
        ward.sim->discharge("P002");
        for (auto* reader : {again.get(), other.get()}) {
            const auto read = reader->result();
            EXPECT_TRUE(read.status.ok()) << status << ": " << read.status.error_message();
            EXPECT_EQ(read.messages.size(), 8u) << status;
        }
    }
}

// A call the server refused is still in its list until gRPC is done with it; it is not open, and a fault
// for one call passes it over for the call that is. The reactors here are never bound to a call, so
// gRPC keeps what they do for later and the test itself ends them.
TEST(BedsideSimulator, AFaultPassesOverACallAlreadyEndingForTheOpenOne)
{
    ManualSimClock clock;
    OpenCalls calls(clock, {});
    const auto method = SimMethod::GetEcgParameterStream;
    auto refused = SimStreamReactor<pulsagrpc::EcgParameter>::create(method, "P1");
    calls.open(refused);
    refused->finish(grpc::Status(grpc::StatusCode::INTERNAL, "refused"), true);
    auto reopened = SimStreamReactor<pulsagrpc::EcgParameter>::create(method, "P1");
    calls.open(reopened);
    EXPECT_EQ(calls.openCount(method, "P1"), 1);

    calls.fail({method, "P1", grpc::StatusCode::INTERNAL, "once", std::nullopt, std::nullopt, 1});
    EXPECT_TRUE(reopened->isEnding()) << "the fault went to the call that was already ending";
    EXPECT_EQ(calls.openCount(method, "P1"), 0);
    for (auto* call : {refused.get(), reopened.get()})
        call->OnDone();
}

TEST(BedsideSimulator, FaultsHitOpenCallsByTimeAndFailUnaryCalls)
{
    VirtualWard ward(smallWard(1));
    Stub& stub = *ward.stub;

    // An open event stream ends normally after 300 ms, on the first tick at or after that time.
    BackgroundReader<pulsagrpc::PatientEvent> events(
        [&](grpc::ClientContext& c) { return stub.GetPatientEventStream(&c, {}); });
    ASSERT_TRUE(ward.received(SimMethod::GetPatientEventStream, 1));
    ward.sim->failStreams(StreamFault::afterTimeOf(SimMethod::GetPatientEventStream, grpc::StatusCode::OK, 300ms));
    ward.advance(250ms);
    EXPECT_EQ(ward.sim->openCalls(SimMethod::GetPatientEventStream), 1);
    ward.advance(125ms);
    EXPECT_TRUE(events.result().status.ok());

    // GetPatients fails at once for the next two calls, StartEcgRecording for the next one.
    StreamFault twice = StreamFault::immediately(SimMethod::GetPatients, grpc::StatusCode::UNKNOWN);
    twice.calls = 2;
    ward.sim->failStreams(twice);
    ward.sim->failStreams(StreamFault::immediately(SimMethod::StartEcgRecording, grpc::StatusCode::INTERNAL));
    EXPECT_EQ(listPatients(stub).status.error_code(), grpc::StatusCode::UNKNOWN);
    EXPECT_EQ(listPatients(stub).status.error_code(), grpc::StatusCode::UNKNOWN);
    EXPECT_TRUE(listPatients(stub).status.ok());

    pulsagrpc::EcgRecordingState reply;
    grpc::ClientContext failing, working;
    EXPECT_EQ(stub.StartEcgRecording(&failing, byId("P001"), &reply).error_code(), grpc::StatusCode::INTERNAL);
    EXPECT_TRUE(stub.StartEcgRecording(&working, byId("P001"), &reply).ok());
    EXPECT_TRUE(ward.sim->isRecording("P001"));
}

TEST(BedsideSimulator, ScenarioStepsRunOnTheSimulatorsClockAndRepeat)
{
    VirtualWard ward(smallWard(1));
    std::string error;
    auto scenario = Scenario::fromJson(R"({"repeatEvery": 10, "steps": [
        {"at": 2, "rates": {"id": "P001", "hr": -301, "for": 3}},
        {"at": 1, "admit": {"id": "NEW", "admittedMinutesAgo": 90}}]})",
                                       &error);
    ASSERT_TRUE(scenario) << error;
    const WallTime start = ward.clock->wallNow();
    ward.sim->runScenario(*scenario);
    auto parameters = parametersOf(*ward.stub, "P001");
    ASSERT_TRUE(ward.received(SimMethod::GetEcgParameterStream, 1));

    ward.advance(20s);
    ASSERT_TRUE(ward.sim->discharge("P001"));
    const auto read = parameters->result();
    ASSERT_EQ(read.messages.size(), 20u);
    const std::vector<int> hr = heartRates(read);
    // The held code from the step at 2 s to its end at 5 s, and again ten seconds later.
    for (size_t second = 1; second <= hr.size(); ++second) {
        const bool held = (second >= 2 && second < 5) || (second >= 12 && second < 15);
        if (held) {
            EXPECT_EQ(hr[second - 1], -301) << "second " << second;
        } else {
            EXPECT_GT(hr[second - 1], 0) << "second " << second;
        }
    }
    const auto admitted = ward.sim->patient("NEW");
    ASSERT_TRUE(admitted);
    EXPECT_EQ(*admitted->admittedAt, start + 1s - 90min);
}

TEST(BedsideSimulator, BadDatePatientIsListedWithUnparseableDates)
{
    VirtualWard ward(smallWard(2));
    std::string error;
    auto scenario = Scenario::fromJson(
        R"({"steps": [{"at": 0, "admit": {"id": "BAD", "name": "Dubu", "badDates": true}}]})", &error);
    ASSERT_TRUE(scenario) << error;
    ward.sim->runScenario(*scenario);
    Stub& stub = *ward.stub;

    const auto list = listPatients(stub);
    ASSERT_EQ(list.messages.size(), 3u);
    EXPECT_TRUE(isClientDate(list.messages[0].admissiondate()));
    EXPECT_EQ(list.messages[2].patientid(), "BAD");
    EXPECT_FALSE(list.messages[2].admissiondate().empty());
    EXPECT_FALSE(isClientDate(list.messages[2].admissiondate())) << list.messages[2].admissiondate();

    pulsagrpc::EcgRecordingState reply;
    grpc::ClientContext c;
    ASSERT_TRUE(stub.StartEcgRecording(&c, byId("BAD"), &reply).ok());
    const auto records = readRecords(stub, "BAD");
    ASSERT_EQ(records.messages.size(), 1u);
    EXPECT_FALSE(isClientDate(records.messages[0].startdate()));
}

TEST(BedsideSimulator, NeverEndingPatientListCanBeCancelledAndStopEndsOpenCalls)
{
    SimulatorConfig config = smallWard(3);
    config.patientListNeverEnds = true;
    VirtualWard ward(config);
    Stub& stub = *ward.stub;

    {
        grpc::ClientContext c;
        setDeadline(c, 10s);
        auto reader = stub.GetPatients(&c, {});
        pulsagrpc::Patient p;
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(reader->Read(&p));
        EXPECT_EQ(ward.sim->openCalls(SimMethod::GetPatients), 1) << "still open after the last patient";
        c.TryCancel();
        EXPECT_FALSE(reader->Read(&p));
        EXPECT_EQ(reader->Finish().error_code(), grpc::StatusCode::CANCELLED);
    }

    // stop() ends a never-ending list and live streams with UNAVAILABLE, also for a client that stopped
    // reading.
    grpc::ClientContext listContext, stalledContext;
    setDeadline(listContext, 10s);
    setDeadline(stalledContext, 10s);
    auto list = stub.GetPatients(&listContext, {});
    pulsagrpc::GetEcgSampleStreamRequest request;
    request.set_patientid("P001");
    auto stalled = stub.GetEcgSampleStream(&stalledContext, request);
    auto samples = samplesOf(stub, "P002");
    ASSERT_TRUE(ward.received(SimMethod::GetPatients, 2));
    ASSERT_TRUE(ward.received(SimMethod::GetEcgSampleStream, 2));
    ward.advance(1s);
    ASSERT_TRUE(waitFor([&] { return samples->received() > 0; }));
    ward.sim->stop();
    EXPECT_FALSE(ward.sim->isRunning());
    EXPECT_EQ(samples->result().status.error_code(), grpc::StatusCode::UNAVAILABLE);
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
    VirtualWard ward(smallWard(2));
    BedsideSimulator& sim = *ward.sim;
    Stub& stub = *ward.stub;

    grpc::ClientContext eventContext;
    setDeadline(eventContext, 10s);
    auto events = stub.GetPatientEventStream(&eventContext, {});
    auto liveSamples = samplesOf(stub, "P001");
    ASSERT_TRUE(ward.received(SimMethod::GetPatientEventStream, 1));
    ASSERT_TRUE(ward.received(SimMethod::GetEcgSampleStream, 1));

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
    const auto ended = liveSamples->result();
    EXPECT_TRUE(ended.status.ok()) << ended.status.error_message();
    EXPECT_EQ(samplesOf(stub, "P001")->result().status.error_code(), grpc::StatusCode::NOT_FOUND);
    EXPECT_TRUE(readVitals(stub, "P001").status.ok());
    const auto list = listPatients(stub);
    ASSERT_EQ(list.messages.size(), 2u);
    EXPECT_EQ(list.messages[0].patientid(), "P002");
    EXPECT_EQ(list.messages[1].patientid(), "P003");
}

TEST(BedsideSimulator, HeldRatesAndStatusCodesReachTheParameterStream)
{
    VirtualWard ward(smallWard(1));
    BedsideSimulator& sim = *ward.sim;
    grpc::ClientContext c;
    setDeadline(c, 10s);
    pulsagrpc::GetEcgParameterStreamRequest request;
    request.set_patientid("P001");
    auto reader = ward.stub->GetEcgParameterStream(&c, request);
    ASSERT_TRUE(ward.received(SimMethod::GetEcgParameterStream, 1));

    pulsagrpc::EcgParameter p;
    ward.advance(1s);
    ASSERT_TRUE(reader->Read(&p));
    const AlarmLimits limits = *sim.patient("P001")->alarm;
    EXPECT_GE(p.hr(), limits.hrLow);
    EXPECT_LE(p.hr(), limits.hrHigh);
    EXPECT_GE(p.rr(), limits.rrLow);
    EXPECT_LE(p.rr(), limits.rrHigh);

    sim.setRates("P001", -316, 0);
    ward.advance(1s);
    ASSERT_TRUE(reader->Read(&p));
    EXPECT_EQ(p.hr(), -316);
    EXPECT_EQ(p.rr(), 0);
    sim.setRates("P001", std::nullopt, 55);
    ward.advance(1s);
    ASSERT_TRUE(reader->Read(&p));
    EXPECT_GT(p.hr(), 0);
    EXPECT_EQ(p.rr(), 55);
    c.TryCancel();
    EXPECT_FALSE(sim.setRates("P404", 1, 1));
}
