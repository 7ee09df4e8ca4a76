// Reopening failed streams: the back-off's delays, and every stream of a connection against a server
// that keeps refusing it, in virtual time. The server is the in-process simulator on a hand-moved clock
// moved with the station's; only gRPC delivery is real, and the tests wait for it with bounded waits.
#include "client_test_support.h"

#include "client/pulsa_client_bloc.h"
#include "client/reopen_backoff.h"

#include "bedside_simulator.h"
#include "manual_scheduler.h"
#include "manual_sim_clock.h"

#include <random>
#include <thread>

using namespace pulsa;
using namespace pulsa::testing;
using namespace std::chrono_literals;
using sim::SimMethod;

TEST(ReopenBackoff, AtOnceThenDoublingWithJitterUpToTheCeiling)
{
    struct Case {
        const char* what;
        double random;  // what the jitter source gives
        double factor;  // what that does to each delay
    };
    for (const Case& c : {Case{"no jitter", 0.5, 1.0}, Case{"least", 0.0, 0.8}, Case{"most", 0.999999, 1.2}}) {
        ConnectionSettings settings;
        settings.random = [r = c.random] { return r; };
        ReopenBackoff backoff(settings);
        EXPECT_EQ(backoff.nextDelay(), 0s) << c.what << ": the first reopening is immediate";
        double base = 1000;
        for (int i = 0; i < 12; ++i, base = std::min(base * 2, 30000.0)) {
            const double expected = std::min(base * c.factor, 30000.0);
            EXPECT_NEAR(double(std::chrono::duration_cast<Millis>(backoff.nextDelay()).count()), expected, 1.0)
                << c.what << ", failure " << i + 2;
        }
        backoff.reset();
        EXPECT_EQ(backoff.nextDelay(), 0s) << c.what << ": data delivered, so at once again";
        EXPECT_GT(backoff.nextDelay(), 0s) << c.what;
    }
}

namespace {

class StreamReopenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerClientServices();
        sim::SimulatorConfig config;
        config.patients = 0;
        config.clock = simClock;
        sim = std::make_unique<sim::BedsideSimulator>(config);
        sim->start();
        sim::SimPatient p;
        p.id = uniquePatientId("R");
        patientId = sim->admit(p);
        registry = std::make_unique<ConfiguablePulsaClientBloc>();
        ConnectionSettings settings;
        // The link's liveness is not what these tests look at: no probes.
        settings.quietBeforeProbe = std::chrono::hours(24);
        settings.random = [gen = std::make_shared<std::mt19937>(7)] {
            return std::uniform_real_distribution<double>(0.0, 1.0)(*gen);
        };
        registry->setConnectionSettings(settings);
        auto found = registry->onPulsaServerFound({"ward", "127.0.0.1", sim->port()});
        ASSERT_TRUE(pumpUntil([&] {
            scheduler.advance(1ms);  // the connect looks at the channel's state on a timer
            return found.isReady();
        }));
        client = found.value();
        ASSERT_TRUE(client);
        ASSERT_TRUE(pumpUntil([&] {
            for (auto m : {SimMethod::GetEcgParameterStream, SimMethod::GetEcgSampleStream,
                           SimMethod::GetEcgRecordingStateStream})
                if (sim->openCalls(m, patientId) != 1)
                    return false;
            return sim->openCalls(SimMethod::GetPatientEventStream) == 1;
        }));
        liveBefore = liveGrpcCalls();
    }

    void TearDown() override
    {
        client.reset();
        registry.reset();
        disposeCachedUnits();
        sim->stop();
        EXPECT_TRUE(pumpUntil([] { return liveGrpcCalls() == 0; })) << "calls still live: " << liveGrpcCalls();
        ServiceRegistry::instance().reset();
    }

    // Runs posted work and lets real time pass for the network until `done` holds with nothing
    // posted; false after `limit` of real time (generous: the tests run beside others on a busy
    // machine, and only a stream that never comes back should fail them).
    bool pumpUntil(const std::function<bool()>& done, Millis limit = 15s)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            scheduler.runPending();
            if (done() && scheduler.pendingCount() == 0)
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(1ms);
        }
    }

    // Virtual time passes in steps of one second, on the station's and the server's clocks alike (the
    // server sends its data on its ticks). While the server refuses the method every call of it fails
    // at once, so after each step the network settles with none of its calls live at the station: the
    // refusal was handled and the next opening waits for its delay. Returns the calls of the method
    // the server saw meanwhile; stops early once they exceed `bound`.
    int refusedCallsOver(Micros duration, SimMethod method, const std::string& patient, int bound)
    {
        const int before = sim->callCount(method, patient);
        for (Micros t{0}; t < duration && sim->callCount(method, patient) - before <= bound; t += 1s) {
            scheduler.advance(1s);
            simClock->advance(1s);
            pumpUntil([&] { return liveGrpcCalls() == liveBefore - 1; });
        }
        return sim->callCount(method, patient) - before;
    }

    // The server serves the method again: virtual time passes in steps of one second until the
    // stream is open at both ends. Returns the seconds that took, or -1 after `limit`.
    int secondsUntilOpen(SimMethod method, const std::string& patient, int limit = 40)
    {
        for (int seconds = 0; seconds <= limit; ++seconds) {
            const auto open = [&] { return sim->openCalls(method, patient) == 1 && liveGrpcCalls() == liveBefore; };
            // Settled: either open, or the last opening failed and the next one waits for its delay.
            pumpUntil([&] { return open() || liveGrpcCalls() == liveBefore - 1; });
            if (open())
                return seconds;
            scheduler.advance(1s);
            simClock->advance(1s);
        }
        return -1;
    }

    ScopedManualScheduler scheduler;
    std::shared_ptr<sim::testing::ManualSimClock> simClock = std::make_shared<sim::testing::ManualSimClock>();
    std::unique_ptr<sim::BedsideSimulator> sim;
    std::unique_ptr<ConfiguablePulsaClientBloc> registry;
    std::shared_ptr<PulsaClient> client;
    std::string patientId;
    int liveBefore = 0;
};

}  // namespace

TEST_F(StreamReopenTest, AStreamThatKeepsFailingIsReopenedAtABoundedRate)
{
    struct Case {
        const char* what;
        SimMethod method;
        grpc::StatusCode code;
    };
    const std::vector<Case> cases = {
        {"parameters", SimMethod::GetEcgParameterStream, grpc::StatusCode::NOT_FOUND},
        {"samples", SimMethod::GetEcgSampleStream, grpc::StatusCode::RESOURCE_EXHAUSTED},
        {"recording state", SimMethod::GetEcgRecordingStateStream, grpc::StatusCode::NOT_FOUND},
        {"patient events", SimMethod::GetPatientEventStream, grpc::StatusCode::UNIMPLEMENTED},
    };
    for (const auto& c : cases) {
        const std::string patient = c.method == SimMethod::GetPatientEventStream ? std::string() : patientId;
        const int before = sim->callCount(c.method, patient);
        sim->failStreams({c.method, patient, c.code, "refused", std::nullopt, std::nullopt, 0});
        // The open call fails and is reopened at once; that one fails too and waits.
        ASSERT_TRUE(pumpUntil([&] { return liveGrpcCalls() == liveBefore - 1; })) << c.what;
        EXPECT_EQ(sim->callCount(c.method, patient) - before, 1) << c.what << ": one reopening at once";
        // Then after 1, 2, 4, 8 and 16 s, then every 24 to 30 s (the ceiling less its jitter): at most
        // 17 in 5 minutes, at least 14.
        const int calls = refusedCallsOver(5min, c.method, patient, 40);
        EXPECT_GE(calls, 13) << c.what << ": it keeps trying";
        EXPECT_LE(calls, 17) << c.what;
        EXPECT_FALSE(client->isShutDown()) << c.what;

        // Once the server serves the stream again it is open within the ceiling.
        sim->clearFaults();
        const int seconds = secondsUntilOpen(c.method, patient);
        EXPECT_GE(seconds, 0) << c.what;
        EXPECT_LE(seconds, 31) << c.what;
    }
    const auto unit = ClientMonitorUnit::fromPatientId({client->serverKey(), patientId});
    EXPECT_TRUE(pumpUntil([&] { return unit->ecgConnectStatus() == ConnectStatus::connected; }));
}

TEST_F(StreamReopenTest, AStreamThatDeliveredDataIsReopenedAtOnceAgain)
{
    const auto unit = ClientMonitorUnit::fromPatientId({client->serverKey(), patientId});
    sim->failStreams({SimMethod::GetEcgParameterStream, patientId, grpc::StatusCode::INTERNAL, "refused", std::nullopt,
                      std::nullopt, 0});
    ASSERT_TRUE(pumpUntil([&] { return liveGrpcCalls() == liveBefore - 1; }));
    refusedCallsOver(2min, SimMethod::GetEcgParameterStream, patientId, 40);
    EXPECT_EQ(unit->ecgConnectStatus(), ConnectStatus::error);
    sim->clearFaults();
    ASSERT_GE(secondsUntilOpen(SimMethod::GetEcgParameterStream, patientId), 0);

    // A parameter message arrives (the server's clock moves a second), then one more failure.
    simClock->advance(1s);
    ASSERT_TRUE(pumpUntil([&] { return unit->hr().has_value(); }));
    EXPECT_EQ(unit->ecgConnectStatus(), ConnectStatus::connected);
    const int before = sim->callCount(SimMethod::GetEcgParameterStream, patientId);
    sim->failStreams({SimMethod::GetEcgParameterStream, patientId, grpc::StatusCode::INTERNAL, "once", std::nullopt,
                      std::nullopt, 1});
    EXPECT_TRUE(pumpUntil([&] {
        return sim->callCount(SimMethod::GetEcgParameterStream, patientId) == before + 1 &&
               sim->openCalls(SimMethod::GetEcgParameterStream, patientId) == 1;
    })) << "reopened without any time passing";
}
