#include "pulsa_client_bloc.h"

#include <QDebug>
#include <QString>

#include <algorithm>

namespace pulsa {

PulsaClientBlocBase::PulsaClientBlocBase()
    : m_keeper(std::make_unique<ServerKeeper>(m_connectionSettings,
                                              [this](const PulsaServiceInfo& info) { return reconnect(info); })),
      m_sortDebouncer(kSortDebounce, [this] { sortMonitorUnits(); })
{}

PulsaClientBlocBase::~PulsaClientBlocBase()
{
    // First, so no attempt starts while the rest goes.
    m_keeper.reset();
    m_sortDebouncer.cancel();
    m_patientEventSubscriptions.clear();
    m_statusSubscriptions.clear();
    // A pending connect or request may still hold a client; it must not go on running without us.
    for (const auto& [name, client] : m_clients)
        client->cancelAll();
    for (const auto& client : m_connecting)
        client->cancelAll();
    m_clients.clear();
    m_connecting.clear();
}

Future<std::shared_ptr<PulsaClient>> PulsaClientBlocBase::onPulsaServerFound(PulsaServiceInfo serviceInfo)
{
    const std::string key = serviceInfo.key();
    auto connecting = connectServer(std::move(serviceInfo), std::nullopt).boundTo(m_lifetime);
    auto outcome = co_await connecting;
    if (outcome.failure)
        qDebug().noquote() << QString::fromStdString(key + ": " + outcome.failure->toString());
    co_return outcome.client;
}

Future<PulsaClientBlocBase::ConnectOutcome> PulsaClientBlocBase::connectServer(PulsaServiceInfo serviceInfo,
                                                                               std::optional<Millis> limit)
{
    const std::string key = serviceInfo.key();
    auto client = std::make_shared<PulsaClient>(serviceInfo, m_connectionSettings);
    m_connecting.push_back(client);
    std::optional<Error> failure;
    // Set once the server has sent its list: the connect has as good as succeeded.
    auto listed = std::make_shared<bool>(false);
    // Ends the attempt when the server has not sent its list in time; goes with this frame.
    Timer limitTimer;
    bool timedOut = false;
    if (limit) {
        limitTimer.start(*limit, [&timedOut, listed, weak = std::weak_ptr<PulsaClient>(client)] {
            auto c = weak.lock();
            if (!c || *listed)
                return;
            timedOut = true;
            c->cancelAll();
        });
    }
    try {
        // The client may outlive the registry inside a pending request; it then opens no ECG samples.
        AllowConnectEcg allow = [this, owner = LifetimeToken(m_lifetime)](const ClientMonitorUnit& unit) {
            return owner.isAlive() && allowConnectEcg(unit);
        };
        // Until the server has sent its list, a working client of the same key keeps monitoring:
        // a server that does not answer (a mistyped or dead address) replaces nothing.
        // (Held weakly: the client's own connect holds this callback.)
        auto adopt = [this, listed, weak = std::weak_ptr<PulsaClient>(client)] {
            *listed = true;
            if (auto c = weak.lock())
                adoptClient(c);
        };
        auto connected = client->startConnect(std::move(allow), std::move(adopt)).boundTo(m_lifetime);
        co_await connected;
        limitTimer.cancel();
        std::erase(m_connecting, client);
        const auto clientUnits = client->monitorUnits();
        for (const auto& unit : monitorUnits()) {
            if (unit->serverName() != key || !unit->patient())
                continue;
            if (std::find(clientUnits.begin(), clientUnits.end(), unit) == clientUnits.end())
                onPatientDischarged(key, *unit->patient());
        }
        addMonitorUnits(clientUnits);
        co_return ConnectOutcome{client, std::nullopt};
    } catch (const PulsaException& e) {
        failure = e.error();
    } catch (const std::exception& e) {
        failure = Error::other(e.what());
    }
    limitTimer.cancel();
    if (timedOut) {
        const auto ms = limit->count();
        failure = Error::grpc(
            static_cast<int>(grpc::StatusCode::DEADLINE_EXCEEDED),
            "no answer within " + (ms % 1000 ? std::to_string(ms) + " ms" : std::to_string(ms / 1000) + " s"));
    }
    std::erase(m_connecting, client);
    // Replaced after its list by another connection of the same server (the registry's own
    // reconnect and a user's connect met): the server is connected, through that one.
    if (*listed && !timedOut) {
        if (auto it = m_clients.find(key); it != m_clients.end() && it->second != client && !it->second->isShutDown()) {
            client->cancelAll();
            co_return ConnectOutcome{it->second, std::nullopt};
        }
    }
    forgetClient(client);
    if (m_clients.count(key)) {
        // Another client of this server carries on: the failed one goes without reporting a status
        // on units that client still feeds.
        client->cancelAll();
    } else {
        auto shutDown = client->disconnect(false).boundTo(m_lifetime);
        co_await shutDown;
    }
    if (failure->kind == Error::Kind::Grpc)
        refreshClient();
    co_return ConnectOutcome{nullptr, failure};
}

Future<void> PulsaClientBlocBase::reconnect(PulsaServiceInfo serviceInfo)
{
    auto connecting =
        connectServer(std::move(serviceInfo), m_connectionSettings.connectAttemptLimit).boundTo(m_lifetime);
    auto outcome = co_await connecting;
    if (outcome.failure)
        throw PulsaException(*outcome.failure);
}

void PulsaClientBlocBase::setConnectionSettings(ConnectionSettings settings)
{
    m_connectionSettings = std::move(settings);
    m_keeper->setSettings(m_connectionSettings);
}

void PulsaClientBlocBase::rememberServer(const PulsaServiceInfo& serviceInfo)
{
    auto it = m_clients.find(serviceInfo.key());
    const bool connected = it != m_clients.end() && !it->second->isShutDown() &&
                           it->second->connectStatusStream().value() == ConnectStatus::connected;
    m_keeper->keep(serviceInfo, connected);
}

Future<std::shared_ptr<PulsaClient>> PulsaClientBlocBase::connectAndRemember(PulsaServiceInfo serviceInfo)
{
    auto connecting = onPulsaServerFound(serviceInfo).boundTo(m_lifetime);
    auto client = co_await connecting;
    // A server forgotten while its connect was under way stays forgotten.
    if (client && !client->isShutDown() && m_keeper->keep(serviceInfo, true))
        rememberedServersChanged();
    co_return client;
}

void PulsaClientBlocBase::forgetServer(const std::string& key)
{
    const bool remembered = m_keeper->forget(key);
    for (const auto& client : std::vector(m_connecting))
        if (client->serverKey() == key)
            client->cancelAll();
    if (auto it = m_clients.find(key); it != m_clients.end()) {
        auto client = it->second;
        forgetClient(client);
        client->disconnect(true);
    }
    const auto gone = unitsOf(key);
    for (const auto& unit : gone) {
        unit->dispose();
        std::erase(m_monitorUnits, unit);
    }
    if (!gone.empty()) {
        if (m_monitorUnits.empty())
            sortMonitorUnits();
        else
            requestSortMonitorUnits();
    }
    if (remembered)
        rememberedServersChanged();
}

PulsaClientBlocBase::MonitorUnitList PulsaClientBlocBase::unitsOf(const std::string& serverKey) const
{
    MonitorUnitList units;
    for (const auto& unit : m_monitorUnits)
        if (unit->serverName() == serverKey)
            units.push_back(unit);
    return units;
}

void PulsaClientBlocBase::adoptClient(const std::shared_ptr<PulsaClient>& client)
{
    const std::string& key = client->serverKey();
    if (auto it = m_clients.find(key); it != m_clients.end() && it->second != client) {
        auto previous = it->second;
        forgetClient(previous);
        // Done before it returns: the old client's units are let go before the new one feeds them.
        previous->disconnect(true);
    }
    m_clients[key] = client;
    m_patientEventSubscriptions[client.get()] =
        client->patientEventStream().listen([this, key](const PatientEvent& event) { onPatientEvent(key, event); });
    m_statusSubscriptions[client.get()] = client->connectStatusStream().listen([this, key](ConnectStatus status) {
        if (status == ConnectStatus::connected)
            m_keeper->serverConnected(key);
        else if (status == ConnectStatus::notFound)
            m_keeper->serverLost(key, "the server was lost");
    });
    m_clientsChangedStream.add(key);
    m_adoptedClientStream.add(client);
}

void PulsaClientBlocBase::forgetClient(const std::shared_ptr<PulsaClient>& client)
{
    if (auto it = m_clients.find(client->serverKey()); it != m_clients.end() && it->second == client) {
        m_clients.erase(it);
        m_clientsChangedStream.add(client->serverKey());
    }
    m_patientEventSubscriptions.erase(client.get());
    m_statusSubscriptions.erase(client.get());
}

void PulsaClientBlocBase::requestSortMonitorUnits()
{
    m_sortDebouncer.request();
}

void PulsaClientBlocBase::sortMonitorUnits()
{
    auto sorted = m_monitorUnits;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return compareMonitorUnit(*a, *b) < 0; });
    m_monitorUnitsStream.add(std::move(sorted));
}

int PulsaClientBlocBase::compareMonitorUnit(const MonitorUnit& a, const MonitorUnit& b)
{
    if (int d = static_cast<int>(b.problems().size()) - static_cast<int>(a.problems().size()))
        return d;
    if (int d = static_cast<int>(b.alarmLogs().size()) - static_cast<int>(a.alarmLogs().size()))
        return d;
    return (a.isNotConnected() ? 1 : 0) - (b.isNotConnected() ? 1 : 0);
}

void PulsaClientBlocBase::addMonitorUnits(const MonitorUnitList& units)
{
    for (const auto& unit : units)
        if (!contains(*unit))
            m_monitorUnits.push_back(unit);
    if (m_monitorUnits.empty())
        sortMonitorUnits();
    else
        requestSortMonitorUnits();
}

void PulsaClientBlocBase::onPatientEvent(const std::string& serverKey, const PatientEvent& event)
{
    switch (event.eventType) {
        case PatientEventType::admit:
            onPatientAdmitted(serverKey, event.patient);
            break;
        case PatientEventType::discharge:
            onPatientDischarged(serverKey, event.patient);
            break;
        case PatientEventType::udpate:
            onPatientUpdated(serverKey, event.patient);
            break;
    }
}

void PulsaClientBlocBase::onPatientAdmitted(const std::string& serverKey, const Patient& patient)
{
    auto unit = ClientMonitorUnit::from(serverKey, patient);
    if (!contains(*unit))
        m_monitorUnits.push_back(unit);
    requestSortMonitorUnits();
}

void PulsaClientBlocBase::onPatientDischarged(const std::string& serverKey, const Patient& patient)
{
    auto unit = ClientMonitorUnit::from(serverKey, patient);
    unit->dispose();
    std::erase(m_monitorUnits, unit);
    requestSortMonitorUnits();
}

void PulsaClientBlocBase::onPatientUpdated(const std::string& serverKey, const Patient& patient)
{
    const PatientKey key{serverKey, patient.patientId};
    auto it =
        std::find_if(m_monitorUnits.begin(), m_monitorUnits.end(), [&](const auto& u) { return u->key() == key; });
    std::shared_ptr<ClientMonitorUnit> unit;
    if (it == m_monitorUnits.end()) {
        unit = ClientMonitorUnit::from(serverKey, patient);
        m_monitorUnits.push_back(unit);
        requestSortMonitorUnits();
    } else {
        unit = *it;
    }
    unit->setPatient(patient);
}

Future<void> PulsaClientBlocBase::refreshClient()
{
    m_refreshStream.add(true);
    auto refreshed = refreshMethod().boundTo(m_lifetime);
    co_await refreshed;
    m_refreshStream.add(false);
}

std::shared_ptr<PulsaClient> PulsaClientBlocBase::clientOf(const ClientMonitorUnit& unit) const
{
    auto it = m_clients.find(unit.serverName());
    return it == m_clients.end() ? nullptr : it->second;
}

bool PulsaClientBlocBase::contains(const ClientMonitorUnit& unit) const
{
    return std::any_of(m_monitorUnits.begin(), m_monitorUnits.end(), [&](const auto& u) { return u.get() == &unit; });
}

namespace {

Error noClientError(const ClientMonitorUnit& unit)
{
    return Error::notFound("no server connection for patient " + unit.key().toString());
}

Error noUnitError(const PatientKey& patient)
{
    return Error::notFound("no monitor unit for patient " + patient.toString());
}

}  // namespace

Future<std::vector<EcgRecord>> PulsaClientBlocBase::getEcgRecords(std::shared_ptr<ClientMonitorUnit> unit)
{
    if (!unit)
        throw PulsaException(Error::notFound("no monitor unit"));
    auto client = clientOf(*unit);
    if (!client)
        throw PulsaException(noClientError(*unit));
    auto listing = client->getEcgRecords(unit->patientId());
    auto records = co_await listing;
    for (auto& record : records) {
        record.patientId = unit->patientId();
        record.patient = unit->patient();
    }
    co_return records;
}

Future<std::vector<EcgSample>> PulsaClientBlocBase::readEcgRecord(const ClientMonitorUnit& unit, int key)
{
    auto client = clientOf(unit);
    if (!client)
        return makeFailedFuture<std::vector<EcgSample>>(noClientError(unit));
    return client->readEcgRecord(unit.patientId(), key);
}

Future<bool> PulsaClientBlocBase::startEcgRecording(const ClientMonitorUnit& unit)
{
    auto client = clientOf(unit);
    if (!client)
        return makeFailedFuture<bool>(noClientError(unit));
    return client->startEcgRecording(unit.patientId());
}

Future<bool> PulsaClientBlocBase::stopEcgRecording(const ClientMonitorUnit& unit)
{
    auto client = clientOf(unit);
    if (!client)
        return makeFailedFuture<bool>(noClientError(unit));
    return client->stopEcgRecording(unit.patientId());
}

Future<std::vector<VitalSigns>> PulsaClientBlocBase::getVitalSignsListOrderByDesc(const ClientMonitorUnit& unit)
{
    auto client = clientOf(unit);
    if (!client)
        return makeReadyFuture(std::vector<VitalSigns>());
    return client->getVitalSignsListOrderByDesc(unit.patientId());
}

Future<std::vector<EcgRecord>> PulsaClientBlocBase::findByPatientIdOrderByKeyDesc(const PatientKey& patient)
{
    auto unit = ClientMonitorUnit::fromPatientId(patient);
    if (!unit)
        return makeFailedFuture<std::vector<EcgRecord>>(noUnitError(patient));
    return getEcgRecords(std::move(unit));
}

Future<std::vector<EcgSample>> PulsaClientBlocBase::findEcgSamplesByEcgRecordKey(const PatientKey& patient, int key)
{
    auto unit = ClientMonitorUnit::fromPatientId(patient);
    if (!unit)
        return makeFailedFuture<std::vector<EcgSample>>(noUnitError(patient));
    return readEcgRecord(*unit, key);
}

Future<void> PulsaClientBlocBase::removeEcgRecord(const EcgRecord&)
{
    return makeFailedFuture<void>(Error::notImplemented("removing an ECG recording is not supported"));
}

bool ConfiguablePulsaClientBloc::allowConnectEcg(const ClientMonitorUnit&)
{
    return true;
}

Future<void> ConfiguablePulsaClientBloc::refreshMethod()
{
    return makeReadyFuture();
}

}  // namespace pulsa
