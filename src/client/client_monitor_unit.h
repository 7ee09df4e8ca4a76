#pragma once
// A monitor unit fed from a server connection. A unit belongs to one server for its whole life.
// Units are process-wide: one per patient, a patient being its server's key and its identifier on
// that server (the cache), and the alarm log of every disposed unit is kept under the same key (the
// alarm store) so a patient admitted again on that server starts with it.

#include "core/monitor_unit.h"
#include "core/patient_key.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pulsa {

class ClientMonitorUnit : public MonitorUnit {
public:
    using Cache = std::map<PatientKey, std::shared_ptr<ClientMonitorUnit>>;
    using AlarmStorage = std::map<PatientKey, std::vector<Alarm>>;

    // The unit of the patient on the server of serverKey: the cached one given the new patient
    // data, or a new started unit (restoring the stored alarm log, monitoring with the registered
    // configuration's canGenerateAlarm, false when none is registered). A new unit gets the service
    // registry's AlarmRinger (PulsaException NotFound when none is registered) and its Preferences,
    // if any.
    static std::shared_ptr<ClientMonitorUnit> from(const std::string& serverKey, const Patient& patient);
    // The cached unit of that patient, or null; never creates one.
    static std::shared_ptr<ClientMonitorUnit> fromPatientId(const PatientKey& key);
    // Process-wide, created on first use, never cleared (UI thread only).
    static const Cache& cache();
    static const AlarmStorage& alarmStorage();

    // The unit identifier of a patient: FNV-1a (32 bit) of the server key's UTF-8 text, a zero
    // byte, and the patient identifier's.
    static int unitIdOf(const PatientKey& key);

    // serverName: the key of the server the unit belongs to (none for a unit no server feeds).
    ClientMonitorUnit(int unitId, MonitorUnitServices services, std::string serverName = {});

    // Key of the server the unit belongs to: only that server's client feeds it.
    const std::string& serverName() const { return m_serverName; }
    // Who the unit's patient is: the server's key and the patient identifier.
    PatientKey key() const { return {m_serverName, patientId()}; }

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

    const std::string m_serverName;
    ReplayStream<bool> m_isEcgRecordingStream;
    ReplayStream<bool> m_canRecordEcgStream;
};

}  // namespace pulsa
