#include "registry_journal.h"

#include <QDebug>
#include <QString>

namespace pulsa {

RegistryJournal::RegistryJournal(PulsaClientBlocBase& registry, JournalOptions options) : m_journal(std::move(options))
{
    m_recorder.emplace(m_journal);
    m_adopted = registry.adoptedClientStream().listen(
        [this](const std::shared_ptr<PulsaClient>& client) { followClient(client); });
    for (const auto& [key, client] : registry.clients())
        followClient(client);
}

RegistryJournal::~RegistryJournal()
{
    close();
}

bool RegistryJournal::close()
{
    m_adopted.cancel();
    m_clients.clear();
    m_recorder.reset();
    const bool finished = m_journal.close(kCloseTimeout);
    if (!finished)
        qWarning().noquote() << "journal: still writing after" << kCloseTimeout.count()
                             << "ms; left to finish on its own";
    return finished;
}

void RegistryJournal::followClient(const std::shared_ptr<PulsaClient>& client)
{
    if (!m_recorder)
        return;
    std::erase_if(m_clients, [](const auto& entry) { return entry.second.client.expired(); });
    FollowedClient& f = m_clients[client.get()];
    if (f.client.lock() == client)
        return;
    f = FollowedClient{};
    f.client = client;
    for (const auto& unit : client->monitorUnits())
        followUnit(*client, unit);
    std::weak_ptr<PulsaClient> weak = client;
    f.events =
        client->patientEventStream().listen([this, weak](const PatientEvent& event) { onPatientEvent(weak, event); });
    f.status =
        client->connectStatusStream().listen([this, key = client->serverKey(), name = client->serviceInfo().name](
                                                 ConnectStatus status) { onServerStatus(key, name, status); });
}

void RegistryJournal::followUnit(const PulsaClient& client, const std::shared_ptr<ClientMonitorUnit>& unit)
{
    m_recorder->follow(unit, {unit->serverName(), unit->patientId()}, client.serviceInfo().name,
                       &unit->isEcgRecordingStream());
}

void RegistryJournal::onPatientEvent(const std::weak_ptr<PulsaClient>& weak, const PatientEvent& event)
{
    auto client = weak.lock();
    if (!client)
        return;
    // The client has acted on the event already: an admitted patient's unit is connected. An
    // update is recorded by the unit's following (its patient changes), a discharge by the unit's
    // disposal.
    const PatientKey key{client->serverKey(), event.patient.patientId};
    if (event.eventType == PatientEventType::admit)
        m_recorder->patientAdmitted({key.serverKey, key.patientId}, event.patient);
    if (event.eventType == PatientEventType::discharge)
        return;
    if (auto unit = ClientMonitorUnit::fromPatientId(key))
        followUnit(*client, unit);
}

void RegistryJournal::onServerStatus(const std::string& serverKey, const std::string& serverName, ConnectStatus status)
{
    // A client replaced by a new connection says disconnected: the server itself was not lost.
    if (status == ConnectStatus::notFound && m_lostServers.insert(serverKey).second)
        m_recorder->serverLost(serverKey, serverName);
    else if (status == ConnectStatus::connected && m_lostServers.erase(serverKey) != 0)
        m_recorder->serverRegained(serverKey, serverName);
}

}  // namespace pulsa
