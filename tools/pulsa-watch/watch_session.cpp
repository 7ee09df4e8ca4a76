#include "watch_session.h"

#include "core/jsonify.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace pulsa::watch {

std::string connectStatusName(ConnectStatus status)
{
    switch (status) {
        case ConnectStatus::ready:
            return "ready";
        case ConnectStatus::connected:
            return "connected";
        case ConnectStatus::disconnected:
            return "disconnected";
        case ConnectStatus::error:
            return "error";
        case ConnectStatus::notFound:
            return "notFound";
    }
    return "unknown";
}

std::string alarmTypeName(AlarmType type)
{
    switch (type) {
        case AlarmType::hrLow:
            return "hrLow";
        case AlarmType::hrHigh:
            return "hrHigh";
        case AlarmType::rrLow:
            return "rrLow";
        case AlarmType::rrHigh:
            return "rrHigh";
        case AlarmType::ecgBatteryLow:
            return "ecgBatteryLow";
    }
    return "unknown";
}

namespace {

JsonValue nameOf(const ClientMonitorUnit& unit)
{
    return unit.patient() ? JsonValue(unit.patient()->patientName) : JsonValue();
}

}  // namespace

WatchSession::WatchSession(LineWriter writeLine)
    : m_conditionFeed(*this, m_conditions), m_watcher(*this, std::move(writeLine), &m_conditions)
{
    EventBus::instance().addListener(this);
}

WatchSession::~WatchSession()
{
    EventBus::instance().removeListener(this);
}

void WatchSession::onAlarmEvent()
{
    requestSortMonitorUnits();
}

UnitWatcher::UnitWatcher(PulsaClientBlocBase& registry, LineWriter writeLine, TechnicalConditions* conditions)
    : m_registry(registry), m_writeLine(std::move(writeLine))
{
    m_unitsSubscription =
        m_registry.monitorUnitsStream().listen([this](const MonitorUnitList& units) { onUnitsPublished(units); });
    EventBus::instance().addListener(this);
    if (conditions) {
        for (const auto& condition : conditions->active())
            writeTechnical("active", condition);
        m_technicalSubscription = conditions->changeStream().listen([this](const TechnicalConditionChange& change) {
            writeTechnical(technicalChangeName(change.what), change.condition);
        });
    }
}

UnitWatcher::~UnitWatcher()
{
    EventBus::instance().removeListener(this);
}

Future<int> UnitWatcher::connectAll(std::vector<ServerAddress> servers)
{
    int connected = 0;
    for (const auto& server : servers) {
        const std::string key = formatServerAddress(server);
        PulsaServiceInfo info{key, server.host, server.port};
        auto found = m_registry.onPulsaServerFound(std::move(info)).boundTo(m_lifetime);
        auto client = co_await found;
        write(JsonValue::object({{"event", "connect"},
                                 {"server", key},
                                 {"address", PulsaChannel::target(server.host, server.port)},
                                 {"ok", client != nullptr}}));
        if (!client)
            continue;
        ++connected;
        ++m_connected;
        // {"event":"server",…} whenever the server's status changes: "connected" now, "notFound"
        // when it is lost.
        m_serverSubscriptions[key] = client->connectStatusStream().listen(
            [this, key, last = std::optional<ConnectStatus>()](ConnectStatus status) mutable {
                if (last == status)
                    return;
                last = status;
                write(JsonValue::object({{"event", "server"}, {"server", key}, {"status", connectStatusName(status)}}));
            });
        for (const auto& unit : client->monitorUnits())
            watch(unit);
    }
    co_return connected;
}

void UnitWatcher::onAlarmEvent()
{
    scanAlarms();
}

void UnitWatcher::onUnitsPublished(const MonitorUnitList& units)
{
    auto list = JsonValue::array();
    for (const auto& unit : units) {
        watch(unit);
        auto problems = JsonValue::array();
        for (auto type : unit->problems())
            problems.push(alarmTypeName(type));
        const auto status = unit->ecgConnectStatus();
        list.push(JsonValue::object({
            {"patientId", unit->patientId()},
            {"patientName", nameOf(*unit)},
            {"server", unit->serverName()},
            {"status", status ? JsonValue(connectStatusName(*status)) : JsonValue()},
            {"hr", unit->hr()},
            {"rr", unit->rr()},
            {"problems", problems},
            {"alarms", unit->alarmLogs().size()},
            {"snoozed", unit->isOnSnooze()},
        }));
    }
    write(JsonValue::object({{"event", "units"}, {"units", list}}));
}

void UnitWatcher::watch(const std::shared_ptr<ClientMonitorUnit>& unit)
{
    auto it = m_watched.find(unit.get());
    if (it != m_watched.end() && !it->second.unit.expired())
        return;
    Watched& w = m_watched[unit.get()];
    w = Watched{};
    w.unit = unit;
    w.alarmCount = unit->alarmLogs().size();
    const ClientMonitorUnit* key = unit.get();
    w.statusSubscription = unit->ecgConnectStatusStream().listen([this, key](ConnectStatus status) {
        auto found = m_watched.find(key);
        if (found == m_watched.end())
            return;
        auto u = found->second.unit.lock();
        if (!u || found->second.lastStatus == status)
            return;
        found->second.lastStatus = status;
        write(JsonValue::object({{"event", "status"},
                                 {"patientId", u->patientId()},
                                 {"patientName", nameOf(*u)},
                                 {"server", u->serverName()},
                                 {"status", connectStatusName(status)}}));
    });
    // A condition that clears by itself (the rates back in their limits) raises no alarm event, so
    // the problems are followed on the unit itself; the replayed current set prints nothing.
    w.lastProblems = unit->problems();
    w.problemsSubscription = unit->problemsStream().listen([this, key](const ProblemSet& problems) {
        auto found = m_watched.find(key);
        if (found == m_watched.end())
            return;
        auto u = found->second.unit.lock();
        if (!u || found->second.lastProblems == problems)
            return;
        found->second.lastProblems = problems;
        writeProblems(*u);
    });
}

void UnitWatcher::writeProblems(const ClientMonitorUnit& unit)
{
    QJsonArray problems;
    for (auto type : unit.problems())
        problems.append(QString::fromStdString(alarmTypeName(type)));
    const QJsonObject line{{"event", "problems"},
                           {"patientId", QString::fromStdString(unit.patientId())},
                           {"server", QString::fromStdString(unit.serverName())},
                           {"problems", problems}};
    m_writeLine(QJsonDocument(line).toJson(QJsonDocument::Compact).toStdString());
}

void UnitWatcher::writeTechnical(const char* change, const TechnicalCondition& condition)
{
    auto line = JsonValue::object({{"event", "technical"},
                                   {"kind", technicalKindName(condition.kind)},
                                   {"active", condition.isActive()},
                                   {"acknowledged", condition.acknowledged},
                                   {"change", change},
                                   {"subject", condition.subject.scopeName()}});
    if (!condition.subject.isStation())
        line.set("server", condition.subject.serverKey);
    if (condition.subject.isPatient()) {
        line.set("patientId", condition.subject.patientId);
        line.set("patientName", condition.subject.patientName);
    }
    if (condition.kind == TechnicalKind::serverLost)
        line.set("patients", condition.patientCount);
    line.set("detail", condition.detail);
    line.set("start", dateTimeToJson(condition.start));
    if (condition.end)
        line.set("end", dateTimeToJson(*condition.end));
    write(line);
}

void UnitWatcher::scanAlarms()
{
    for (const auto& [id, unit] : ClientMonitorUnit::cache())
        if (!m_watched.count(unit.get()))
            watch(unit);
    for (auto it = m_watched.begin(); it != m_watched.end();) {
        auto unit = it->second.unit.lock();
        // A unit that has left the cache is being disposed: its log is kept, not cleared by anyone.
        if (!unit || unit->isDisposed() || ClientMonitorUnit::fromPatientId(unit->key()) != unit) {
            it = m_watched.erase(it);
            continue;
        }
        const auto& logs = unit->alarmLogs();
        auto& known = it->second.alarmCount;
        if (logs.size() < known) {
            write(JsonValue::object({{"event", "clear"},
                                     {"patientId", unit->patientId()},
                                     {"patientName", nameOf(*unit)},
                                     {"server", unit->serverName()}}));
            known = 0;
        }
        for (std::size_t i = known; i < logs.size(); ++i)
            write(JsonValue::object({{"event", "alarm"},
                                     {"patientId", unit->patientId()},
                                     {"patientName", nameOf(*unit)},
                                     {"server", unit->serverName()},
                                     {"alarmType", alarmTypeName(logs[i].alarmType)},
                                     {"dateTime", dateTimeToJson(logs[i].dateTime)}}));
        known = logs.size();
        ++it;
    }
}

void UnitWatcher::write(const JsonValue& value)
{
    m_writeLine(value.dump());
}

}  // namespace pulsa::watch
