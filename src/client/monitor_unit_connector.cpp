#include "monitor_unit_connector.h"

#include "conversion.h"

#include <QDebug>
#include <QString>

namespace pulsa {

MonitorUnitConnector::MonitorUnitConnector(std::shared_ptr<ClientMonitorUnit> unit,
                                           std::shared_ptr<PulsaChannel> channel, const ConnectionSettings& settings)
    : m_unit(std::move(unit)), m_channel(std::move(channel)), m_parameterReopening(settings),
      m_sampleReopening(settings), m_recordingStateReopening(settings)
{}

MonitorUnitConnector::~MonitorUnitConnector() = default;

Future<void> MonitorUnitConnector::connectEcgParameter()
{
    if (m_parameterCompleter) {
        auto previous = m_parameterCompleter->future().boundTo(m_lifetime);
        co_await previous;
    }
    m_parameterCompleter = Completer();
    m_parameterReopening.timer.cancel();
    // The new call starts before the old one is cancelled, so the unit is never without a stream.
    auto call = openParameterCall();
    m_parameterSubscription = callSubscription(std::move(call));
    m_unit->onEcgConnectStatusChanged(ConnectStatus::connected);
    m_parameterCompleter->resolve();
}

Future<void> MonitorUnitConnector::connectEcgSample()
{
    if (m_sampleCompleter) {
        auto previous = m_sampleCompleter->future().boundTo(m_lifetime);
        co_await previous;
    }
    m_sampleCompleter = Completer();
    m_sampleReopening.timer.cancel();
    m_sampleSubscription.cancel();
    m_sampleSubscription = callSubscription(openSampleCall());
    m_sampleCompleter->resolve();
}

Future<void> MonitorUnitConnector::connectEcgRecordingState()
{
    if (m_recordingStateCompleter) {
        auto previous = m_recordingStateCompleter->future().boundTo(m_lifetime);
        co_await previous;
    }
    m_recordingStateCompleter = Completer();
    m_recordingStateReopening.timer.cancel();
    m_recordingStateSubscription.cancel();
    m_recordingStateSubscription = callSubscription(openRecordingStateCall());
    m_recordingStateCompleter->resolve();
}

void MonitorUnitConnector::disconnect(bool byUser)
{
    m_unit->onEcgConnectStatusChanged(byUser ? ConnectStatus::disconnected : ConnectStatus::notFound);
    m_parameterSubscription.cancel();
    m_parameterReopening.timer.cancel();
    m_recordingStateSubscription.cancel();
    m_recordingStateReopening.timer.cancel();
    disconnectEcgSample();
}

void MonitorUnitConnector::disconnectEcgSample()
{
    m_sampleSubscription.cancel();
    m_sampleReopening.timer.cancel();
}

void MonitorUnitConnector::reopen(Reopening& reopening, Future<void> (MonitorUnitConnector::*connect)())
{
    if (!canReopen())
        return;
    const Micros delay = reopening.backoff.nextDelay();
    if (delay.count() == 0) {
        (this->*connect)();
        return;
    }
    // The timer is the connector's own, so it dies with it.
    reopening.timer.start(delay, [this, connect] { (this->*connect)(); });
}

std::shared_ptr<CallBridge> MonitorUnitConnector::openParameterCall()
{
    pulsagrpc::GetEcgParameterStreamRequest request;
    request.set_patientid(m_unit->patientId());
    StreamHandlers<pulsagrpc::EcgParameter> handlers;
    // The handlers run only while this connector holds the call's subscription, so `this` is alive.
    handlers.onMessage = [this](pulsagrpc::EcgParameter& message) {
        m_parameterReopening.backoff.reset();
        try {
            m_unit->onGetEcgSampleData(ecgParameterFromGrpc(message));
        } catch (const std::exception&) {
            const auto& patient = m_unit->patient();
            const std::string name = patient ? patient->patientName : std::string();
            qDebug().noquote() << QString::fromStdString(name + ", " + std::to_string(message.hr()) + "/" +
                                                         std::to_string(message.rr()) + "]");
        }
    };
    handlers.onDone = [this](const grpc::Status& status) {
        if (status.ok())
            return;
        m_unit->onEcgConnectStatusChanged(ConnectStatus::error);
        reopen(m_parameterReopening, &MonitorUnitConnector::connectEcgParameter);
    };
    return m_channel->openStream(&PulsaChannel::AsyncStub::GetEcgParameterStream, std::move(request),
                                 std::move(handlers));
}

std::shared_ptr<CallBridge> MonitorUnitConnector::openSampleCall()
{
    pulsagrpc::GetEcgSampleStreamRequest request;
    request.set_patientid(m_unit->patientId());
    StreamHandlers<pulsagrpc::EcgSample> handlers;
    handlers.onMessage = [this](pulsagrpc::EcgSample& message) {
        m_sampleReopening.backoff.reset();
        m_unit->updateEcg(std::vector<int>(message.ecg().begin(), message.ecg().end()));
    };
    handlers.onDone = [this](const grpc::Status& status) {
        if (!status.ok())
            reopen(m_sampleReopening, &MonitorUnitConnector::connectEcgSample);
    };
    return m_channel->openStream(&PulsaChannel::AsyncStub::GetEcgSampleStream, std::move(request), std::move(handlers));
}

std::shared_ptr<CallBridge> MonitorUnitConnector::openRecordingStateCall()
{
    pulsagrpc::ByPatientIdRequest request;
    request.set_patientid(m_unit->patientId());
    StreamHandlers<pulsagrpc::EcgRecordingState> handlers;
    handlers.onMessage = [this](pulsagrpc::EcgRecordingState& message) {
        m_recordingStateReopening.backoff.reset();
        m_unit->canRecordEcgStream().add(true);
        m_unit->isEcgRecordingStream().add(message.isrecording());
    };
    handlers.onDone = [this](const grpc::Status& status) {
        if (status.ok())
            return;
        if (status.error_code() == grpc::StatusCode::UNIMPLEMENTED) {
            m_unit->canRecordEcgStream().add(false);
            return;
        }
        reopen(m_recordingStateReopening, &MonitorUnitConnector::connectEcgRecordingState);
    };
    return m_channel->openStream(&PulsaChannel::AsyncStub::GetEcgRecordingStateStream, std::move(request),
                                 std::move(handlers));
}

}  // namespace pulsa
