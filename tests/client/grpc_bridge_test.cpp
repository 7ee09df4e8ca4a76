// The hand-off of stream messages from gRPC's threads to the UI thread, against the in-process
// simulator on a hand-moved clock. The UI thread is the test's manual scheduler: while the test does
// not run its posted work, the UI thread stands still, as one busy with a long save would.
#include "client_test_support.h"

#include "client/pulsa_channel.h"

#include "bedside_simulator.h"
#include "manual_scheduler.h"
#include "manual_sim_clock.h"

#include <thread>

using namespace pulsa;
using namespace pulsa::testing;
using namespace std::chrono_literals;
using sim::SimMethod;

namespace {

// Lets real time pass for the network until `done` holds; false after `limit`.
bool waitReal(const std::function<bool()>& done, Millis limit = 3s)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A server on a clock of the test's, one patient admitted, and a channel to it.
class StreamHandOffTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::SimulatorConfig config;
        config.patients = 0;
        config.clock = simClock;
        sim = std::make_unique<sim::BedsideSimulator>(config);
        sim->start();
        sim::SimPatient patient;
        patient.id = uniquePatientId("H");
        patientId = sim->admit(patient);
        liveBefore = liveGrpcCalls();
        channel = std::make_unique<PulsaChannel>("127.0.0.1", sim->port());
    }

    void TearDown() override
    {
        call.cancel();
        channel.reset();
        sim->stop();
        EXPECT_TRUE(waitReal([&] { return liveGrpcCalls() == liveBefore; }));
        scheduler.runPending();
    }

    // Opens the patient's sample stream and waits until the server has it.
    void openSamples(StreamHandlers<pulsagrpc::EcgSample> handlers)
    {
        pulsagrpc::GetEcgSampleStreamRequest request;
        request.set_patientid(patientId);
        call = callSubscription(
            channel->openStream(&PulsaChannel::AsyncStub::GetEcgSampleStream, request, std::move(handlers)));
        ASSERT_TRUE(waitReal([&] { return sim->openCalls(SimMethod::GetEcgSampleStream, patientId) == 1; }));
    }

    ScopedManualScheduler scheduler;
    std::shared_ptr<sim::testing::ManualSimClock> simClock = std::make_shared<sim::testing::ManualSimClock>();
    std::unique_ptr<sim::BedsideSimulator> sim;
    std::string patientId;
    int liveBefore = 0;
    std::unique_ptr<PulsaChannel> channel;
    Subscription call;
};

}  // namespace

TEST_F(StreamHandOffTest, AStalledUiThreadHoldsBackTheReadsAndLosesNothing)
{
    int received = 0;
    std::optional<grpc::Status> done;
    StreamHandlers<pulsagrpc::EcgSample> handlers;
    handlers.onMessage = [&](pulsagrpc::EcgSample& message) {
        EXPECT_EQ(message.ecg_size(), 16);
        ++received;
    };
    handlers.onDone = [&](const grpc::Status& status) { done = status; };
    openSamples(std::move(handlers));

    // 30 s of samples, 8 messages a second, while the UI thread takes none.
    simClock->advance(30s);
    constexpr int kSent = 240;
    const auto bound = std::size_t(detail::ReadGate::kMaxPosted);
    EXPECT_TRUE(waitReal([&] { return scheduler.pendingCount() >= bound; }));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(scheduler.pendingCount(), bound) << "no more than the bound waits for the UI thread";

    // The UI thread takes them: the reads resume, and every message arrives.
    EXPECT_TRUE(waitReal([&] {
        scheduler.runPending();
        return received == kSent;
    })) << received;
    simClock->advance(1s);
    EXPECT_TRUE(waitReal([&] {
        scheduler.runPending();
        return received == kSent + 8;
    })) << "the stream goes on: "
        << received;
    EXPECT_FALSE(done.has_value());
}

TEST_F(StreamHandOffTest, ACallPausedForTheUiThreadStillEndsWhenItsOwnerGoes)
{
    int received = 0;
    StreamHandlers<pulsagrpc::EcgSample> handlers;
    handlers.onMessage = [&](pulsagrpc::EcgSample&) { ++received; };
    openSamples(std::move(handlers));
    simClock->advance(30s);
    ASSERT_TRUE(waitReal([&] { return scheduler.pendingCount() >= std::size_t(detail::ReadGate::kMaxPosted); }));

    // The owner goes while the reads wait for the UI thread: the call ends all the same.
    call.cancel();
    EXPECT_TRUE(waitReal([&] { return liveGrpcCalls() == liveBefore; })) << "the paused call was never released";
    scheduler.runPending();
    EXPECT_EQ(received, 0) << "nothing reaches a detached owner";
}
