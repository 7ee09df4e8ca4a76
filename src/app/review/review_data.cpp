#include "review_data.h"

#include "core/ecg_rows.h"
#include "core/jsonify.h"
#include "journal/journal_events.h"
#include "journal/journal_time.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace pulsa {

namespace {

namespace ev = journal_events;

constexpr int kSheetRate = 128;

bool earlier(const JournalEvent& a, const JournalEvent& b)
{
    return a.utcMicros != b.utcMicros ? a.utcMicros < b.utcMicros : a.id < b.id;
}

// The patient's events and its server's own in [from, to), in time order.
std::vector<JournalEvent> eventsOf(JournalReader& reader, const JournalPatientKey& key, std::int64_t from,
                                   std::int64_t to)
{
    JournalEventFilter filter;
    filter.serverKey = key.serverKey;
    filter.patientId = key.patientId;
    filter.fromUtc = from;
    filter.toUtc = to;
    std::vector<JournalEvent> events = reader.events(filter);
    filter.patientId = std::string();
    for (JournalEvent& e : reader.events(filter))
        events.push_back(std::move(e));
    std::stable_sort(events.begin(), events.end(), earlier);
    return events;
}

std::optional<int> optionalInt(const QJsonValue& v)
{
    return v.isDouble() ? std::optional<int>(v.toInt()) : std::nullopt;
}

QString csvText(const QString& text)
{
    QString value = text;
    if (!value.isEmpty() && QStringLiteral("=+-@\t\r").contains(value.front()))
        value.prepend(QLatin1Char('\''));
    value.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + value + QLatin1Char('"');
}

QString csvNumber(std::optional<int> v)
{
    return v ? QString::number(*v) : QString();
}

}  // namespace

std::vector<TimelineMark> timelineMarks(const std::vector<JournalEvent>& events, std::int64_t spanEnd)
{
    using Kind = TimelineMark::Kind;
    std::vector<TimelineMark> marks;
    std::optional<TimelineMark> snooze;
    std::optional<TimelineMark> recording;
    // Open losses by what was lost: the server, or one of the patient's streams.
    std::map<std::string, std::int64_t> losses;
    auto closeSnooze = [&](std::int64_t at) {
        if (!snooze)
            return;
        snooze->toUtc = std::min(snooze->toUtc, at);
        marks.push_back(*snooze);
        snooze.reset();
    };
    for (const JournalEvent& e : events) {
        const std::int64_t t = e.utcMicros;
        const bool ofServer = e.key.patientId.empty();
        if (e.kind == ev::kAlarmRaised && !ofServer) {
            marks.push_back({Kind::alarm, t, t});
        } else if (e.kind == ev::kSnoozeStarted) {
            closeSnooze(t);
            const int minutes = e.fields.value(QStringLiteral("minutes")).toInt();
            const std::int64_t end = minutes > 0 ? t + std::int64_t(minutes) * kMinuteMicros : spanEnd;
            snooze = TimelineMark{Kind::snooze, t, end};
        } else if (e.kind == ev::kSnoozeEnded) {
            closeSnooze(t);
        } else if (e.kind == ev::kRecordingStarted) {
            if (!recording)
                recording = TimelineMark{Kind::recording, t, t};
        } else if (e.kind == ev::kRecordingStopped) {
            if (recording) {
                recording->toUtc = t;
                marks.push_back(*recording);
                recording.reset();
            }
        } else if (e.kind == ev::kStreamLost || e.kind == ev::kServerLost) {
            const std::string what =
                ofServer ? std::string() : e.fields.value(QStringLiteral("stream")).toString().toStdString();
            losses.try_emplace(what, t);
        } else if (e.kind == ev::kStreamRegained || e.kind == ev::kServerRegained) {
            const std::string what =
                ofServer ? std::string() : e.fields.value(QStringLiteral("stream")).toString().toStdString();
            if (auto it = losses.find(what); it != losses.end()) {
                marks.push_back({Kind::connectionLoss, it->second, t});
                losses.erase(it);
            }
        }
    }
    closeSnooze(spanEnd);
    if (recording) {
        recording->toUtc = std::max(recording->fromUtc, spanEnd);
        marks.push_back(*recording);
    }
    for (const auto& [what, from] : losses)
        marks.push_back({Kind::connectionLoss, from, std::max(from, spanEnd)});
    return marks;
}

ReviewOverview loadOverview(JournalReader& reader, const JournalPatientKey& key)
{
    ReviewOverview o;
    o.patient = reader.patient(key);
    if (!o.patient)
        return o;
    const std::int64_t from = o.patient->firstUtc;
    const std::int64_t to = o.patient->lastUtc + 1;
    o.events = eventsOf(reader, key, from, to);
    o.medians = reader.minuteMedians(key, from, to);
    o.marks = timelineMarks(o.events, o.patient->lastUtc);
    for (const JournalEvent& e : o.events)
        if (e.kind == ev::kAlarmRaised && !e.key.patientId.empty())
            o.alarms.push_back(e.utcMicros);
    return o;
}

ReviewMoment loadMoment(JournalReader& reader, const JournalPatientKey& key, MomentRequest request)
{
    ReviewMoment m;
    std::optional<std::int64_t> moment;
    switch (request.kind) {
        case MomentRequest::Kind::at:
            moment = request.utc;
            break;
        case MomentRequest::Kind::previousAlarm:
        case MomentRequest::Kind::nextAlarm: {
            const bool next = request.kind == MomentRequest::Kind::nextAlarm;
            const std::optional<JournalEvent> alarm =
                next ? reader.nextAlarm(key, request.utc) : reader.previousAlarm(key, request.utc);
            if (alarm)
                moment = alarm->utcMicros;
            break;
        }
        case MomentRequest::Kind::newest:
            if (const auto alarm = reader.previousAlarm(key, std::numeric_limits<std::int64_t>::max()))
                moment = alarm->utcMicros;
            else if (const auto patient = reader.patient(key))
                moment = std::max(patient->firstUtc, patient->lastUtc - (kEcgWindowMicros - kMomentLeadMicros));
            break;
    }
    if (!moment)
        return m;
    m.momentUtc = moment;
    m.window = readEcgWindow(reader, key, *moment - kMomentLeadMicros);
    m.events = eventsOf(reader, key, m.window.fromUtc, m.window.toUtc);
    const std::int64_t minute = *moment - ((*moment % kMinuteMicros) + kMinuteMicros) % kMinuteMicros;
    const std::vector<RateMedian> medians = reader.minuteMedians(key, minute, minute + kMinuteMicros);
    if (!medians.empty())
        m.minute = medians.front();
    return m;
}

std::vector<std::vector<int>> sheetRows(const JournalEcgWindow& window)
{
    std::vector<std::vector<int>> rows;
    if (window.sampleRate <= 0)
        return rows;
    const std::size_t perRow = std::size_t(window.sampleRate) * 10;
    for (const std::vector<int>& row : window.rows) {
        std::vector<int> shown;
        if (std::any_of(row.begin(), row.end(), [](int s) { return s != kEcgNoSample; })) {
            if (window.sampleRate == kSheetRate) {
                shown = row;
            } else {
                shown.resize(std::size_t(kSheetRate) * 10);
                for (std::size_t j = 0; j < shown.size(); ++j) {
                    const auto source = std::size_t(std::llround(double(j) * window.sampleRate / kSheetRate));
                    shown[j] = source < std::min(perRow, row.size()) ? row[source] : kEcgNoSample;
                }
            }
        }
        rows.push_back(std::move(shown));
    }
    return rows;
}

std::optional<AlarmType> alarmTypeFromJournal(const QString& name)
{
    for (AlarmType t :
         {AlarmType::hrLow, AlarmType::hrHigh, AlarmType::rrLow, AlarmType::rrHigh, AlarmType::ecgBatteryLow})
        if (name == QString::fromStdString(alarmTypeToJson(t)))
            return t;
    return std::nullopt;
}

std::vector<AlarmHistoryEntry> loadAlarmHistory(JournalReader& reader)
{
    JournalEventFilter filter;
    filter.kinds = {ev::kAlarmRaised};
    std::vector<JournalEvent> events = reader.events(filter);
    std::stable_sort(events.begin(), events.end(),
                     [](const JournalEvent& a, const JournalEvent& b) { return earlier(b, a); });
    std::map<JournalPatientKey, std::optional<JournalPatient>> patients;
    std::vector<AlarmHistoryEntry> entries;
    entries.reserve(events.size());
    for (const JournalEvent& e : events) {
        if (e.key.patientId.empty())
            continue;
        auto it = patients.find(e.key);
        if (it == patients.end())
            it = patients.emplace(e.key, reader.patientDetails(e.key)).first;
        AlarmHistoryEntry entry;
        entry.key = e.key;
        if (it->second) {
            entry.patientName = it->second->name;
            entry.species = it->second->species;
        }
        entry.utcMicros = e.utcMicros;
        entry.utcOffsetSeconds = e.utcOffsetSeconds;
        for (const QJsonValue& v : e.fields.value(QStringLiteral("types")).toArray()) {
            entry.typeNames.append(v.toString());
            if (const auto type = alarmTypeFromJournal(v.toString()))
                entry.types.push_back(*type);
        }
        entry.hr = optionalInt(e.fields.value(QStringLiteral("hr")));
        entry.rr = optionalInt(e.fields.value(QStringLiteral("rr")));
        const QJsonValue limits = e.fields.value(QStringLiteral("limits"));
        if (limits.isObject()) {
            const QJsonObject l = limits.toObject();
            entry.limits =
                AlarmSetting{l.value(QStringLiteral("onOff")).toBool(), l.value(QStringLiteral("hrLow")).toInt(),
                             l.value(QStringLiteral("hrHigh")).toInt(), l.value(QStringLiteral("rrLow")).toInt(),
                             l.value(QStringLiteral("rrHigh")).toInt()};
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

QByteArray alarmHistoryCsv(const std::vector<AlarmHistoryEntry>& entries)
{
    QString out = QStringLiteral(
        "time,server,patient_id,patient_name,species,alarm_types,hr,rr,alarms_on,hr_low,hr_high,rr_low,rr_high\r\n");
    for (const AlarmHistoryEntry& e : entries) {
        QStringList cells;
        cells << QString::fromStdString(journalTimeText(e.utcMicros, e.utcOffsetSeconds))
              << csvText(QString::fromStdString(e.key.serverKey)) << csvText(QString::fromStdString(e.key.patientId))
              << csvText(QString::fromStdString(e.patientName))
              << (e.species ? QString::fromStdString(speciesToJson(*e.species)) : QString())
              << csvText(e.typeNames.join(QLatin1Char(';'))) << csvNumber(e.hr) << csvNumber(e.rr);
        if (e.limits)
            cells << (e.limits->onOff ? QStringLiteral("true") : QStringLiteral("false"))
                  << QString::number(e.limits->hrLow) << QString::number(e.limits->hrHigh)
                  << QString::number(e.limits->rrLow) << QString::number(e.limits->rrHigh);
        else
            cells << QString() << QString() << QString() << QString() << QString();
        out += cells.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    return QByteArray("\xEF\xBB\xBF") + out.toUtf8();
}

}  // namespace pulsa
