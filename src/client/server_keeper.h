#pragma once
// Keeps servers connected without anyone at the station: a kept server is connected at once, a
// failed attempt is tried again after ReopenBackoff's delay (1 s doubling to 30 s, jittered, so a
// ward's servers do not return in step), and a server that is lost is reconnected the same way,
// the first attempt at once. Each kept server's state is published, for the screen and the
// technical band. The keeper only decides when to try; the registry connects (Connect) and tells it
// what became of a connected server.

#include "reopen_backoff.h"
#include "service_info.h"

#include "core/future.h"
#include "core/scheduler.h"
#include "core/stream.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pulsa {

// What a kept server's link is doing.
enum class ServerLinkState {
    // An attempt to connect it is under way.
    connecting,
    // Its patients are fed.
    connected,
    // Not connected; the next attempt starts at retryAt.
    retrying,
};

const char* serverLinkStateName(ServerLinkState state);

struct ServerStatus {
    std::string key;
    ServerLinkState state = ServerLinkState::connecting;
    // While retrying: when the next attempt starts, on the scheduler's monotonic clock.
    std::optional<Micros> retryAt;
    // The server was connected earlier in this run: it was lost, rather than not reached yet.
    bool wasConnected = false;
    // Since when it has not been connected (its loss, or when keeping it began); none while connected.
    std::optional<Micros> downSince;
    // Attempts that failed since it was last connected, and what the latest one (or the loss) said.
    int failedAttempts = 0;
    std::string lastError;

    bool operator==(const ServerStatus&) const = default;
};

class ServerKeeper {
public:
    // One attempt to connect a server: settles once it is connected, fails with why it is not.
    using Connect = std::function<Future<void>(const PulsaServiceInfo&)>;

    ServerKeeper(const ConnectionSettings& settings, Connect connect);
    ServerKeeper(const ServerKeeper&) = delete;
    ServerKeeper& operator=(const ServerKeeper&) = delete;

    // The back-off of the servers kept from now on.
    void setSettings(const ConnectionSettings& settings) { m_settings = settings; }

    // Keeps the server connected from now on. connectedNow says a connect just succeeded; otherwise
    // the first attempt starts at once. False (and nothing changes) when it is kept already.
    bool keep(const PulsaServiceInfo& info, bool connectedNow);
    // Keeps it no longer: no further attempt, and the outcome of one under way is ignored. False
    // when it was not kept.
    bool forget(const std::string& key);
    // The server is connected, whoever connected it (an attempt of the keeper or a user).
    void serverConnected(const std::string& key);
    // A connected server was lost: attempts start again, the first at once.
    void serverLost(const std::string& key, const std::string& reason);
    // Something suggests the servers can be reached again (the station's own network came back):
    // every server waiting for its next attempt is tried at once, its back-off started afresh.
    void retryNow();

    bool isKept(const std::string& key) const;
    // The kept servers, in the order they were first kept.
    std::vector<PulsaServiceInfo> servers() const;
    std::vector<ServerStatus> statuses() const;
    // Every change of any kept server's status: the statuses of all of them, in the order kept.
    ReplayStream<std::vector<ServerStatus>>& statusStream() { return m_statusStream; }

private:
    struct Entry {
        Entry(const PulsaServiceInfo& info, const ConnectionSettings& settings) : info(info), backoff(settings) {}
        PulsaServiceInfo info;
        ServerStatus status;
        ReopenBackoff backoff;
        Timer retry;
        // Counts attempts; an outcome of an earlier one than the latest is ignored.
        std::uint64_t attempt = 0;
    };

    Entry* find(const std::string& key) const;
    // The next attempt after the back-off's delay: at once when it gives none.
    void scheduleAttempt(Entry& entry);
    void startAttempt(Entry& entry);
    void onAttemptFailed(const std::string& key, std::uint64_t attempt, const Error& error);
    void publish();

    ConnectionSettings m_settings;
    Connect m_connect;
    std::vector<std::unique_ptr<Entry>> m_entries;
    ReplayStream<std::vector<ServerStatus>> m_statusStream;
    // Outcomes of attempts that arrive after the keeper is gone are dropped.
    Lifetime m_lifetime;
};

}  // namespace pulsa
