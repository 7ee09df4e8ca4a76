// The keeper's timing in virtual time, against scripted servers: when each attempt starts, what
// each kept server's status says, and what forgetting and a user's own connect do to the attempts.
// Then the registry's remembered servers against real servers on loopback: a ward started with
// servers up, down and coming up later (virtual time, the simulators on hand-moved clocks), a
// server restarting on its address and one behind a link that drops (real time, the connection
// settings scaled down), and forgetting.
#include "client/server_keeper.h"

#include "client/pulsa_client_bloc.h"

#include "bedside_simulator.h"
#include "client_test_support.h"
#include "freezable_relay.h"
#include "live_registry_fixture.h"
#include "manual_scheduler.h"
#include "manual_sim_clock.h"
#include "refused_port.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <thread>

using namespace pulsa;
using namespace pulsa::testing;
using namespace std::chrono_literals;

namespace {

// Servers that answer an attempt 20 ms after it starts, while they are up.
struct ScriptedWard {
    std::map<std::string, bool> up;
    std::map<std::string, std::vector<Micros>> attempts;
    std::vector<std::unique_ptr<Timer>> answers;

    Future<void> connect(const PulsaServiceInfo& info)
    {
        const std::string key = info.key();
        attempts[key].push_back(Scheduler::instance().monotonicNow());
        Promise<void> promise;
        answers.push_back(std::make_unique<Timer>());
        answers.back()->start(20ms, [this, key, promise]() mutable {
            if (up[key])
                promise.resolve();
            else
                promise.reject(Error::grpc(14, "connection refused"));
        });
        return promise.future();
    }
};

PulsaServiceInfo serverAt(int port)
{
    PulsaServiceInfo info{{}, "10.0.0.5", port};
    info.name = info.key();
    return info;
}

ConnectionSettings seededSettings()
{
    ConnectionSettings settings;
    settings.random = [gen = std::make_shared<std::mt19937>(11)] {
        return std::uniform_real_distribution<double>(0.0, 1.0)(*gen);
    };
    return settings;
}

class ServerKeeperTest : public ::testing::Test {
protected:
    ServerStatus statusOf(const std::string& key) const
    {
        for (const auto& s : keeper.statuses())
            if (s.key == key)
                return s;
        ADD_FAILURE() << key << " is not kept";
        return {};
    }

    // The gaps between consecutive attempts, from the second on, lie within the back-off's jitter
    // of 1 s, 2 s, 4 s, … 30 s.
    static void expectBackoff(const std::vector<Micros>& attempts, std::size_t from, const std::string& what)
    {
        double base = 1.0;
        for (std::size_t i = from + 1; i < attempts.size(); ++i, base = std::min(base * 2, 30.0)) {
            const double gap = std::chrono::duration<double>(attempts[i] - attempts[i - 1]).count();
            // The previous attempt took 20 ms to fail.
            EXPECT_GE(gap, 0.8 * base) << what << ", attempt " << i;
            EXPECT_LE(gap, std::min(1.2 * base, 30.0) + 0.021) << what << ", attempt " << i;
        }
    }

    ScopedManualScheduler scheduler;
    ScriptedWard ward;
    ServerKeeper keeper{seededSettings(), [this](const PulsaServiceInfo& info) { return ward.connect(info); }};
};

}  // namespace

TEST_F(ServerKeeperTest, StartingWithServersUpDownAndComingUpLater)
{
    const auto up = serverAt(1), down = serverAt(2), later = serverAt(3);
    ward.up[up.key()] = true;
    std::vector<std::vector<ServerStatus>> published;
    auto sub = keeper.statusStream().listen([&](const auto& s) { published.push_back(s); });
    for (const auto& info : {up, down, later})
        EXPECT_TRUE(keeper.keep(info, false));
    EXPECT_FALSE(keeper.keep(up, false)) << "kept already";
    scheduler.runPending();
    ASSERT_FALSE(published.empty());
    for (const auto& s : published.back())
        EXPECT_EQ(s.state, ServerLinkState::connecting) << s.key << ": every first attempt starts at once";

    scheduler.advance(20s);
    ward.up[later.key()] = true;
    scheduler.advance(10min - 20s);

    EXPECT_EQ(statusOf(up.key()).state, ServerLinkState::connected);
    EXPECT_EQ(ward.attempts[up.key()].size(), 1u);

    // Not reached: attempts at 0, 1, 3, 7, 15, 31 s (jittered), then every 24 to 36 s; about 25 in
    // ten minutes, not a storm.
    const auto& downAttempts = ward.attempts[down.key()];
    expectBackoff(downAttempts, 0, "down");
    EXPECT_GE(downAttempts.size(), 20u);
    EXPECT_LE(downAttempts.size(), 30u);
    const ServerStatus waiting = statusOf(down.key());
    EXPECT_EQ(waiting.state, ServerLinkState::retrying);
    EXPECT_FALSE(waiting.wasConnected);
    EXPECT_EQ(waiting.failedAttempts, int(downAttempts.size()));
    EXPECT_EQ(waiting.lastError, "gRPC error 14: connection refused");
    ASSERT_TRUE(waiting.retryAt && waiting.downSince);
    EXPECT_GT(*waiting.retryAt, scheduler.monotonicNow());
    EXPECT_EQ(*waiting.downSince, 0s);

    // Up from 20 s: connected by the first attempt after that, within the delay then due.
    const auto& laterAttempts = ward.attempts[later.key()];
    EXPECT_EQ(statusOf(later.key()).state, ServerLinkState::connected);
    EXPECT_GE(laterAttempts.back(), 20s);
    EXPECT_LE(laterAttempts.back(), 20s + 16s * 1.2 + 1s);
    EXPECT_LT(laterAttempts[laterAttempts.size() - 2], 20s);
    EXPECT_EQ(statusOf(later.key()).failedAttempts, 0);
}

TEST_F(ServerKeeperTest, ALostServerIsReconnectedByItselfAfterAShortRestartAndAFiveMinuteDrop)
{
    const auto server = serverAt(1);
    ward.up[server.key()] = true;
    keeper.keep(server, true);
    EXPECT_TRUE(ward.attempts[server.key()].empty()) << "connected by the user: nothing to do";

    struct Case {
        const char* what;
        Micros away;
        Micros longestToReturn;  // from the server answering again: the delay then due, at most
    };
    for (const Case& c : {Case{"restart", 3s, 4800ms + 31ms}, Case{"five-minute drop", 5min, 36s + 31ms}}) {
        scheduler.advance(1min);
        const std::size_t before = ward.attempts[server.key()].size();
        ward.up[server.key()] = false;
        const Micros lostAt = scheduler.monotonicNow();
        keeper.serverLost(server.key(), "the server was lost");
        scheduler.runPending();
        ASSERT_EQ(ward.attempts[server.key()].size(), before + 1) << c.what << ": the first attempt at once";
        EXPECT_EQ(ward.attempts[server.key()].back(), lostAt) << c.what;

        scheduler.advance(c.away);
        const ServerStatus away = statusOf(server.key());
        EXPECT_NE(away.state, ServerLinkState::connected) << c.what;
        EXPECT_TRUE(away.wasConnected) << c.what << ": lost, not never reached";
        EXPECT_EQ(away.downSince, lostAt) << c.what;

        ward.up[server.key()] = true;
        const Micros backAt = scheduler.monotonicNow();
        Micros connectedAt{0};
        for (Micros t{0}; t < 1min && statusOf(server.key()).state != ServerLinkState::connected; t += 10ms) {
            scheduler.advance(10ms);
            connectedAt = scheduler.monotonicNow();
        }
        EXPECT_EQ(statusOf(server.key()).state, ServerLinkState::connected) << c.what;
        EXPECT_LE(connectedAt - backAt, c.longestToReturn) << c.what;
        std::vector<Micros> attempts(ward.attempts[server.key()].begin() + long(before),
                                     ward.attempts[server.key()].end());
        expectBackoff(attempts, 0, c.what);
    }
}

TEST_F(ServerKeeperTest, ForgettingStopsTheAttemptsAndIgnoresTheOneUnderWay)
{
    const auto server = serverAt(1);
    keeper.keep(server, false);
    scheduler.advance(10s);
    // Forgotten while an attempt is under way; the server then answers it.
    while (statusOf(server.key()).state != ServerLinkState::connecting)
        scheduler.advance(10ms);
    const std::size_t attempts = ward.attempts[server.key()].size();
    ward.up[server.key()] = true;
    EXPECT_TRUE(keeper.forget(server.key()));
    EXPECT_FALSE(keeper.forget(server.key()));
    scheduler.advance(5min);
    EXPECT_TRUE(keeper.statuses().empty());
    EXPECT_EQ(ward.attempts[server.key()].size(), attempts);
    EXPECT_FALSE(keeper.isKept(server.key()));
}

TEST_F(ServerKeeperTest, AConnectOfItsOwnEndsTheWaitAndALossOfAnUnkeptServerIsNoneOfItsBusiness)
{
    const auto server = serverAt(1);
    keeper.keep(server, false);
    scheduler.advance(20s);
    ASSERT_EQ(statusOf(server.key()).state, ServerLinkState::retrying);
    const std::size_t attempts = ward.attempts[server.key()].size();
    // A user typed the address and it connected.
    keeper.serverConnected(server.key());
    EXPECT_EQ(statusOf(server.key()).state, ServerLinkState::connected);
    scheduler.advance(5min);
    EXPECT_EQ(ward.attempts[server.key()].size(), attempts) << "no attempt while connected";

    keeper.serverLost("10.0.0.9:1", "lost");
    keeper.serverConnected("10.0.0.9:1");
    scheduler.advance(1min);
    EXPECT_EQ(keeper.statuses().size(), 1u);
    EXPECT_TRUE(ward.attempts["10.0.0.9:1"].empty());
}

TEST_F(ServerKeeperTest, ANetworkThatComesBackTriesTheWaitingServersAtOnce)
{
    const auto away = serverAt(1), stillAway = serverAt(2), connected = serverAt(3);
    ward.up[connected.key()] = true;
    keeper.keep(connected, true);
    keeper.keep(away, false);
    keeper.keep(stillAway, false);
    scheduler.advance(2min);
    ASSERT_EQ(statusOf(away.key()).state, ServerLinkState::retrying);
    ASSERT_GT(*statusOf(away.key()).retryAt - scheduler.monotonicNow(), 5s) << "deep in its back-off";
    const std::size_t before = ward.attempts[stillAway.key()].size();

    ward.up[away.key()] = true;
    keeper.retryNow();
    scheduler.advance(100ms);
    EXPECT_EQ(statusOf(away.key()).state, ServerLinkState::connected);
    EXPECT_TRUE(ward.attempts[connected.key()].empty()) << "a connected server is left alone";
    // The one still away starts its back-off afresh: at once, then after about a second.
    ASSERT_EQ(ward.attempts[stillAway.key()].size(), before + 1);
    scheduler.advance(1300ms);
    EXPECT_EQ(ward.attempts[stillAway.key()].size(), before + 2);
}

namespace {

PulsaServiceInfo localServer(int port)
{
    PulsaServiceInfo info{{}, "127.0.0.1", port};
    info.name = info.key();
    return info;
}

std::optional<ServerStatus> statusIn(const PulsaClientBlocBase& registry, const std::string& key)
{
    for (const auto& s : registry.serverStatuses())
        if (s.key == key)
            return s;
    return std::nullopt;
}

std::shared_ptr<ClientMonitorUnit> shownUnit(const PulsaClientBlocBase& registry, const std::string& server,
                                             const std::string& patientId)
{
    for (const auto& u : registry.monitorUnits())
        if (u->serverName() == server && u->patientId() == patientId)
            return u;
    return nullptr;
}

}  // namespace

TEST(RememberedServers, AStationStartedWithServersUpDownAndComingUpLaterConnectsEachInTime)
{
    ScopedManualScheduler scheduler;
    registerClientServices();
    auto simClock = std::make_shared<sim::testing::ManualSimClock>();
    std::vector<std::unique_ptr<sim::BedsideSimulator>> sims;
    const auto startSim = [&](int port, const std::string& name) {
        sim::SimulatorConfig config;
        config.patients = 0;
        config.port = port;
        config.clock = simClock;
        sims.push_back(std::make_unique<sim::BedsideSimulator>(config));
        sims.back()->start();
        sim::SimPatient p;
        p.id = uniquePatientId("W");
        p.name = name;
        return sims.back()->admit(p);
    };
    // Runs posted work and lets real time pass for the network until nothing is posted and no
    // attempt is under way; the channel's connection is looked at on timers of a few ms.
    const auto settle = [&](const PulsaClientBlocBase& registry) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        for (;;) {
            scheduler.runPending();
            const auto statuses = registry.serverStatuses();
            const bool attempting = std::any_of(statuses.begin(), statuses.end(),
                                                [](const auto& s) { return s.state == ServerLinkState::connecting; });
            if (!attempting && scheduler.pendingCount() == 0)
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            scheduler.advance(1ms);
            std::this_thread::sleep_for(1ms);
        }
    };
    {
        const std::string coco = startSim(0, "Coco");
        const auto up = localServer(sims.back()->port());
        const RefusedPort refused;
        const auto down = localServer(refused.port());
        auto reserved = std::make_unique<RefusedPort>();
        const auto later = localServer(reserved->port());

        ConfiguablePulsaClientBloc registry;
        ConnectionSettings settings;
        // The links' liveness is not what this test looks at: no probes.
        settings.quietBeforeProbe = std::chrono::hours(24);
        settings.random = [gen = std::make_shared<std::mt19937>(3)] {
            return std::uniform_real_distribution<double>(0.0, 1.0)(*gen);
        };
        registry.setConnectionSettings(settings);
        std::map<std::string, Micros> connectedAt;
        std::map<std::string, int> attempts;
        auto sub = registry.serverStatusStream().listen([&](const std::vector<ServerStatus>& statuses) {
            for (const auto& s : statuses) {
                if (s.state == ServerLinkState::connected && !connectedAt.count(s.key))
                    connectedAt[s.key] = scheduler.monotonicNow();
                attempts[s.key] = std::max(attempts[s.key], s.failedAttempts);
            }
        });
        for (const auto& info : {up, down, later})
            registry.rememberServer(info);
        ASSERT_TRUE(settle(registry));
        ASSERT_TRUE(connectedAt.count(up.key())) << "the server that is up is connected at once";
        EXPECT_LT(connectedAt[up.key()], 1s);
        const auto cocoUnit = shownUnit(registry, up.key(), coco);
        ASSERT_TRUE(cocoUnit);
        EXPECT_EQ(cocoUnit->ecgConnectStatus(), ConnectStatus::connected);

        std::string bori;
        for (int second = 1; second <= 60; ++second) {
            if (second == 20) {
                // The third server comes up on its address.
                reserved.reset();
                bori = startSim(later.port, "Bori");
            }
            scheduler.advance(1s);
            simClock->advance(1s);
            ASSERT_TRUE(settle(registry)) << "at " << second << " s";
        }

        EXPECT_EQ(registry.clients().at(up.key())->isShutDown(), false);
        const auto waiting = statusIn(registry, down.key());
        ASSERT_TRUE(waiting);
        EXPECT_EQ(waiting->state, ServerLinkState::retrying);
        EXPECT_FALSE(waiting->wasConnected);
        // Attempts at 0, 1, 3, 7, 15, 31 and about 55 s.
        EXPECT_GE(waiting->failedAttempts, 6);
        EXPECT_LE(waiting->failedAttempts, 8);
        EXPECT_FALSE(connectedAt.count(down.key()));

        ASSERT_TRUE(connectedAt.count(later.key()));
        EXPECT_GE(connectedAt[later.key()], 20s);
        // The attempt due after 15 s (16 s later, ± 20 %) finds it, within the steps' second.
        EXPECT_LE(connectedAt[later.key()], 15s + 16s * 1.2 + 1s);
        EXPECT_GE(attempts[later.key()], 4) << "it was tried before it came up";
        const auto boriUnit = shownUnit(registry, later.key(), bori);
        ASSERT_TRUE(boriUnit) << "its patient appears as soon as it answers";
        EXPECT_EQ(boriUnit->ecgConnectStatus(), ConnectStatus::connected);
        scheduler.advance(2s);
        ASSERT_TRUE(registry.monitorUnitsStream().value());
        EXPECT_EQ(registry.monitorUnitsStream().value()->size(), 2u);
    }
    disposeCachedUnits();
    for (auto& s : sims)
        s->stop();
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (liveGrpcCalls() != 0 && std::chrono::steady_clock::now() < deadline) {
        scheduler.runPending();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(liveGrpcCalls(), 0);
    ServiceRegistry::instance().reset();
}

namespace {

// Real time, with every duration of the connection settings a tenth of the station's: a server is
// lost after about a second of silence, and retried after 0.1 s doubling to 3 s.
class RememberedServersLiveTest : public LiveRegistryFixture {
protected:
    void SetUp() override
    {
        LiveRegistryFixture::SetUp();
        registry->setConnectionSettings(ConnectionSettings().scaledBy(0.1));
    }
    void stopServers() override
    {
        for (auto& s : sims)
            s->stop();
    }

    sim::BedsideSimulator& startSim(int port = 0)
    {
        sim::SimulatorConfig config;
        config.patients = 0;
        config.port = port;
        sims.push_back(std::make_unique<sim::BedsideSimulator>(config));
        sims.back()->start();
        return *sims.back();
    }

    static std::string admit(sim::BedsideSimulator& sim, const std::string& name, std::string id = {})
    {
        sim::SimPatient p;
        p.id = id.empty() ? uniquePatientId("M") : std::move(id);
        p.name = name;
        return sim.admit(p);
    }

    std::optional<ServerStatus> status(const std::string& key) const { return statusIn(*registry, key); }

    std::vector<std::unique_ptr<sim::BedsideSimulator>> sims;
};

}  // namespace

TEST_F(RememberedServersLiveTest, AServerRestartingOnItsAddressComesBackWithItsTilesAndAlarmLogs)
{
    auto& first = startSim();
    const std::string coco = admit(first, "Coco");
    const auto info = localServer(first.port());
    ASSERT_TRUE(valueOf(registry->connectAndRemember(info)));
    ASSERT_EQ(registry->rememberedServers(), std::vector<PulsaServiceInfo>{info});
    const auto unit = shownUnit(*registry, info.key(), coco);
    ASSERT_TRUE(unit);
    unit->addAlarms({alarmOf(coco, AlarmType::hrHigh)});

    first.stop();
    ASSERT_TRUE(waitUntil([&] { return unit->ecgConnectStatus() == ConnectStatus::notFound; }));
    ASSERT_TRUE(waitUntil([&] {
        const auto s = status(info.key());
        return s && s->state != ServerLinkState::connected && s->wasConnected;
    }));

    auto& again = startSim(info.port);
    admit(again, "Coco", coco);
    // Nobody connects it: the station does.
    ASSERT_TRUE(waitUntil([&] { return unit->ecgConnectStatus() == ConnectStatus::connected; }, 10000));
    EXPECT_EQ(shownUnit(*registry, info.key(), coco), unit) << "the same tile's unit";
    EXPECT_EQ(unit->alarmLogs().size(), 1u) << "with its alarm log";
    EXPECT_TRUE(waitUntil([&] { return unit->hr().has_value(); }));
    EXPECT_EQ(status(info.key())->state, ServerLinkState::connected);
    EXPECT_EQ(status(info.key())->failedAttempts, 0);
    EXPECT_EQ(registry->monitorUnits().size(), 1u);
}

TEST_F(RememberedServersLiveTest, AServerBehindALinkThatDropsIsReconnectedOnceTheLinkIsBack)
{
    auto& sim = startSim();
    const std::string nabi = admit(sim, "Nabi");
    FreezableRelay relay(sim.port());
    const auto info = localServer(relay.port());
    ASSERT_TRUE(valueOf(registry->connectAndRemember(info)));
    const auto unit = shownUnit(*registry, info.key(), nabi);
    ASSERT_TRUE(unit);
    ASSERT_TRUE(waitUntil([&] { return unit->hr().has_value(); }));

    relay.freeze();
    ASSERT_TRUE(waitUntil([&] { return unit->ecgConnectStatus() == ConnectStatus::notFound; }));
    // A minute of the station's time: attempts through the dead link are given up in time and tried
    // again, not left waiting for good.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto s = status(info.key());
            return s && s->failedAttempts >= 3;
        },
        10000));
    EXPECT_NE(status(info.key())->lastError.find("no answer within"), std::string::npos)
        << status(info.key())->lastError;
    QTest::qWait(3000);
    EXPECT_NE(unit->ecgConnectStatus(), ConnectStatus::connected);

    relay.thaw();
    ASSERT_TRUE(waitUntil([&] { return unit->ecgConnectStatus() == ConnectStatus::connected; }, 10000));
    EXPECT_TRUE(waitUntil([&] { return unit->hr().has_value(); }));
    EXPECT_EQ(shownUnit(*registry, info.key(), nabi), unit);
}

TEST_F(RememberedServersLiveTest, OnlyAConnectThatSucceededIsRememberedAndForgettingEndsEverythingOfTheServer)
{
    const RefusedPort refused;
    EXPECT_EQ(valueOf(registry->connectAndRemember(localServer(refused.port()))), nullptr);
    EXPECT_TRUE(registry->rememberedServers().empty()) << "a failed connect typed by hand is not remembered";

    auto& sim = startSim();
    const std::string coco = admit(sim, "Coco");
    const std::string bori = admit(sim, "Bori");
    auto& other = startSim();
    admit(other, "Nabi");
    const auto info = localServer(sim.port());
    ASSERT_TRUE(valueOf(registry->connectAndRemember(info)));
    ASSERT_TRUE(valueOf(registry->connectAndRemember(localServer(other.port()))));
    registry->rememberServer(localServer(refused.port()));
    ASSERT_EQ(registry->rememberedServers().size(), 3u);
    const auto units = registry->unitsOf(info.key());
    ASSERT_EQ(units.size(), 2u);

    registry->forgetServer(info.key());
    registry->forgetServer(localServer(refused.port()).key());
    EXPECT_EQ(registry->rememberedServers(), std::vector<PulsaServiceInfo>{localServer(other.port())});
    EXPECT_EQ(registry->serverStatuses().size(), 1u);
    EXPECT_FALSE(registry->clients().count(info.key()));
    EXPECT_TRUE(registry->unitsOf(info.key()).empty());
    for (const auto& unit : units)
        EXPECT_TRUE(unit->isDisposed());
    EXPECT_EQ(registry->monitorUnits().size(), 1u) << "the other server's patient stays";
    EXPECT_TRUE(waitUntil([&] { return sim.openCalls(sim::SimMethod::GetPatientEventStream) == 0; }));
    // Forgotten for good: its patients' streams do not come back.
    QTest::qWait(500);
    EXPECT_EQ(sim.openCalls(sim::SimMethod::GetPatients), 0);
    EXPECT_EQ(sim.openCalls(sim::SimMethod::GetEcgParameterStream), 0);
    EXPECT_TRUE(registry->unitsOf(info.key()).empty());
}
