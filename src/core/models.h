#pragma once
// Domain records shared by every layer. Plain values with public fields; the wire messages of the
// server are converted into these before anything else sees them.

#include "date_time.h"

#include <optional>
#include <string>
#include <vector>

namespace pulsa {

enum class Species { canine, feline };

enum class AlarmType { hrLow, hrHigh, rrLow, rrHigh, ecgBatteryLow };

enum class AlarmParameter { hr, rr };

// `udpate` is the product's spelling of "update".
enum class PatientEventType { admit, udpate, discharge };

enum class ConnectStatus { ready, connected, disconnected, error, notFound };

// Alarm limits of one patient; all four limits are inclusive bounds of the normal range.
struct AlarmSetting {
    bool onOff = false;
    int hrLow = 0;
    int hrHigh = 0;
    int rrLow = 0;
    int rrHigh = 0;
    bool operator==(const AlarmSetting&) const = default;
};

struct Patient {
    std::string patientId;
    std::string patientName;
    std::optional<Species> species;
    DateTime admissionDate;
    AlarmSetting alarmSetting;
};

// One entry of a monitor unit's alarm log.
struct Alarm {
    std::optional<int> key;
    std::string patientId;
    AlarmType alarmType = AlarmType::hrLow;
    DateTime dateTime;
};

struct PatientEvent {
    Patient patient;
    PatientEventType eventType = PatientEventType::admit;
};

// One stored vital-sign sample of a patient.
struct VitalSigns {
    std::optional<int> key;
    std::string patientId;
    int hr = 0;
    int rr = 0;
    DateTime recordTime;
};

// One ECG recording on a server.
struct EcgRecord {
    int key = 0;
    std::string patientId;
    std::string recordName;
    DateTime startDate;
    bool isRecording = false;
    int averageHr = 0;
    int sampleRate = 0;
    std::optional<Patient> patient;  // attached by the client registry; not part of the JSON form
};

// One block of samples of a recording (µV, oldest first).
struct EcgSample {
    std::optional<int> key;
    int ecgRecordKey = 0;
    DateTime recordTime;
    std::vector<int> ecg;
};

// One live parameter update handed to a monitor unit; hr and rr are overwritten with the cleaned
// values before the record is passed on.
struct EcgSampleData {
    std::optional<int> hr;
    std::optional<int> rr;
    std::vector<int> ecg;
};

// Battery state of the ECG patch. The station never fills one; the battery stream only ever
// carries the absent value.
struct BatteryData {
    int levelPercent = 0;
    bool charging = false;
};

}  // namespace pulsa
