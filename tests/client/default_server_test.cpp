// The client against a bedside server that is not our simulator: Python's gRPC on the library's
// default settings (tests/support/default_settings_server.py), with the program's Qt scheduler.
//
// Shortened clock: the server's ping allowance (one ping per 5 minutes while it sends no data) and
// every duration of the station's connection settings are scaled by the same factor, so a minute of
// link time passes in a few seconds and the two keep the proportion they have in the field. A
// station that pings more often than the server allows is cut off (GOAWAY "too_many_pings") after
// its third early ping at any scale.
#include "live_registry_fixture.h"

#include "client/pulsa_client_bloc.h"

#include "default_server_process.h"

using namespace pulsa;
using namespace pulsa::testing;

namespace {

constexpr double kScale = 0.1;
constexpr int kDefaultMinPingIntervalMs = 5 * 60 * 1000;

class DefaultServerTest : public LiveRegistryFixture {
protected:
    static DefaultServerProcess::Options scaledServer(int patients)
    {
        return {patients, int(kDefaultMinPingIntervalMs * kScale)};
    }

    std::shared_ptr<PulsaClient> connect(const DefaultServerProcess& server, const std::string& name)
    {
        return valueOf(registry->onPulsaServerFound({name, "127.0.0.1", server.port()}));
    }
};

}  // namespace

TEST_F(DefaultServerTest, StaysConnectedToAQuietAndABusyServer)
{
    DefaultServerProcess quiet(scaledServer(0));
    DefaultServerProcess busy(scaledServer(2));
    registry->setConnectionSettings(ConnectionSettings().scaledBy(kScale));
    auto quietClient = connect(quiet, "quiet");
    auto busyClient = connect(busy, "busy");
    ASSERT_TRUE(quietClient && busyClient);
    ASSERT_EQ(busyClient->monitorUnits().size(), 2u);

    // 80 s of link time: well past the third ping a 10-s keepalive would send.
    QTest::qWait(8000);

    for (const auto& client : {quietClient, busyClient}) {
        EXPECT_FALSE(client->isShutDown()) << client->serviceInfo().name << " was lost";
        EXPECT_EQ(client->connectStatusStream().value(), ConnectStatus::connected) << client->serviceInfo().name;
    }
    for (const auto& unit : busyClient->monitorUnits()) {
        EXPECT_EQ(unit->ecgConnectStatus(), ConnectStatus::connected);
        EXPECT_TRUE(unit->hr().has_value()) << "parameters keep arriving";
    }
    EXPECT_EQ(quiet.callCount("GetPatientEventStream"), 1) << "the event stream was never cut";
    EXPECT_EQ(busy.callCount("GetPatientEventStream"), 1);
    // A new admission on the quiet server still reaches the station after all that silence.
    quiet.admit("PY-LATE", "Late");
    EXPECT_TRUE(waitUntil([&] {
        return ClientMonitorUnit::fromPatientId({quietClient->serverKey(), "PY-LATE"}) != nullptr;
    }));
}

TEST_F(DefaultServerTest, EventStreamReachesTheServerBeforeThePatientList)
{
    DefaultServerProcess server({});
    for (int attempt = 0; attempt < 5; ++attempt) {
        const auto before = server.calls().size();
        auto client = connect(server, "ward");
        ASSERT_TRUE(client);
        ASSERT_TRUE(waitUntil([&] { return server.calls().size() >= before + 2; }));
        const auto calls = server.calls();
        EXPECT_EQ(calls[before], "GetPatientEventStream") << "attempt " << attempt;
        EXPECT_EQ(calls[before + 1], "GetPatients") << "attempt " << attempt;
    }
}
