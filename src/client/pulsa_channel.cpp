#include "pulsa_channel.h"

#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>

namespace pulsa {

namespace {

// Channels given up while calls of theirs were still live (UI thread only). Never destroyed as a
// whole: whatever is left at exit simply stays.
struct RetiredChannel {
    std::shared_ptr<grpc::Channel> channel;
    std::shared_ptr<ChannelCallCount> count;
};

std::vector<RetiredChannel>& retiredChannels()
{
    static auto* retired = new std::vector<RetiredChannel>;
    return *retired;
}

void releaseIdleRetiredChannels()
{
    std::erase_if(retiredChannels(), [](const RetiredChannel& r) { return r.count->live.load() == 0; });
}

// A wait for a channel's connection: the library has no callback for it outside a completion
// queue, so the state is looked at again after 1 ms, then at doubling intervals up to 50 ms.
struct ConnectionWait {
    std::weak_ptr<grpc::Channel> channel;
    std::shared_ptr<bool> released;
    Promise<void> promise;
    Timer timer;
    Millis nextLook{1};
};

void lookAtConnection(const std::shared_ptr<ConnectionWait>& wait)
{
    const auto channel = wait->channel.lock();
    const auto state = channel && !*wait->released ? channel->GetState(true) : GRPC_CHANNEL_SHUTDOWN;
    if (state == GRPC_CHANNEL_READY || state == GRPC_CHANNEL_TRANSIENT_FAILURE || state == GRPC_CHANNEL_SHUTDOWN) {
        wait->promise.resolve();
        return;
    }
    const Millis delay = wait->nextLook;
    wait->nextLook = std::min(delay * 2, Millis(50));
    // The timer's callback keeps the wait alive until it runs.
    wait->timer.start(delay, [wait] { lookAtConnection(wait); });
}

}  // namespace

PulsaChannel::PulsaChannel(const std::string& host, int port, const ConnectionSettings& settings)
    : m_channel(grpc::CreateCustomChannel(target(host, port), grpc::InsecureChannelCredentials(),
                                          channelArguments(settings))),
      m_stub(pulsagrpc::PulsaGrpcService::NewStub(m_channel))
{}

PulsaChannel::~PulsaChannel()
{
    abandonAll(cancelledError());
    release();
}

grpc::ChannelArguments PulsaChannel::channelArguments(const ConnectionSettings& settings)
{
    grpc::ChannelArguments args;
    args.SetInt(GRPC_ARG_CLIENT_IDLE_TIMEOUT_MS, kIdleTimeoutMs);
    // The library has no connect timeout of its own: it gives each connection attempt the larger of
    // this argument and the current back-off. The back-off itself keeps the library's defaults.
    args.SetInt(GRPC_ARG_MIN_RECONNECT_BACKOFF_MS, static_cast<int>(kConnectAttemptTimeout.count()));
    if (settings.keepaliveTime) {
        args.SetInt(GRPC_ARG_KEEPALIVE_TIME_MS, static_cast<int>(settings.keepaliveTime->count()));
        args.SetInt(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, static_cast<int>(settings.keepaliveTimeout.count()));
    }
    // A failed stream is reopened by its connector and a failed command is reported to the user, so
    // the library's own retries add nothing but their per-call state (about 5 KB a call, three
    // calls per patient).
    args.SetInt(GRPC_ARG_ENABLE_RETRIES, 0);
    // Each connection opens its own link: by default channels of one address share the library's
    // connections, so a connection made just after a server restarted on its address could inherit
    // the link to the server that went and fail at once ("the channel was shut down").
    args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
    return args;
}

std::string PulsaChannel::target(const std::string& host, int port)
{
    // A bare IPv6 literal needs brackets to carry a port.
    if (host.find(':') != std::string::npos && host.front() != '[')
        return "[" + host + "]:" + std::to_string(port);
    return host + ":" + std::to_string(port);
}

Future<void> PulsaChannel::whenConnected()
{
    auto wait = std::make_shared<ConnectionWait>();
    wait->channel = m_channel;
    wait->released = m_released;
    auto connected = wait->promise.future();
    lookAtConnection(wait);
    return connected;
}

void PulsaChannel::terminate()
{
    abandonAll(terminatedError());
    release();
}

void PulsaChannel::cancelAll()
{
    abandonAll(cancelledError());
    release();
}

void PulsaChannel::release()
{
    *m_released = true;
    m_stub.reset();
    if (m_channel)
        retiredChannels().push_back({std::move(m_channel), m_count});
    releaseIdleRetiredChannels();
}

Error PulsaChannel::errorOf(const grpc::Status& status)
{
    return Error::grpc(static_cast<int>(status.error_code()), status.error_message());
}

grpc::Status PulsaChannel::terminatedStatus()
{
    return {grpc::StatusCode::UNAVAILABLE, "the channel was shut down"};
}

Error PulsaChannel::terminatedError()
{
    return errorOf(terminatedStatus());
}

Error PulsaChannel::cancelledError()
{
    return Error::grpc(static_cast<int>(grpc::StatusCode::CANCELLED), "the call was cancelled");
}

std::uint64_t PulsaChannel::track(std::function<void(const Error&)> abandon)
{
    const auto id = m_inflight->nextId++;
    m_inflight->abandons.emplace(id, std::move(abandon));
    return id;
}

void PulsaChannel::untrack(const std::weak_ptr<Inflight>& inflight, std::uint64_t id)
{
    if (auto i = inflight.lock())
        i->abandons.erase(id);
}

void PulsaChannel::abandonAll(const Error& error)
{
    auto abandons = std::move(m_inflight->abandons);
    m_inflight->abandons.clear();
    for (auto& [id, abandon] : abandons)
        abandon(error);
}

}  // namespace pulsa
