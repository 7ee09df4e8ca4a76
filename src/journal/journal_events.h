#pragma once
// The kinds of events the journal keeps and the fields each carries. The set is open: a kind not
// named here is kept and listed like any other; these are the ones the station writes and the
// readers (the review page, EDF+ export) know.

#include "core/models.h"

#include <QJsonObject>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pulsa::journal_events {

// An alarm raised: "types" (["HrHigh", …]), "hr", "rr" (the batch values that raised it, null when
// absent) and "limits" ({"onOff", "hrLow", "hrHigh", "rrLow", "rrHigh"}).
inline constexpr const char* kAlarmRaised = "alarmRaised";
// Conditions no longer active: "types".
inline constexpr const char* kAlarmCleared = "alarmCleared";
inline constexpr const char* kSnoozeStarted = "snoozeStarted";  // "minutes"
inline constexpr const char* kSnoozeEnded = "snoozeEnded";
inline constexpr const char* kAlarmLogCleared = "alarmLogCleared";
inline constexpr const char* kRecordingStarted = "recordingStarted";
inline constexpr const char* kRecordingStopped = "recordingStopped";
// "name", "species", "limits".
inline constexpr const char* kPatientAdmitted = "patientAdmitted";
inline constexpr const char* kPatientUpdated = "patientUpdated";
inline constexpr const char* kPatientDischarged = "patientDischarged";
// A patient's ECG/parameter streams ("stream": which; "reason", when known: "error" a stream
// failed, "notFound" the server lost or the patient let go, "disconnected" a connection replaced),
// or (patient id empty) a whole server.
inline constexpr const char* kStreamLost = "streamLost";
inline constexpr const char* kStreamRegained = "streamRegained";
inline constexpr const char* kServerLost = "serverLost";
inline constexpr const char* kServerRegained = "serverRegained";
// "condition" (its kind), "subject", "active" (true when it starts, false when it ends).
inline constexpr const char* kTechnicalCondition = "technicalCondition";

QJsonObject alarmRaised(const std::vector<AlarmType>& types, std::optional<int> hr, std::optional<int> rr,
                        const AlarmSetting& limits);
QJsonObject alarmCleared(const std::vector<AlarmType>& types);
QJsonObject snoozeStarted(int minutes);
QJsonObject patientChanged(const Patient& patient);
QJsonObject streamChanged(const std::string& stream, const std::string& reason = {});
QJsonObject technicalCondition(const std::string& condition, const std::string& subject, bool active);

// Kinds after which a patient's ECG does not continue the samples before it.
bool breaksStream(const std::string& kind);
// Kinds shown as connection losses in exports.
bool isConnectionLoss(const std::string& kind);

}  // namespace pulsa::journal_events
