#pragma once
// Shared pieces of the client tests: a silent ringer, the process-wide services they need, unique
// patient identifiers (units and stored alarm logs are process-wide), and waiting on futures and
// conditions while Qt's event loop runs.

#include "client/client_monitor_unit.h"
#include "client/grpc_bridge.h"
#include "client/pulsa_client_configuration.h"

#include "core/alarm_ringer.h"
#include "core/future.h"
#include "core/service_registry.h"

#include "silent_ringer.h"

#include <QtCore/qtestsupport_core.h>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pulsa::testing {

inline SilentRinger& registeredRinger()
{
    return static_cast<SilentRinger&>(ServiceRegistry::instance().get<AlarmRinger>());
}

// Registers a ringer and (unless told otherwise) a configuration that generates alarms.
inline void registerClientServices(bool withConfiguration = true, bool canGenerateAlarm = true)
{
    auto& registry = ServiceRegistry::instance();
    registry.reset();
    registry.registerSingleton<AlarmRinger>([] { return std::make_shared<SilentRinger>(); });
    if (withConfiguration)
        registry.registerSingleton<PulsaClientConfiguration>([canGenerateAlarm] {
            return std::make_shared<PulsaClientConfiguration>(PulsaClientConfiguration{canGenerateAlarm});
        });
}

// The server key of units that tests make without a server.
inline const std::string kTestServer = "ward:50051";

inline std::string uniquePatientId(const std::string& prefix = "T")
{
    static int next = 0;
    return prefix + "-" + std::to_string(++next);
}

// Disposes every cached unit, so no unit of one test lives on into the next.
inline void disposeCachedUnits()
{
    std::vector<std::shared_ptr<ClientMonitorUnit>> units;
    for (const auto& [id, unit] : ClientMonitorUnit::cache())
        units.push_back(unit);
    for (const auto& unit : units)
        unit->dispose();
}

inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 8000)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

// Runs the event loop until the future settles; fails the test on timeout.
template <class T>
Future<T> settle(Future<T> future, int timeoutMs = 8000)
{
    EXPECT_TRUE(waitUntil([&] { return future.isReady(); }, timeoutMs)) << "the future did not settle";
    return future;
}

// The value of a future that must succeed.
template <class T>
T valueOf(Future<T> future, int timeoutMs = 8000)
{
    settle(future, timeoutMs);
    if (future.hasError())
        throw PulsaException(future.error());
    if constexpr (!std::is_void_v<T>)
        return future.value();
}

inline Patient patientWith(const std::string& id, bool alarmsOn = true)
{
    Patient p;
    p.patientId = id;
    p.patientName = "Name " + id;
    p.species = Species::canine;
    p.alarmSetting = AlarmSetting{alarmsOn, 60, 180, 10, 40};
    return p;
}

inline Alarm alarmOf(const std::string& patientId, AlarmType type)
{
    Alarm a;
    a.patientId = patientId;
    a.alarmType = type;
    return a;
}

}  // namespace pulsa::testing
