#pragma once
// What the review pages read from the journal, as plain values made on the journal's query thread:
// a patient's overview (the marks of the time line and the one-minute trend), the stretch shown at a
// chosen moment, and the ward's alarm history. The loaders take a JournalReader and block; the pages
// run them through JournalQueries.

#include "journal/journal_ecg_window.h"
#include "journal/journal_reader.h"

#include "core/models.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pulsa {

// The stretch shown around a moment starts this much before it: the ECG that led to an alarm (a
// batch of eight seconds) stands in the two rows above the moment, what followed in the two below.
inline constexpr std::int64_t kMomentLeadMicros = 20'000'000;
inline constexpr std::int64_t kMinuteMicros = 60'000'000;

// A mark on the time line: an alarm (a moment) or a stretch of snooze, connection loss or recording.
struct TimelineMark {
    enum class Kind { alarm, snooze, connectionLoss, recording };
    Kind kind = Kind::alarm;
    std::int64_t fromUtc = 0;
    std::int64_t toUtc = 0;  // equal to fromUtc for an alarm
    bool operator==(const TimelineMark&) const = default;
};

struct ReviewOverview {
    std::optional<JournalPatient> patient;
    // The patient's events and its server's own (server lost and regained), in time order.
    std::vector<JournalEvent> events;
    std::vector<RateMedian> medians;
    std::vector<TimelineMark> marks;
    // The times of the patient's alarms, ascending.
    std::vector<std::int64_t> alarms;
};

// Where to look: a moment, the nearest alarm before or after one, or (opening a patient without a
// moment) the patient's newest alarm, else the end of what the journal holds.
struct MomentRequest {
    enum class Kind { at, previousAlarm, nextAlarm, newest };
    Kind kind = Kind::at;
    std::int64_t utc = 0;
    bool operator==(const MomentRequest&) const = default;
};

struct ReviewMoment {
    // Absent when an alarm step found no alarm (nothing else is then filled).
    std::optional<std::int64_t> momentUtc;
    JournalEcgWindow window;
    // The events of the patient and of its server inside the window, in time order.
    std::vector<JournalEvent> events;
    // HR and RR of the moment's minute.
    std::optional<RateMedian> minute;
};

ReviewOverview loadOverview(JournalReader& reader, const JournalPatientKey& key);
ReviewMoment loadMoment(JournalReader& reader, const JournalPatientKey& key, MomentRequest request);

// The stretches and alarms of the time line from a patient's events: a snooze lasts until it ends
// (or its minutes are over), a loss until the stream or server is back, a recording until it stops;
// one still open at the end lasts to spanEnd.
std::vector<TimelineMark> timelineMarks(const std::vector<JournalEvent>& events, std::int64_t spanEnd);

// The rows of a record sheet (128 samples a second, as the ECG viewer draws) from a window at its
// own rate: each place takes the nearest sample; a row without any sample is left empty.
std::vector<std::vector<int>> sheetRows(const JournalEcgWindow& window);

// An alarm type as the journal names it ("HrHigh"); absent for a name the station does not know.
std::optional<AlarmType> alarmTypeFromJournal(const QString& name);

struct AlarmHistoryEntry {
    JournalPatientKey key;
    std::string patientName;
    std::optional<Species> species;
    std::int64_t utcMicros = 0;
    int utcOffsetSeconds = 0;
    QStringList typeNames;  // as stored ("HrHigh")
    std::vector<AlarmType> types;
    std::optional<int> hr;
    std::optional<int> rr;
    std::optional<AlarmSetting> limits;
};

// Every alarm raised in the journal, newest first, with the patients' names.
std::vector<AlarmHistoryEntry> loadAlarmHistory(JournalReader& reader);

// The entries as CSV (RFC 4180, UTF-8 with a byte-order mark so spreadsheets read the names right):
// a header line, then one line per entry. Texts that a spreadsheet would take for a formula (a name
// starting with "=", "+", "-", "@") are written with a leading apostrophe.
QByteArray alarmHistoryCsv(const std::vector<AlarmHistoryEntry>& entries);

}  // namespace pulsa
