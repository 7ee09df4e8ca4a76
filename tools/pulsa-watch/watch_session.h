#pragma once
// The headless monitor: connects servers through a client registry and writes one JSON object per
// line for every published unit list, raised alarm, cleared log, connect result, change of a
// connected server's status (lost, for one), unit status change, change of a unit's active
// problems (raised or recovered) and change of a technical alarm condition. Servers are told apart by their key
// ("host:port"): every line about a server or a patient carries it as "server", since two servers may number their
// patients alike.

#include "client/event_bus.h"
#include "client/pulsa_client_bloc.h"
#include "client/registry_condition_feed.h"
#include "client/server_address.h"

#include "core/alarm_ringer.h"
#include "core/jsonify.h"
#include "core/technical_conditions.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pulsa::watch {

using pulsa::parseServerAddress;
using pulsa::ServerAddress;

// Spec-style names of the enumerations, as printed.
std::string connectStatusName(ConnectStatus status);
std::string alarmTypeName(AlarmType type);

// Follows a registry's units and writes the lines; the registry may be pulsa-watch's own or the
// station's.
class UnitWatcher : public EventBusListener {
public:
    using LineWriter = std::function<void(const std::string&)>;
    using MonitorUnitList = PulsaClientBlocBase::MonitorUnitList;

    // Every line goes to writeLine, without its newline. The registry (and the conditions, when
    // given) outlive the watcher. With conditions, the active ones are written at once and every
    // change after.
    UnitWatcher(PulsaClientBlocBase& registry, LineWriter writeLine, TechnicalConditions* conditions = nullptr);
    ~UnitWatcher() override;

    // Connects the servers one after another and resolves to the number that connected; abandoned
    // when the watcher goes first. A server that cannot be connected is reported and leaves the
    // others as they are; the same address given twice is connected again, replacing its client.
    Future<int> connectAll(std::vector<ServerAddress> servers);
    // Connects that succeeded so far.
    int connectedCount() const { return m_connected; }

    // New alarms and cleared logs are printed.
    void onAlarmEvent() override;

private:
    struct Watched {
        std::weak_ptr<ClientMonitorUnit> unit;
        std::size_t alarmCount = 0;
        std::optional<ConnectStatus> lastStatus;
        Subscription statusSubscription;
        ProblemSet lastProblems;
        Subscription problemsSubscription;
    };

    void onUnitsPublished(const MonitorUnitList& units);
    void watch(const std::shared_ptr<ClientMonitorUnit>& unit);
    void scanAlarms();
    void write(const JsonValue& value);
    // {"event":"problems","patientId":…,"server":…,"problems":[…]} with the unit's active problems.
    void writeProblems(const ClientMonitorUnit& unit);
    // {"event":"technical","kind":…,"active":…,"acknowledged":…,"change":…,"subject":…, and
    // "server", "patientId", "patientName", "patients" as they apply, "detail","start","end"}.
    void writeTechnical(const char* change, const TechnicalCondition& condition);

    PulsaClientBlocBase& m_registry;
    LineWriter m_writeLine;
    int m_connected = 0;
    Subscription m_unitsSubscription;
    std::map<const ClientMonitorUnit*, Watched> m_watched;
    // The status of each connected server's client, by server key.
    std::map<std::string, Subscription> m_serverSubscriptions;
    Subscription m_technicalSubscription;
    // A connect round still under way is dropped when the watcher goes.
    Lifetime m_lifetime;
};

// pulsa-watch's own registry with a watcher on it and the technical conditions of its servers and
// patients; the registry re-sorts its units on every alarm event.
class WatchSession : public ConfiguablePulsaClientBloc, public EventBusListener {
public:
    using LineWriter = UnitWatcher::LineWriter;

    explicit WatchSession(LineWriter writeLine);
    ~WatchSession() override;

    Future<int> connectAll(std::vector<ServerAddress> servers) { return m_watcher.connectAll(std::move(servers)); }
    int connectedCount() const { return m_watcher.connectedCount(); }

    void onAlarmEvent() override;

    TechnicalConditions& technicalConditions() { return m_conditions; }

private:
    TechnicalConditions m_conditions;
    RegistryConditionFeed m_conditionFeed;
    UnitWatcher m_watcher;
};

// Alarms are printed as JSON lines; the headless programs play no sound.
class SilentAlarmRinger : public AlarmRinger {
public:
    Future<void> playAlarmSound() override { return makeReadyFuture(); }
};

}  // namespace pulsa::watch
