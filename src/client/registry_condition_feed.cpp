#include "registry_condition_feed.h"

#include <algorithm>
#include <vector>

namespace pulsa {

RegistryConditionFeed::RegistryConditionFeed(PulsaClientBlocBase& registry, TechnicalConditions& conditions)
    : m_registry(registry), m_conditions(conditions)
{
    m_clientsChanged = m_registry.clientsChangedStream().listen([this](const std::string& key) { followServer(key); });
    for (const auto& [key, client] : m_registry.clients())
        followServer(key);
    m_unitsPublished = m_registry.monitorUnitsStream().listen(
        [this](const PulsaClientBlocBase::MonitorUnitList& units) { followUnits(units); });
}

RegistryConditionFeed::~RegistryConditionFeed()
{
    for (const auto& [key, server] : m_servers)
        m_conditions.clear(TechnicalKind::serverLost, TechnicalSubject::server(key));
    for (const auto& [unit, followed] : m_units)
        m_conditions.clear(TechnicalKind::streamStalled, TechnicalSubject::patient(followed.key, {}));
}

void RegistryConditionFeed::followServer(const std::string& serverKey)
{
    const auto& clients = m_registry.clients();
    const auto it = clients.find(serverKey);
    if (it == clients.end()) {
        // Forgotten: nobody is meant to watch it any more.
        m_servers.erase(serverKey);
        m_conditions.clear(TechnicalKind::serverLost, TechnicalSubject::server(serverKey));
        return;
    }
    FollowedServer& followed = m_servers[serverKey];
    if (followed.client == it->second.get())
        return;
    followed.client = it->second.get();
    // The status stream replays the client's latest status; a client replaced meanwhile is no
    // longer followed, so a late status of it changes nothing.
    followed.status = it->second->connectStatusStream().listen(
        [this, serverKey](ConnectStatus status) { onServerStatus(serverKey, status); });
}

void RegistryConditionFeed::onServerStatus(const std::string& serverKey, ConnectStatus status)
{
    const TechnicalSubject subject = TechnicalSubject::server(serverKey);
    if (status != ConnectStatus::notFound && status != ConnectStatus::error) {
        m_conditions.clear(TechnicalKind::serverLost, subject);
        return;
    }
    const auto units = m_registry.monitorUnits();
    const auto patients =
        std::count_if(units.begin(), units.end(), [&](const auto& unit) { return unit->serverName() == serverKey; });
    m_conditions.raise(serverLostCondition(serverKey, static_cast<int>(patients)));
}

void RegistryConditionFeed::followUnits(const PulsaClientBlocBase::MonitorUnitList& units)
{
    std::vector<const ClientMonitorUnit*> gone;
    for (const auto& [unit, followed] : m_units)
        if (std::none_of(units.begin(), units.end(), [unit = unit](const auto& u) { return u.get() == unit; }))
            gone.push_back(unit);
    for (const auto* unit : gone)
        unfollowUnit(unit);
    for (const auto& unit : units) {
        const ClientMonitorUnit* raw = unit.get();
        if (m_units.count(raw))
            continue;
        FollowedUnit& followed = m_units[raw];
        followed.unit = unit;
        followed.key = unit->key();
        followed.stall = unit->dataStallStream().listen([this, raw](DataStall stall) { onStall(raw, stall); },
                                                        [this, raw] { unfollowUnit(raw); });
    }
}

void RegistryConditionFeed::onStall(const ClientMonitorUnit* raw, DataStall stall)
{
    const auto it = m_units.find(raw);
    if (it == m_units.end())
        return;
    const auto unit = it->second.unit.lock();
    if (!unit || !stall.any()) {
        m_conditions.clear(TechnicalKind::streamStalled, TechnicalSubject::patient(it->second.key, {}));
        return;
    }
    const std::string name = unit->patient() ? unit->patient()->patientName : std::string();
    m_conditions.raise(streamStalledCondition(it->second.key, name, stall));
}

void RegistryConditionFeed::unfollowUnit(const ClientMonitorUnit* unit)
{
    const auto it = m_units.find(unit);
    if (it == m_units.end())
        return;
    m_conditions.clear(TechnicalKind::streamStalled, TechnicalSubject::patient(it->second.key, {}));
    m_units.erase(it);
}

}  // namespace pulsa
