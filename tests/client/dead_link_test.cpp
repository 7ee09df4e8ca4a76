// A network that silently stops carrying packets (no reset, no close) must still end the connection:
// the link falls silent, the liveness probe goes unanswered, and the client reports the server lost,
// with the station's real settings, whether the server was streaming patients or had none.
#include "client_test_support.h"

#include "client/pulsa_client_bloc.h"

#include "core/qt_scheduler.h"

#include "bedside_simulator.h"
#include "freezable_relay.h"

#include <QElapsedTimer>

using namespace pulsa;
using namespace pulsa::testing;

TEST(DeadLink, EveryUnitOfASilentlyDroppedServerLeavesConnectedWithinFifteenSeconds)
{
    QtScheduler scheduler;
    Scheduler* previous = Scheduler::hasInstance() ? &Scheduler::instance() : nullptr;
    Scheduler::setInstance(&scheduler);
    registerClientServices();
    {
        sim::SimulatorConfig config;
        config.patients = 0;
        sim::BedsideSimulator streaming(config);
        sim::BedsideSimulator quiet(config);
        streaming.start();
        quiet.start();
        std::vector<std::string> ids;
        for (int i = 0; i < 2; ++i) {
            sim::SimPatient patient;
            patient.id = uniquePatientId("K");
            ids.push_back(streaming.admit(patient));
        }
        FreezableRelay streamingRelay(streaming.port());
        FreezableRelay quietRelay(quiet.port());

        ConfiguablePulsaClientBloc registry;
        auto streamingClient = valueOf(registry.onPulsaServerFound({"streaming", "127.0.0.1", streamingRelay.port()}));
        auto quietClient = valueOf(registry.onPulsaServerFound({"quiet", "127.0.0.1", quietRelay.port()}));
        ASSERT_TRUE(streamingClient && quietClient);
        std::vector<std::shared_ptr<ClientMonitorUnit>> units;
        for (const auto& id : ids)
            units.push_back(ClientMonitorUnit::fromPatientId({streamingClient->serverKey(), id}));
        for (const auto& unit : units)
            ASSERT_TRUE(waitUntil([&] { return unit && unit->hr().has_value(); }));
        // Let the quiet link go through a few probes first.
        QTest::qWait(5000);
        ASSERT_FALSE(quietClient->isShutDown());

        streamingRelay.freeze();
        quietRelay.freeze();
        QElapsedTimer clock;
        clock.start();
        auto allAway = [&] {
            return std::all_of(units.begin(), units.end(),
                               [](const auto& u) { return u->ecgConnectStatus() != ConnectStatus::connected; });
        };
        qint64 streamingMs = -1;
        qint64 quietMs = -1;
        waitUntil(
            [&] {
                if (streamingMs < 0 && allAway())
                    streamingMs = clock.elapsed();
                if (quietMs < 0 && quietClient->isShutDown())
                    quietMs = clock.elapsed();
                return streamingMs >= 0 && quietMs >= 0;
            },
            20000);
        std::cout << "dead link noticed after " << streamingMs << " ms (streaming), " << quietMs << " ms (quiet)"
                  << std::endl;
        EXPECT_GE(streamingMs, 0) << "the streaming server's units stayed connected";
        EXPECT_LE(streamingMs, 15000);
        EXPECT_GE(quietMs, 0) << "the quiet server was not noticed";
        EXPECT_LE(quietMs, 15000);
        EXPECT_TRUE(streamingClient->isShutDown());
        for (const auto& unit : units)
            EXPECT_EQ(unit->ecgConnectStatus(), ConnectStatus::notFound);
        EXPECT_EQ(quietClient->connectStatusStream().value(), ConnectStatus::notFound);
        disposeCachedUnits();
    }
    EXPECT_TRUE(waitUntil([] { return liveGrpcCalls() == 0; }, 5000));
    QCoreApplication::processEvents();
    ServiceRegistry::instance().reset();
    Scheduler::setInstance(previous);
}
