#pragma once
// The fixture of client tests against real servers: the real event loop's scheduler installed, the
// client services registered and an empty registry; at the end the registry goes, the cached units
// are disposed, the servers stop (stopServers) and every gRPC call has ended before the next test.

#include "client_test_support.h"
#include "scoped_qt_scheduler.h"

#include "client/pulsa_client_bloc.h"

#include <gtest/gtest.h>

#include <memory>

namespace pulsa::testing {

class LiveRegistryFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerClientServices();
        registry = std::make_unique<ConfiguablePulsaClientBloc>();
    }

    void TearDown() override
    {
        registry.reset();
        disposeCachedUnits();
        stopServers();
        EXPECT_TRUE(waitUntil([] { return liveGrpcCalls() == 0; }, 5000)) << "calls still live: " << liveGrpcCalls();
        QCoreApplication::processEvents();
        ServiceRegistry::instance().reset();
    }

    // Servers the test owns that must stop before the calls are counted.
    virtual void stopServers() {}

    // First member: installed before, and restored after, everything else of the fixture.
    ScopedQtScheduler m_scheduler;
    std::unique_ptr<ConfiguablePulsaClientBloc> registry;
};

}  // namespace pulsa::testing
