#pragma once
// The connection to one bedside server: one channel, the patient list, the patient-event stream, a
// MonitorUnitConnector per fed unit, and the one-shot list and recording operations. A client is
// started once; when its server is lost it shuts itself down and the registry replaces it on the
// next connect (its own, for a remembered server, or a user's).

#include "client_monitor_unit.h"
#include "liveness_watch.h"
#include "monitor_unit_connector.h"
#include "pulsa_channel.h"
#include "service_info.h"

#include "core/future.h"
#include "core/models.h"
#include "core/stream.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pulsa {

// Says whether a unit's ECG sample stream is opened.
using AllowConnectEcg = std::function<bool(const ClientMonitorUnit&)>;

class PulsaClient : public std::enable_shared_from_this<PulsaClient> {
public:
    // Creates the channel and the empty streams; makes no call.
    explicit PulsaClient(PulsaServiceInfo serviceInfo, ConnectionSettings settings = {});
    // Ends every call as cancelAll() does.
    ~PulsaClient();
    PulsaClient(const PulsaClient&) = delete;
    PulsaClient& operator=(const PulsaClient&) = delete;

    const PulsaServiceInfo& serviceInfo() const { return m_serviceInfo; }
    // The server's key (serviceInfo().key()): the units this client feeds are the server's.
    const std::string& serverKey() const { return m_serverKey; }

    // Opens the patient-event stream, then lists the patients and connects a unit for each; puts
    // connected on connectStatusStream. Fails with the patient-list call's error (a gRPC error, or a
    // format error for an unreadable date). A connect under way finishes before the next starts.
    // onListed, when given, runs once the patient list has arrived and before any listed unit is
    // connected: the moment the server has proved it answers, and nothing of the list was fed yet.
    Future<void> startConnect(AllowConnectEcg allowConnectEcg, std::function<void()> onListed = {});
    // Shuts the client down: reports disconnected (byUser) or notFound, cancels every stream and
    // call, closes the streams and terminates the channel. Safe to call again. All of it is done
    // before it returns; the future is settled already.
    Future<void> disconnect(bool byUser);
    // For an owner that goes away: ends every stream and call (calls in flight fail with
    // CANCELLED) without reporting a status or closing the streams. The client is shut down after.
    void cancelAll();

    Future<std::vector<Patient>> getPatients();
    void connectPatientEvent(AllowConnectEcg allowConnectEcg);
    // Feeds a unit of this client's server (a unit of another server is refused with a warning).
    void connectMonitorUnit(const std::shared_ptr<ClientMonitorUnit>& unit, const AllowConnectEcg& allowConnectEcg);
    void disconnectMonitorUnit(const std::shared_ptr<ClientMonitorUnit>& unit);

    // Empty without a call once the client is disconnected.
    Future<std::vector<EcgRecord>> getEcgRecords(const std::string& patientId);
    Future<std::vector<EcgSample>> readEcgRecord(const std::optional<std::string>& patientId, int ecgRecordKey);
    Future<std::vector<VitalSigns>> getVitalSignsListOrderByDesc(const std::string& patientId);
    // The server's recording state after the call; called whatever the client's state.
    Future<bool> startEcgRecording(const std::string& patientId);
    Future<bool> stopEcgRecording(const std::string& patientId);

    // The units this client feeds, in insertion order.
    std::vector<std::shared_ptr<ClientMonitorUnit>> monitorUnits() const { return m_monitorUnits; }
    const std::vector<std::unique_ptr<MonitorUnitConnector>>& connectors() const { return m_connectors; }
    bool isDisconnected() const { return m_isDisconnected; }
    // Watches the server from the first completed connect until shut-down; a server that stops
    // answering is treated as lost (shut-down with byUser false).
    const LivenessWatch& livenessWatch() const { return m_liveness; }
    bool isShutDown() const { return m_channel->isTerminated(); }

    // Every patient event received, after this client has acted on it.
    Stream<PatientEvent>& patientEventStream() { return m_patientEventStream; }
    ReplayStream<ConnectStatus>& connectStatusStream() { return m_connectStatusStream; }

private:
    void onPatientEventMessage(const pulsagrpc::PatientEvent& message, const AllowConnectEcg& allowConnectEcg);
    void onPatientEventDone(const grpc::Status& status, const AllowConnectEcg& allowConnectEcg);
    // One cheap call that any live server answers at once: the patient list, cancelled at its
    // first message.
    Subscription probeServer();
    bool feeds(const std::string& patientId) const;
    MonitorUnitConnector* connectorOf(const ClientMonitorUnit& unit) const;

    PulsaServiceInfo m_serviceInfo;
    std::string m_serverKey;
    ConnectionSettings m_settings;
    std::shared_ptr<PulsaChannel> m_channel;
    std::vector<std::shared_ptr<ClientMonitorUnit>> m_monitorUnits;
    std::vector<std::unique_ptr<MonitorUnitConnector>> m_connectors;
    std::optional<Completer> m_connectCompleter;
    bool m_isDisconnected = false;
    Stream<PatientEvent> m_patientEventStream;
    Subscription m_patientEventSubscription;
    ReopenBackoff m_patientEventBackoff;
    Timer m_patientEventReopen;
    ReplayStream<ConnectStatus> m_connectStatusStream;
    LivenessWatch m_liveness;
    // Coroutines of this client are dropped when it goes while they wait.
    Lifetime m_lifetime;
};

}  // namespace pulsa
