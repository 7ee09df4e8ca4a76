#pragma once
// Raises and clears the technical conditions a client registry can tell of: "server lost" while a
// registered server's client is lost (from the moment it is lost until a client of that server
// connects again or the server is forgotten), naming how many of its patients are not monitored;
// and "stream stalled" while a shown patient's ECG or rates have stopped arriving although its
// streams should run (see MonitorUnit::dataStallStream), named with the patient's name.

#include "pulsa_client_bloc.h"

#include "core/technical_conditions.h"

#include <map>
#include <memory>
#include <string>

namespace pulsa {

class RegistryConditionFeed {
public:
    // Both outlive the feed. Follows what the registry holds now and from now on.
    RegistryConditionFeed(PulsaClientBlocBase& registry, TechnicalConditions& conditions);
    // Ends the conditions it raised: nobody watches those servers and patients through it any more.
    ~RegistryConditionFeed();
    RegistryConditionFeed(const RegistryConditionFeed&) = delete;
    RegistryConditionFeed& operator=(const RegistryConditionFeed&) = delete;

private:
    struct FollowedServer {
        const PulsaClient* client = nullptr;
        Subscription status;
    };
    struct FollowedUnit {
        std::weak_ptr<ClientMonitorUnit> unit;
        PatientKey key;
        Subscription stall;
    };

    void followServer(const std::string& serverKey);
    void onServerStatus(const std::string& serverKey, ConnectStatus status);
    void followUnits(const PulsaClientBlocBase::MonitorUnitList& units);
    void onStall(const ClientMonitorUnit* unit, DataStall stall);
    void unfollowUnit(const ClientMonitorUnit* unit);

    PulsaClientBlocBase& m_registry;
    TechnicalConditions& m_conditions;
    std::map<std::string, FollowedServer> m_servers;
    std::map<const ClientMonitorUnit*, FollowedUnit> m_units;
    Subscription m_clientsChanged;
    Subscription m_unitsPublished;
};

}  // namespace pulsa
