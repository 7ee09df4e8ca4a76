#include "core/service_registry.h"
#include "core/error.h"

#include <gtest/gtest.h>

#include <memory>

using namespace pulsa;

namespace {

struct Counter {
    virtual ~Counter() = default;
    int value = 0;
};
struct Other {};

TEST(ServiceRegistry, BuildsOnceLazilyAndReturnsTheSameInstance)
{
    ServiceRegistry registry;
    int builds = 0;
    registry.registerSingleton<Counter>([&] {
        ++builds;
        return std::make_unique<Counter>();
    });
    EXPECT_EQ(builds, 0) << "built on first lookup only";
    EXPECT_TRUE(registry.isRegistered<Counter>());
    EXPECT_FALSE(registry.isRegistered<Other>());
    Counter& first = registry.get<Counter>();
    first.value = 3;
    EXPECT_EQ(&registry.get<Counter>(), &first);
    EXPECT_EQ(builds, 1);

    EXPECT_THROW(registry.registerSingleton<Counter>([] { return std::make_shared<Counter>(); }), PulsaException);
    try {
        registry.get<Other>();
        FAIL();
    } catch (const PulsaException& e) {
        EXPECT_EQ(e.error().kind, Error::Kind::NotFound);
    }

    registry.reset();
    EXPECT_FALSE(registry.isRegistered<Counter>());
}

TEST(ServiceRegistry, FailingBuilderCanBeRetried)
{
    ServiceRegistry registry;
    bool fail = true;
    registry.registerSingleton<Counter>([&]() -> std::unique_ptr<Counter> {
        if (fail)
            throw PulsaException(Error::other("not yet"));
        return std::make_unique<Counter>();
    });
    EXPECT_THROW(registry.get<Counter>(), PulsaException);
    fail = false;
    EXPECT_NO_THROW(registry.get<Counter>());
}

}  // namespace
