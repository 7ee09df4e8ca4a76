#pragma once
// The client registry: every server connection of the station (one client per server key, the
// server's canonical "host:port") and the one set of monitor units shown, whatever server feeds
// them. Keeps the units in step with the servers' patient events, publishes them sorted by urgency
// 1 s after the last change, and routes per-patient requests to the client of the unit's server.
// Also the station's EcgRecordDao. Each server's events act on that server's units only: two
// servers may number their patients alike.
//
// PulsaClientBlocBase holds the behaviour; ConfiguablePulsaClientBloc (spelled so) supplies the two
// hooks it relies on, and the station's central state holder derives from it.

#include "client_monitor_unit.h"
#include "pulsa_client.h"
#include "server_keeper.h"
#include "service_info.h"

#include "core/ecg_record_dao.h"
#include "core/future.h"
#include "core/stream.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pulsa {

class PulsaClientBlocBase : public EcgRecordDao {
public:
    using MonitorUnitList = std::vector<std::shared_ptr<ClientMonitorUnit>>;
    static constexpr Micros kSortDebounce = std::chrono::seconds(1);

    PulsaClientBlocBase();
    // Ends every call of every client (without status reports) and drops them; units stay in the
    // process-wide cache.
    ~PulsaClientBlocBase() override;
    PulsaClientBlocBase(const PulsaClientBlocBase&) = delete;
    PulsaClientBlocBase& operator=(const PulsaClientBlocBase&) = delete;

    // Connects a new client to the server of serviceInfo.key(). The new client takes the key over
    // (the client registered under it, if any, is shut down) only once the server has sent its
    // patient list, so a connect that fails leaves every registered client, working or not, as it
    // was. Resolves to the connected client, or to null when connecting failed: the error is
    // written to the console, the new client is shut down and not kept, and a gRPC failure runs
    // refreshClient. Fails only as abandoned, when the registry goes first.
    Future<std::shared_ptr<PulsaClient>> onPulsaServerFound(PulsaServiceInfo serviceInfo);

    // Remembered servers are kept connected by the registry itself: connected at once, tried again
    // with back-off while they do not answer, and reconnected whenever they are lost, without a user.
    // The first attempt starts now (nothing when the server is remembered already).
    void rememberServer(const PulsaServiceInfo& serviceInfo);
    // A user's connect (onPulsaServerFound): the server is remembered once it succeeded, and
    // rememberedServersChanged reports it when it is new.
    Future<std::shared_ptr<PulsaClient>> connectAndRemember(PulsaServiceInfo serviceInfo);
    // Forgets the server: no further attempt, its client shut down (byUser) and dropped, a connect
    // to it under way ended, and its units disposed and taken out of the grid. Reports the change
    // through rememberedServersChanged when it was remembered.
    virtual void forgetServer(const std::string& key);
    // Tries every remembered server that waits for its next attempt at once (the station's own
    // network came back), its back-off started afresh.
    void retryRememberedServersNow() { m_keeper->retryNow(); }
    // The remembered servers, in the order they were first remembered.
    std::vector<PulsaServiceInfo> rememberedServers() const { return m_keeper->servers(); }
    // Each remembered server's link: connecting, connected, or retrying (when next, since when it
    // is down, whether it was lost or not reached yet); every change publishes all of them.
    ReplayStream<std::vector<ServerStatus>>& serverStatusStream() { return m_keeper->statusStream(); }
    std::vector<ServerStatus> serverStatuses() const { return m_keeper->statuses(); }
    // The shown units of one server, in insertion order.
    MonitorUnitList unitsOf(const std::string& serverKey) const;

    // How the clients created from now on watch their link and reopen their streams, and how the
    // servers remembered from now on are retried.
    void setConnectionSettings(ConnectionSettings settings);
    const ConnectionSettings& connectionSettings() const { return m_connectionSettings; }

    // The units sorted by urgency; only sortMonitorUnits publishes on it.
    ReplayStream<MonitorUnitList>& monitorUnitsStream() { return m_monitorUnitsStream; }
    // The units in insertion order (not sorted).
    MonitorUnitList monitorUnits() const { return m_monitorUnits; }
    // True while refreshClient runs, false after.
    Stream<bool>& refreshStream() { return m_refreshStream; }
    // The registered clients by server key.
    const std::map<std::string, std::shared_ptr<PulsaClient>>& clients() const { return m_clients; }
    // The key of a server whose registered client changed: a client took the key over, or the key
    // was forgotten. Readers look at clients() for what is registered now.
    Stream<std::string>& clientsChangedStream() { return m_clientsChangedStream; }
    // Each client as it takes its server key over (broadcast): it has the server's patient list. A
    // listener hears of it once the client has connected the listed units (monitorUnits()) and
    // before any message of theirs from this client is handed on.
    Stream<std::shared_ptr<PulsaClient>>& adoptedClientStream() { return m_adoptedClientStream; }

    // Sorts kSortDebounce after the last request: a burst of requests gives one sort.
    void requestSortMonitorUnits();
    // Publishes the units, stable-sorted by compareMonitorUnit, at once.
    void sortMonitorUnits();
    // Negative puts a first: more active problems, then more logged alarms, then connected units.
    static int compareMonitorUnit(const MonitorUnit& a, const MonitorUnit& b);
    // Adds the units not yet shown; sorts at once when none were shown, else requests a sort.
    void addMonitorUnits(const MonitorUnitList& units);

    // A patient event of the server of serverKey; it acts on that server's units only.
    void onPatientEvent(const std::string& serverKey, const PatientEvent& event);
    void onPatientAdmitted(const std::string& serverKey, const Patient& patient);
    void onPatientDischarged(const std::string& serverKey, const Patient& patient);
    void onPatientUpdated(const std::string& serverKey, const Patient& patient);

    Future<void> refreshClient();

    // Per-patient requests through the client of the unit's server; they fail (NotFound) when that
    // server has no client, except getVitalSignsListOrderByDesc, which then answers an empty list.
    // Records come with patientId and patient of the unit.
    Future<std::vector<EcgRecord>> getEcgRecords(std::shared_ptr<ClientMonitorUnit> unit);
    Future<std::vector<EcgSample>> readEcgRecord(const ClientMonitorUnit& unit, int key);
    Future<bool> startEcgRecording(const ClientMonitorUnit& unit);
    Future<bool> stopEcgRecording(const ClientMonitorUnit& unit);
    Future<std::vector<VitalSigns>> getVitalSignsListOrderByDesc(const ClientMonitorUnit& unit);

    // EcgRecordDao, through the cached unit of the patient (NotFound without one).
    Future<std::vector<EcgRecord>> findByPatientIdOrderByKeyDesc(const PatientKey& patient) override;
    Future<std::vector<EcgSample>> findEcgSamplesByEcgRecordKey(const PatientKey& patient, int key) override;
    // Not offered: always fails with a not-implemented error; nothing is sent.
    Future<void> removeEcgRecord(const EcgRecord& record) override;

    // Hooks of the class the registry is applied to.
    // Whether a unit's ECG sample stream is opened.
    virtual bool allowConnectEcg(const ClientMonitorUnit& unit) = 0;
    // Run by refreshClient.
    virtual Future<void> refreshMethod() = 0;
    // The list of remembered servers changed through connectAndRemember or forgetServer (not
    // through rememberServer): the place that keeps the list stores it.
    virtual void rememberedServersChanged() {}

private:
    struct ConnectOutcome {
        std::shared_ptr<PulsaClient> client;
        std::optional<Error> failure;
    };
    // onPulsaServerFound without the console line; an attempt that has not connected within limit
    // is ended and fails with DEADLINE_EXCEEDED.
    Future<ConnectOutcome> connectServer(PulsaServiceInfo serviceInfo, std::optional<Millis> limit);
    // One attempt of the keeper.
    Future<void> reconnect(PulsaServiceInfo serviceInfo);
    // Registers client under its server key and follows its patient events; a client registered
    // under that key before is shut down (byUser) and forgotten first.
    void adoptClient(const std::shared_ptr<PulsaClient>& client);
    // Forgets the client and the registry's subscription to it, if it is registered.
    void forgetClient(const std::shared_ptr<PulsaClient>& client);
    std::shared_ptr<PulsaClient> clientOf(const ClientMonitorUnit& unit) const;
    bool contains(const ClientMonitorUnit& unit) const;

    ConnectionSettings m_connectionSettings;
    std::map<std::string, std::shared_ptr<PulsaClient>> m_clients;
    // Clients whose connect is under way (registered or not yet).
    std::vector<std::shared_ptr<PulsaClient>> m_connecting;
    std::map<const PulsaClient*, Subscription> m_patientEventSubscriptions;
    // To each registered client's status: the keeper learns of connects and losses from it.
    std::map<const PulsaClient*, Subscription> m_statusSubscriptions;
    std::unique_ptr<ServerKeeper> m_keeper;
    MonitorUnitList m_monitorUnits;
    ReplayStream<MonitorUnitList> m_monitorUnitsStream;
    Debouncer m_sortDebouncer;
    Stream<bool> m_refreshStream;
    Stream<std::string> m_clientsChangedStream;
    Stream<std::shared_ptr<PulsaClient>> m_adoptedClientStream;
    // Coroutines of the registry are dropped when it goes while they wait.
    Lifetime m_lifetime;
};

// The registry with its default hooks: every unit's ECG samples are opened; refresh does nothing.
class ConfiguablePulsaClientBloc : public PulsaClientBlocBase {
public:
    bool allowConnectEcg(const ClientMonitorUnit& unit) override;
    Future<void> refreshMethod() override;
};

}  // namespace pulsa
