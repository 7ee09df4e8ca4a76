#include "server_keeper.h"

#include <QDebug>
#include <QString>

#include <algorithm>

namespace pulsa {

const char* serverLinkStateName(ServerLinkState state)
{
    switch (state) {
        case ServerLinkState::connecting:
            return "connecting";
        case ServerLinkState::connected:
            return "connected";
        case ServerLinkState::retrying:
            return "retrying";
    }
    return "";
}

ServerKeeper::ServerKeeper(const ConnectionSettings& settings, Connect connect)
    : m_settings(settings), m_connect(std::move(connect))
{}

ServerKeeper::Entry* ServerKeeper::find(const std::string& key) const
{
    auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const auto& e) { return e->info.key() == key; });
    return it == m_entries.end() ? nullptr : it->get();
}

bool ServerKeeper::keep(const PulsaServiceInfo& info, bool connectedNow)
{
    if (find(info.key()))
        return false;
    m_entries.push_back(std::make_unique<Entry>(info, m_settings));
    Entry& entry = *m_entries.back();
    entry.status.key = info.key();
    if (connectedNow) {
        entry.status.state = ServerLinkState::connected;
        entry.status.wasConnected = true;
        publish();
    } else {
        entry.status.downSince = Scheduler::instance().monotonicNow();
        scheduleAttempt(entry);
    }
    return true;
}

bool ServerKeeper::forget(const std::string& key)
{
    const auto before = m_entries.size();
    std::erase_if(m_entries, [&](const auto& e) { return e->info.key() == key; });
    if (m_entries.size() == before)
        return false;
    publish();
    return true;
}

void ServerKeeper::serverConnected(const std::string& key)
{
    Entry* entry = find(key);
    if (!entry || entry->status.state == ServerLinkState::connected)
        return;
    // An attempt still under way may yet fail; that no longer matters.
    ++entry->attempt;
    entry->retry.cancel();
    entry->backoff.reset();
    if (entry->status.wasConnected || entry->status.failedAttempts > 0)
        qDebug().noquote() << QString::fromStdString(key + " connected again");
    entry->status = ServerStatus{key, ServerLinkState::connected, std::nullopt, true, std::nullopt, 0, {}};
    publish();
}

void ServerKeeper::serverLost(const std::string& key, const std::string& reason)
{
    Entry* entry = find(key);
    if (!entry || entry->status.state != ServerLinkState::connected)
        return;
    qDebug().noquote() << QString::fromStdString(key + " lost (" + reason + "): reconnecting");
    entry->status.downSince = Scheduler::instance().monotonicNow();
    entry->status.lastError = reason;
    scheduleAttempt(*entry);
}

void ServerKeeper::retryNow()
{
    for (const auto& entry : m_entries) {
        if (entry->status.state != ServerLinkState::retrying)
            continue;
        entry->retry.cancel();
        entry->backoff.reset();
        scheduleAttempt(*entry);
    }
}

void ServerKeeper::scheduleAttempt(Entry& entry)
{
    const Micros delay = entry.backoff.nextDelay();
    if (delay.count() == 0) {
        startAttempt(entry);
        return;
    }
    entry.status.state = ServerLinkState::retrying;
    entry.status.retryAt = Scheduler::instance().monotonicNow() + delay;
    const std::string key = entry.info.key();
    entry.retry.start(delay, [this, key] {
        if (Entry* e = find(key))
            startAttempt(*e);
    });
    publish();
}

void ServerKeeper::startAttempt(Entry& entry)
{
    const std::uint64_t attempt = ++entry.attempt;
    entry.status.state = ServerLinkState::connecting;
    entry.status.retryAt.reset();
    publish();
    const std::string key = entry.info.key();
    m_connect(entry.info)
        .then(
            m_lifetime,
            [this, key, attempt] {
                Entry* e = find(key);
                if (e && e->attempt == attempt)
                    serverConnected(key);
            },
            [this, key, attempt](const Error& error) { onAttemptFailed(key, attempt, error); });
}

void ServerKeeper::onAttemptFailed(const std::string& key, std::uint64_t attempt, const Error& error)
{
    Entry* entry = find(key);
    if (!entry || entry->attempt != attempt)
        return;
    ++entry->status.failedAttempts;
    entry->status.lastError = error.toString();
    scheduleAttempt(*entry);
    if (entry->status.retryAt) {
        const auto seconds =
            std::chrono::duration<double>(*entry->status.retryAt - Scheduler::instance().monotonicNow());
        qDebug().noquote() << QString::fromStdString(key + " not connected (" + entry->status.lastError +
                                                     "): next attempt in ") +
                                  QString::number(seconds.count(), 'f', 1) + QStringLiteral(" s");
    }
}

bool ServerKeeper::isKept(const std::string& key) const
{
    return find(key) != nullptr;
}

std::vector<PulsaServiceInfo> ServerKeeper::servers() const
{
    std::vector<PulsaServiceInfo> infos;
    for (const auto& e : m_entries)
        infos.push_back(e->info);
    return infos;
}

std::vector<ServerStatus> ServerKeeper::statuses() const
{
    std::vector<ServerStatus> all;
    for (const auto& e : m_entries)
        all.push_back(e->status);
    return all;
}

void ServerKeeper::publish()
{
    m_statusStream.add(statuses());
}

}  // namespace pulsa
