#include "journal_events.h"

#include "core/jsonify.h"

#include <QJsonArray>

namespace pulsa::journal_events {

namespace {

QJsonArray typeNames(const std::vector<AlarmType>& types)
{
    QJsonArray names;
    for (AlarmType t : types)
        names.append(QString::fromStdString(alarmTypeToJson(t)));
    return names;
}

QJsonValue optionalNumber(std::optional<int> v)
{
    return v ? QJsonValue(*v) : QJsonValue();
}

QJsonObject limitsObject(const AlarmSetting& s)
{
    return {{QStringLiteral("onOff"), s.onOff},
            {QStringLiteral("hrLow"), s.hrLow},
            {QStringLiteral("hrHigh"), s.hrHigh},
            {QStringLiteral("rrLow"), s.rrLow},
            {QStringLiteral("rrHigh"), s.rrHigh}};
}

}  // namespace

QJsonObject alarmRaised(const std::vector<AlarmType>& types, std::optional<int> hr, std::optional<int> rr,
                        const AlarmSetting& limits)
{
    return {{QStringLiteral("types"), typeNames(types)},
            {QStringLiteral("hr"), optionalNumber(hr)},
            {QStringLiteral("rr"), optionalNumber(rr)},
            {QStringLiteral("limits"), limitsObject(limits)}};
}

QJsonObject alarmCleared(const std::vector<AlarmType>& types)
{
    return {{QStringLiteral("types"), typeNames(types)}};
}

QJsonObject snoozeStarted(int minutes)
{
    return {{QStringLiteral("minutes"), minutes}};
}

QJsonObject patientChanged(const Patient& patient)
{
    return {{QStringLiteral("name"), QString::fromStdString(patient.patientName)},
            {QStringLiteral("species"),
             patient.species ? QJsonValue(QString::fromStdString(speciesToJson(*patient.species))) : QJsonValue()},
            {QStringLiteral("limits"), limitsObject(patient.alarmSetting)}};
}

QJsonObject streamChanged(const std::string& stream, const std::string& reason)
{
    QJsonObject fields{{QStringLiteral("stream"), QString::fromStdString(stream)}};
    if (!reason.empty())
        fields.insert(QStringLiteral("reason"), QString::fromStdString(reason));
    return fields;
}

QJsonObject technicalCondition(const std::string& condition, const std::string& subject, bool active)
{
    return {{QStringLiteral("condition"), QString::fromStdString(condition)},
            {QStringLiteral("subject"), QString::fromStdString(subject)},
            {QStringLiteral("active"), active}};
}

bool breaksStream(const std::string& kind)
{
    return kind == kStreamLost || kind == kServerLost || kind == kStreamRegained || kind == kServerRegained ||
           kind == kPatientDischarged;
}

bool isConnectionLoss(const std::string& kind)
{
    return kind == kStreamLost || kind == kServerLost;
}

}  // namespace pulsa::journal_events
