#pragma once
// One gRPC channel to a bedside server with its service stub, and the three call shapes the client
// uses on it: a live server stream, a server stream read to its end into a list, and a unary call.
// Results arrive on the UI thread; failures are Error::grpc(status code, message). Terminating the
// channel ends every one-shot call still in flight; calls made afterwards fail with UNAVAILABLE.

#include "connection_settings.h"
#include "grpc_bridge.h"

#include "core/future.h"

#include "pulsa.grpc.pb.h"

#include <grpcpp/channel.h>
#include <grpcpp/support/channel_arguments.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pulsa {

class PulsaChannel {
public:
    using AsyncStub = pulsagrpc::PulsaGrpcService::StubInterface::async_interface;
    template <class Req, class Resp>
    using StreamMethod = void (AsyncStub::*)(grpc::ClientContext*, const Req*, grpc::ClientReadReactor<Resp>*);
    template <class Req, class Resp>
    using UnaryMethod = void (AsyncStub::*)(grpc::ClientContext*, const Req*, Resp*, grpc::ClientUnaryReactor*);

    static constexpr int kIdleTimeoutMs = 300 * 1000;
    // Time a connection attempt is given before it is abandoned (the operating system's TCP limit
    // comes first).
    static constexpr Millis kConnectAttemptTimeout = std::chrono::seconds(3000);

    // Plain-text HTTP/2 to host:port; connects lazily on the first call.
    PulsaChannel(const std::string& host, int port, const ConnectionSettings& settings = {});
    // Ends the one-shot calls still in flight: they fail with CANCELLED.
    ~PulsaChannel();
    PulsaChannel(const PulsaChannel&) = delete;
    PulsaChannel& operator=(const PulsaChannel&) = delete;

    // The channel settings: idle timeout, connection attempt timeout, keepalive as the settings say;
    // the library's defaults for reconnection back-off, user agent and compression (none).
    static grpc::ChannelArguments channelArguments(const ConnectionSettings& settings);
    static std::string target(const std::string& host, int port);

    bool isTerminated() const { return !m_stub; }
    // Asks the channel to connect and resolves once it has a connection, has failed to make one
    // (calls then fail at once) or is terminated. Calls made while the channel connects may reach
    // the server in any order; a call made after this resolved leaves after them. The connection
    // attempt makes progress promptly only while a call is under way (without one, the library
    // looks at it every few seconds).
    Future<void> whenConnected();
    // Ends every one-shot call in flight (they fail with UNAVAILABLE) and releases the channel.
    // Idempotent.
    void terminate();
    // The same for an owner that goes away: the calls fail with CANCELLED.
    void cancelAll();

    // A live server stream. On a terminated channel it fails at once (onDone posted with UNAVAILABLE).
    template <class Req, class Resp>
    std::shared_ptr<CallBridge> openStream(StreamMethod<Req, Resp> method, Req request, StreamHandlers<Resp> handlers)
    {
        if (!m_stub) {
            auto bridge = std::make_shared<StreamBridge<Resp>>(std::move(handlers));
            bridge->post([b = bridge.get()] { b->finish(terminatedStatus()); });
            return bridge;
        }
        auto* async = m_stub->async();
        return startServerStream<Req, Resp>(
            [async, method](grpc::ClientContext* c, const Req* r, grpc::ClientReadReactor<Resp>* re) {
                (async->*method)(c, r, re);
            },
            std::move(request), std::move(handlers), m_count);
    }

    // Reads a server stream to its end, converting message by message, in the server's order. A
    // conversion error fails the whole list with that error and cancels the call.
    template <class T, class Req, class Resp>
    Future<std::vector<T>> readAll(StreamMethod<Req, Resp> method, Req request, std::function<T(const Resp&)> convert)
    {
        if (!m_stub)
            return makeFailedFuture<std::vector<T>>(terminatedError());
        struct State {
            Promise<std::vector<T>> promise;
            std::vector<T> items;
            std::weak_ptr<CallBridge> bridge;
        };
        auto state = std::make_shared<State>();
        const auto id = track([state](const Error& error) {
            if (auto b = state->bridge.lock())
                b->detachAndCancel();
            state->promise.reject(error);
        });
        std::weak_ptr<Inflight> inflight = m_inflight;
        StreamHandlers<Resp> handlers;
        handlers.onMessage = [state, convert = std::move(convert), inflight, id](Resp& message) {
            try {
                state->items.push_back(convert(message));
            } catch (const PulsaException& e) {
                untrack(inflight, id);
                state->promise.reject(e.error());
                if (auto b = state->bridge.lock())
                    b->detachAndCancel();
            }
        };
        handlers.onDone = [state, inflight, id](const grpc::Status& status) {
            untrack(inflight, id);
            if (status.ok())
                state->promise.resolve(std::move(state->items));
            else
                state->promise.reject(errorOf(status));
        };
        state->bridge = openStream(method, std::move(request), std::move(handlers));
        return state->promise.future();
    }

    // A unary call. Give Req and Resp explicitly: the stub offers two overloads of each method.
    template <class Req, class Resp>
    Future<Resp> unary(UnaryMethod<Req, Resp> method, Req request)
    {
        if (!m_stub)
            return makeFailedFuture<Resp>(terminatedError());
        auto promise = std::make_shared<Promise<Resp>>();
        auto weakBridge = std::make_shared<std::weak_ptr<CallBridge>>();
        const auto id = track([promise, weakBridge](const Error& error) {
            if (auto b = weakBridge->lock())
                b->detachAndCancel();
            promise->reject(error);
        });
        std::weak_ptr<Inflight> inflight = m_inflight;
        auto* async = m_stub->async();
        *weakBridge = startUnaryCall<Req, Resp>(
            [async, method](grpc::ClientContext* c, const Req* r, Resp* resp, grpc::ClientUnaryReactor* re) {
                (async->*method)(c, r, resp, re);
            },
            std::move(request),
            [promise, inflight, id](const grpc::Status& status, Resp& response) {
                untrack(inflight, id);
                if (status.ok())
                    promise->resolve(std::move(response));
                else
                    promise->reject(errorOf(status));
            },
            m_count);
        return promise->future();
    }

    static Error errorOf(const grpc::Status& status);
    static grpc::Status terminatedStatus();
    static Error terminatedError();
    static Error cancelledError();

    // One-shot calls in flight.
    std::size_t inflightCount() const { return m_inflight->abandons.size(); }
    // Messages received plus calls the server ended normally, on every call of this channel so far.
    std::uint64_t arrivals() const { return m_count->arrivals.load(std::memory_order_relaxed); }

private:
    struct Inflight {
        std::uint64_t nextId = 1;
        std::map<std::uint64_t, std::function<void(const Error&)>> abandons;
    };

    std::uint64_t track(std::function<void(const Error&)> abandon);
    static void untrack(const std::weak_ptr<Inflight>& inflight, std::uint64_t id);
    void abandonAll(const Error& error);
    // Releases the channel on this thread once no call of it is live any more; until then it is
    // kept, so a call context freed on a gRPC thread never destroys the channel there.
    void release();

    std::shared_ptr<ChannelCallCount> m_count = std::make_shared<ChannelCallCount>();
    // Set when the channel is given up; read by waits that outlive it.
    std::shared_ptr<bool> m_released = std::make_shared<bool>(false);
    std::shared_ptr<grpc::Channel> m_channel;
    std::unique_ptr<pulsagrpc::PulsaGrpcService::Stub> m_stub;
    std::shared_ptr<Inflight> m_inflight = std::make_shared<Inflight>();
};

}  // namespace pulsa
