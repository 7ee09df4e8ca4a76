#pragma once
// The journal of everything a client registry monitors: opens a Journal, and from then on records
// every patient of every server the registry takes over (its units from the patient list, the
// patients it admits later), with the server's loss and return, through a JournalRecorder. The
// station and pulsa-watch keep their journal this way. Nothing the registry does waits on it: a
// journal that cannot open or stops says so in its status and the monitoring goes on.

#include "client/pulsa_client_bloc.h"
#include "journal/journal.h"
#include "journal/journal_recorder.h"

#include "core/stream.h"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace pulsa {

class RegistryJournal {
public:
    // How long closing may wait for the writer: a station closed by a logout or a shutdown has
    // about two seconds in all.
    static constexpr std::chrono::milliseconds kCloseTimeout{1500};

    // Starts the journal (the file opens on the writer thread; the status says how) and follows
    // the servers the registry takes over from now on, and those it holds already. The registry
    // outlives this object.
    RegistryJournal(PulsaClientBlocBase& registry, JournalOptions options);
    // Stops following and closes the journal (close()).
    ~RegistryJournal();
    RegistryJournal(const RegistryJournal&) = delete;
    RegistryJournal& operator=(const RegistryJournal&) = delete;

    Journal& journal() { return m_journal; }
    // Running, stopped with the system's reason, records dropped: what a technical notice shows.
    ReplayStream<JournalStatus>& statusStream() { return m_journal.statusStream(); }
    JournalStatus status() const { return m_journal.status(); }

    // Stops following and writes out what was handed in, waiting at most kCloseTimeout; false when
    // the writer had not finished by then (it then finishes on its own). Safe to call again.
    bool close();

private:
    struct FollowedClient {
        std::weak_ptr<PulsaClient> client;
        Subscription events;
        Subscription status;
    };

    void followClient(const std::shared_ptr<PulsaClient>& client);
    void followUnit(const PulsaClient& client, const std::shared_ptr<ClientMonitorUnit>& unit);
    void onPatientEvent(const std::weak_ptr<PulsaClient>& client, const PatientEvent& event);
    void onServerStatus(const std::string& serverKey, const std::string& serverName, ConnectStatus status);

    Journal m_journal;
    // Ends with close().
    std::optional<JournalRecorder> m_recorder;
    std::map<const PulsaClient*, FollowedClient> m_clients;
    // Servers whose loss was recorded and that have not answered again since.
    std::set<std::string> m_lostServers;
    Subscription m_adopted;
};

}  // namespace pulsa
