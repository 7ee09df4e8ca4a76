#include "client_monitor_unit.h"

#include "event_bus.h"
#include "pulsa_client_configuration.h"

#include "core/service_registry.h"

#include <QDebug>
#include <QString>

#include <cstdint>

namespace pulsa {

namespace {

// The process-wide services of the units the cache creates.
MonitorUnitServices registeredServices(ServiceRegistry& registry)
{
    MonitorUnitServices services;
    services.ringer = &registry.get<AlarmRinger>();
    if (registry.isRegistered<Preferences>()) {
        try {
            services.preferences = &registry.get<Preferences>();
        } catch (const PulsaException& e) {
            // The unit still monitors and rings; only its snooze will fail.
            qWarning().noquote() << QString::fromStdString(e.error().toString());
        }
    }
    return services;
}

}  // namespace

ClientMonitorUnit::ClientMonitorUnit(int unitId, MonitorUnitServices services, std::string serverName)
    : MonitorUnit(unitId, services), m_serverName(std::move(serverName))
{}

ClientMonitorUnit::Cache& ClientMonitorUnit::mutableCache()
{
    // Never destroyed: units must not be torn down by static destruction after the scheduler is gone.
    static auto* cache = new Cache;
    return *cache;
}

ClientMonitorUnit::AlarmStorage& ClientMonitorUnit::mutableAlarmStorage()
{
    static auto* storage = new AlarmStorage;
    return *storage;
}

const ClientMonitorUnit::Cache& ClientMonitorUnit::cache()
{
    return mutableCache();
}

const ClientMonitorUnit::AlarmStorage& ClientMonitorUnit::alarmStorage()
{
    return mutableAlarmStorage();
}

int ClientMonitorUnit::unitIdOf(const PatientKey& key)
{
    std::uint32_t hash = 2166136261u;
    const auto add = [&hash](unsigned char c) {
        hash ^= c;
        hash *= 16777619u;
    };
    for (unsigned char c : key.serverKey)
        add(c);
    // The separator keeps ("h:1", "2P") and ("h:12", "P") apart.
    add(0);
    for (unsigned char c : key.patientId)
        add(c);
    return static_cast<int>(hash);
}

std::shared_ptr<ClientMonitorUnit> ClientMonitorUnit::from(const std::string& serverKey, const Patient& patient)
{
    const PatientKey key{serverKey, patient.patientId};
    auto& cache = mutableCache();
    if (auto it = cache.find(key); it != cache.end()) {
        it->second->setPatient(patient);
        return it->second;
    }
    auto& registry = ServiceRegistry::instance();
    auto unit = std::make_shared<ClientMonitorUnit>(unitIdOf(key), registeredServices(registry), serverKey);
    cache[key] = unit;
    unit->setPatient(patient);
    const auto& storage = alarmStorage();
    if (auto it = storage.find(key); it != storage.end() && !it->second.empty())
        unit->addAlarms(it->second);
    const bool canGenerateAlarm = registry.isRegistered<PulsaClientConfiguration>()
                                      ? registry.get<PulsaClientConfiguration>().canGenerateAlarm
                                      : false;
    unit->startMonitor(canGenerateAlarm);
    return unit;
}

std::shared_ptr<ClientMonitorUnit> ClientMonitorUnit::fromPatientId(const PatientKey& key)
{
    const auto& cache = mutableCache();
    auto it = cache.find(key);
    return it == cache.end() ? nullptr : it->second;
}

void ClientMonitorUnit::addAlarms(const std::vector<Alarm>& alarms)
{
    MonitorUnit::addAlarms(alarms);
    EventBus::instance().emitAlarmEvent();
}

void ClientMonitorUnit::clearAlarms()
{
    MonitorUnit::clearAlarms();
    EventBus::instance().emitAlarmEvent();
}

void ClientMonitorUnit::dispose()
{
    if (isDisposed())
        return;
    auto& cache = mutableCache();
    // Keeps this unit alive to the end of its disposal even when the cache held the last reference.
    std::shared_ptr<ClientMonitorUnit> self;
    // Only this unit's own entry: a newer unit of the same patient stays cached.
    if (auto it = cache.find(key()); it != cache.end() && it->second.get() == this) {
        self = std::move(it->second);
        cache.erase(it);
    }
    mutableAlarmStorage()[key()] = alarmLogs();
    m_isEcgRecordingStream.close();
    m_canRecordEcgStream.close();
    stopMonitor();
    MonitorUnit::dispose();
}

}  // namespace pulsa
