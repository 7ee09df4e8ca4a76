#include "pulsa_client.h"

#include "conversion.h"

#include <QDebug>
#include <QString>

#include <algorithm>

namespace pulsa {

PulsaClient::PulsaClient(PulsaServiceInfo serviceInfo, ConnectionSettings settings)
    : m_serviceInfo(std::move(serviceInfo)), m_serverKey(m_serviceInfo.key()), m_settings(std::move(settings)),
      m_channel(std::make_shared<PulsaChannel>(m_serviceInfo.host, m_serviceInfo.port, m_settings)),
      m_patientEventBackoff(m_settings),
      m_liveness(
          m_settings, [channel = m_channel.get()] { return channel->arrivals(); }, [this] { return probeServer(); },
          [this] {
              qDebug().noquote() << QString::fromStdString(m_serviceInfo.name + " does not answer");
              disconnect(false);
          })
{}

PulsaClient::~PulsaClient()
{
    cancelAll();
}

void PulsaClient::cancelAll()
{
    m_isDisconnected = true;
    m_liveness.stop();
    m_patientEventReopen.cancel();
    m_patientEventSubscription.cancel();
    m_connectors.clear();
    m_monitorUnits.clear();
    m_channel->cancelAll();
}

Future<void> PulsaClient::startConnect(AllowConnectEcg allowConnectEcg, std::function<void()> onListed)
{
    m_isDisconnected = false;
    if (m_connectCompleter) {
        auto previous = m_connectCompleter->future().boundTo(m_lifetime);
        co_await previous;
    }
    if (m_isDisconnected)
        co_return;
    m_connectCompleter = Completer();
    connectPatientEvent(allowConnectEcg);
    // The event stream must reach the server before the patient list is asked for, so that no
    // admission falls between the two. Calls made while the channel connects wait in a queue and
    // may leave in any order, so the list waits until the event stream has the connection.
    auto connection = m_channel->whenConnected().boundTo(m_lifetime);
    co_await connection;
    // A failure here fails the connect; the completer then never completes, as the client is not
    // started again.
    auto listing = getPatients().boundTo(m_lifetime);
    const auto patients = co_await listing;
    if (onListed)
        onListed();
    for (const auto& patient : patients)
        connectMonitorUnit(ClientMonitorUnit::from(m_serverKey, patient), allowConnectEcg);
    if (!m_connectStatusStream.isClosed())
        m_connectStatusStream.add(ConnectStatus::connected);
    if (!m_channel->isTerminated())
        m_liveness.start();
    m_connectCompleter->resolve();
    qDebug().noquote() << QString::fromStdString(m_serviceInfo.name + " connect completed");
}

Future<std::vector<Patient>> PulsaClient::getPatients()
{
    // A list longer than the limit fails and its call is cancelled as soon as it passes the limit:
    // a broken or hostile server must not grow the station without bound.
    auto count = std::make_shared<std::size_t>(0);
    const std::size_t limit = m_settings.maxPatients;
    std::function<Patient(const pulsagrpc::Patient&)> convert = [count, limit](const pulsagrpc::Patient& message) {
        if (++*count > limit)
            throw PulsaException(Error::other("the server lists more than " + std::to_string(limit) + " patients"));
        return patientFromGprc(message);
    };
    return m_channel->readAll<Patient>(&PulsaChannel::AsyncStub::GetPatients, pulsagrpc::GetPatientsRequest(),
                                       std::move(convert));
}

void PulsaClient::connectPatientEvent(AllowConnectEcg allowConnectEcg)
{
    m_patientEventReopen.cancel();
    m_patientEventSubscription.cancel();
    StreamHandlers<pulsagrpc::PatientEvent> handlers;
    // The handlers run only while this client holds the call's subscription, so `this` is alive.
    handlers.onMessage = [this, allowConnectEcg](pulsagrpc::PatientEvent& message) {
        m_patientEventBackoff.reset();
        onPatientEventMessage(message, allowConnectEcg);
    };
    handlers.onDone = [this, allowConnectEcg](const grpc::Status& status) {
        onPatientEventDone(status, allowConnectEcg);
    };
    m_patientEventSubscription =
        callSubscription(m_channel->openStream(&PulsaChannel::AsyncStub::GetPatientEventStream,
                                               pulsagrpc::GetPatientEventStreamRequest(), std::move(handlers)));
}

void PulsaClient::onPatientEventMessage(const pulsagrpc::PatientEvent& message, const AllowConnectEcg& allowConnectEcg)
{
    PatientEvent event;
    try {
        event = patientEventFromGrpc(message);
    } catch (const PulsaException& e) {
        qDebug().noquote() << QString::fromStdString("patient event dropped: " + std::string(e.what()));
        return;
    }
    const bool admits = event.eventType == PatientEventType::admit || event.eventType == PatientEventType::udpate;
    if (admits && !feeds(event.patient.patientId) && m_monitorUnits.size() >= m_settings.maxPatients) {
        qWarning().noquote() << QString::fromStdString("admission of " + event.patient.patientId +
                                                       " ignored: " + m_serviceInfo.name + " already has " +
                                                       std::to_string(m_settings.maxPatients) + " patients");
        return;
    }
    auto unit = ClientMonitorUnit::from(m_serverKey, event.patient);
    switch (event.eventType) {
        case PatientEventType::admit:
            connectMonitorUnit(unit, allowConnectEcg);
            break;
        case PatientEventType::discharge:
            disconnectMonitorUnit(unit);
            break;
        case PatientEventType::udpate:
            if (!feeds(event.patient.patientId))
                connectMonitorUnit(unit, allowConnectEcg);
            break;
    }
    m_patientEventStream.add(event);
}

void PulsaClient::onPatientEventDone(const grpc::Status& status, const AllowConnectEcg& allowConnectEcg)
{
    if (status.ok())
        return;  // the server ended the stream: it is not reopened
    const auto code = status.error_code();
    if (code == grpc::StatusCode::UNAVAILABLE || code == grpc::StatusCode::UNKNOWN) {
        disconnect(false);
        return;
    }
    if (m_isDisconnected)
        return;
    const Micros delay = m_patientEventBackoff.nextDelay();
    if (delay.count() == 0)
        connectPatientEvent(allowConnectEcg);
    else
        m_patientEventReopen.start(delay, [this, allowConnectEcg] { connectPatientEvent(allowConnectEcg); });
}

void PulsaClient::connectMonitorUnit(const std::shared_ptr<ClientMonitorUnit>& unit,
                                     const AllowConnectEcg& allowConnectEcg)
{
    if (unit->serverName() != m_serverKey) {
        qWarning().noquote() << QString::fromStdString("unit of " + unit->key().toString() + " not fed by " +
                                                       m_serverKey);
        return;
    }
    if (std::find(m_monitorUnits.begin(), m_monitorUnits.end(), unit) == m_monitorUnits.end())
        m_monitorUnits.push_back(unit);
    auto* connector = connectorOf(*unit);
    if (!connector) {
        m_connectors.push_back(std::make_unique<MonitorUnitConnector>(unit, m_channel, m_settings));
        connector = m_connectors.back().get();
    }
    connector->connectEcgParameter();
    connector->connectEcgRecordingState();
    if (allowConnectEcg && allowConnectEcg(*unit))
        connector->connectEcgSample();
    unit->onEcgConnectStatusChanged(ConnectStatus::connected);
}

void PulsaClient::disconnectMonitorUnit(const std::shared_ptr<ClientMonitorUnit>& unit)
{
    auto it = std::find_if(m_connectors.begin(), m_connectors.end(), [&](const auto& c) { return c->unit() == unit; });
    if (it != m_connectors.end()) {
        (*it)->disconnect(false);
        m_connectors.erase(it);
    }
    std::erase(m_monitorUnits, unit);
}

Future<void> PulsaClient::disconnect(bool byUser)
{
    qDebug().noquote() << QString::fromStdString("disconnect " + m_serviceInfo.name);
    m_isDisconnected = true;
    m_liveness.stop();
    m_patientEventReopen.cancel();
    if (!m_connectStatusStream.isClosed())
        m_connectStatusStream.add(byUser ? ConnectStatus::disconnected : ConnectStatus::notFound);
    m_patientEventSubscription.cancel();
    for (const auto& connector : m_connectors)
        connector->disconnect(byUser);
    m_monitorUnits.clear();
    m_patientEventStream.close();
    m_connectStatusStream.close();
    m_channel->terminate();
    return makeReadyFuture();
}

Future<std::vector<EcgRecord>> PulsaClient::getEcgRecords(const std::string& patientId)
{
    if (m_isDisconnected)
        return makeReadyFuture(std::vector<EcgRecord>());
    pulsagrpc::ByPatientIdRequest request;
    request.set_patientid(patientId);
    return m_channel->readAll<EcgRecord>(&PulsaChannel::AsyncStub::GetEcgRecordList, std::move(request),
                                         std::function<EcgRecord(const pulsagrpc::EcgRecord&)>(ecgRecordFromGrpc));
}

Future<std::vector<EcgSample>> PulsaClient::readEcgRecord(const std::optional<std::string>& patientId, int ecgRecordKey)
{
    if (m_isDisconnected)
        return makeReadyFuture(std::vector<EcgSample>());
    pulsagrpc::GetEcgRecordSampleRequest request;
    if (patientId)
        request.set_patientid(*patientId);
    request.set_ecgrecordkey(ecgRecordKey);
    return m_channel->readAll<EcgSample>(
        &PulsaChannel::AsyncStub::GetEcgRecordSampleList, std::move(request),
        std::function<EcgSample(const pulsagrpc::EcgRecordSample&)>(ecgRecordSampleFromGrpc));
}

Future<std::vector<VitalSigns>> PulsaClient::getVitalSignsListOrderByDesc(const std::string& patientId)
{
    if (m_isDisconnected)
        return makeReadyFuture(std::vector<VitalSigns>());
    pulsagrpc::GetVitalSignsListRequest request;
    request.set_patientid(patientId);
    return m_channel->readAll<VitalSigns>(&PulsaChannel::AsyncStub::GetVitalSignsList, std::move(request),
                                          std::function<VitalSigns(const pulsagrpc::VitalSigns&)>(vitalSignsFromGrpc));
}

namespace {

Future<bool> recordingStateOf(Future<pulsagrpc::EcgRecordingState> call)
{
    const auto state = co_await call;
    co_return state.isrecording();
}

}  // namespace

Future<bool> PulsaClient::startEcgRecording(const std::string& patientId)
{
    pulsagrpc::ByPatientIdRequest request;
    request.set_patientid(patientId);
    return recordingStateOf(m_channel->unary<pulsagrpc::ByPatientIdRequest, pulsagrpc::EcgRecordingState>(
        &PulsaChannel::AsyncStub::StartEcgRecording, std::move(request)));
}

Future<bool> PulsaClient::stopEcgRecording(const std::string& patientId)
{
    pulsagrpc::ByPatientIdRequest request;
    request.set_patientid(patientId);
    return recordingStateOf(m_channel->unary<pulsagrpc::ByPatientIdRequest, pulsagrpc::EcgRecordingState>(
        &PulsaChannel::AsyncStub::StopEcgRecording, std::move(request)));
}

Subscription PulsaClient::probeServer()
{
    auto call = std::make_shared<std::weak_ptr<CallBridge>>();
    StreamHandlers<pulsagrpc::Patient> handlers;
    // The first patient is answer enough; a server with thousands is not read whole.
    handlers.onMessage = [call](pulsagrpc::Patient&) {
        if (auto bridge = call->lock())
            bridge->detachAndCancel();
    };
    auto bridge = m_channel->openStream(&PulsaChannel::AsyncStub::GetPatients, pulsagrpc::GetPatientsRequest(),
                                        std::move(handlers));
    *call = bridge;
    return callSubscription(std::move(bridge));
}

bool PulsaClient::feeds(const std::string& patientId) const
{
    return std::any_of(m_monitorUnits.begin(), m_monitorUnits.end(),
                       [&](const auto& u) { return u->patientId() == patientId; });
}

MonitorUnitConnector* PulsaClient::connectorOf(const ClientMonitorUnit& unit) const
{
    for (const auto& c : m_connectors)
        if (c->unit().get() == &unit)
            return c.get();
    return nullptr;
}

}  // namespace pulsa
