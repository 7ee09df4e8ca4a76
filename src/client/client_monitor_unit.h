#pragma once
// A monitor unit fed from a server connection. Units are process-wide: one per patient identifier
// across all servers (the cache), and the alarm log of every disposed unit is kept (the alarm store)
// so a patient admitted again starts with it.

#include "core/monitor_unit.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pulsa {

class ClientMonitorUnit : public MonitorUnit {
public:
    using Cache = std::map<std::string, std::shared_ptr<ClientMonitorUnit>>;
    using AlarmStorage = std::map<std::string, std::vector<Alarm>>;

    // The unit of the patient: the cached one given the new patient data, or a new started unit
    // (restoring the stored alarm log, monitoring with the registered configuration's
    // canGenerateAlarm, false when none is registered). A new unit gets the service registry's
    // AlarmRinger (PulsaException NotFound when none is registered) and its Preferences, if any.
    static std::shared_ptr<ClientMonitorUnit> from(const Patient& patient);
    // The cached unit of that identifier, or null; never creates one.
    static std::shared_ptr<ClientMonitorUnit> fromPatientId(const std::string& patientId);
    // Process-wide, created on first use, never cleared (UI thread only).
    static const Cache& cache();
    static const AlarmStorage& alarmStorage();

    // The unit identifier of a patient identifier: FNV-1a (32 bit) of its UTF-8 text.
    static int unitIdOf(const std::string& patientId);

    ClientMonitorUnit(int unitId, MonitorUnitServices services);

    // Key of the server whose client feeds the unit; set each time a client connects it.
    const std::optional<std::string>& serverName() const { return m_serverName; }
    void setServerName(std::string name) { m_serverName = std::move(name); }

    ReplayStream<bool>& isEcgRecordingStream() { return m_isEcgRecordingStream; }
    ReplayStream<bool>& canRecordEcgStream() { return m_canRecordEcgStream; }
    bool canRecordEcg() const { return m_canRecordEcgStream.value().value_or(false); }
    bool isEcgRecording() const { return m_isEcgRecordingStream.value().value_or(false); }

    // The base operations, then an alarm event on the event bus.
    void addAlarms(const std::vector<Alarm>& alarms) override;
    void clearAlarms() override;
    // Leaves the cache, stores a copy of the alarm log, closes the recording streams, stops
    // monitoring and disposes the base unit.
    void dispose() override;

private:
    static Cache& mutableCache();
    static AlarmStorage& mutableAlarmStorage();

    std::optional<std::string> m_serverName;
    ReplayStream<bool> m_isEcgRecordingStream;
    ReplayStream<bool> m_canRecordEcgStream;
};

}  // namespace pulsa
