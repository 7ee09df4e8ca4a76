#pragma once
// The bridge between gRPC's callback threads and the UI thread. A reactor runs on gRPC's threads and
// only moves each message into a task posted to the UI thread; the task goes through a CallBridge
// shared (shared_ptr) by the reactor and its UI-side owner. The owner detaches the bridge and cancels
// the call when it goes away; from then on nothing of the call reaches the UI thread, even work that
// was already posted. The reactor deletes itself in OnDone, its last callback.

#include "core/scheduler.h"
#include "core/stream.h"

#include <grpcpp/client_context.h>
#include <grpcpp/support/client_callback.h>
#include <grpcpp/support/status.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace pulsa {

// Shared between one call's reactor and its UI-side owner.
class CallBridge : public std::enable_shared_from_this<CallBridge> {
public:
    CallBridge() : m_context(std::make_shared<grpc::ClientContext>()) {}
    virtual ~CallBridge() = default;
    CallBridge(const CallBridge&) = delete;
    CallBridge& operator=(const CallBridge&) = delete;

    // Any thread: runs fn later on the UI thread unless the bridge is detached by then. Returns false
    // (and drops fn) when it is detached already. No post happens after detach() has returned, so the
    // scheduler may go away once every bridge is detached.
    bool post(std::function<void()> fn)
    {
        std::lock_guard lock(m_mutex);
        if (m_detached)
            return false;
        Scheduler::instance().post([self = shared_from_this(), fn = std::move(fn)] {
            if (!self->m_detached)
                fn();
        });
        return true;
    }

    // UI thread: stops every delivery of this call, then asks gRPC to end it. Idempotent.
    void detachAndCancel()
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_detached)
                return;
            m_detached = true;
        }
        onDetached();
        // The context is shared with the reactor, so it is alive even when the call has ended;
        // cancelling a finished call does nothing.
        m_context->TryCancel();
    }

    // UI thread.
    bool isDetached() const { return m_detached; }
    grpc::ClientContext* context() const { return m_context.get(); }
    std::shared_ptr<grpc::ClientContext> sharedContext() const { return m_context; }

protected:
    // UI thread, once: drop the handlers so whatever they captured is released now.
    virtual void onDetached() {}

private:
    std::mutex m_mutex;
    bool m_detached = false;  // written on the UI thread under m_mutex
    std::shared_ptr<grpc::ClientContext> m_context;
};

// Keeps the gRPC library initialised while it lives. A program creates one before its scheduler and
// destroys it after: a call context released late (with UI work dropped at exit) must not outlive
// the library, which would otherwise shut down with the last channel.
class GrpcLibraryScope {
public:
    GrpcLibraryScope();
    ~GrpcLibraryScope();
    GrpcLibraryScope(const GrpcLibraryScope&) = delete;
    GrpcLibraryScope& operator=(const GrpcLibraryScope&) = delete;
};

// Number of reactors that have started and not yet reached OnDone, process-wide.
int liveGrpcCalls();
// Blocks the calling thread until no reactor is live or the timeout passes; true when none is live.
// For the end of a program or a test only, never on a running UI.
bool waitForGrpcCallsToEnd(Millis timeout);

// Live calls of one channel, and what the channel's server sent (messages, plus calls it ended
// normally), shared by the channel's owner and its reactors.
struct ChannelCallCount {
    std::atomic<int> live{0};
    std::atomic<std::uint64_t> arrivals{0};
};

namespace detail {

// Counts one reactor as live from its construction to the very end of its destruction: declared
// as a reactor's first member, it is destroyed after the call context the reactor holds.
class LiveCallGuard {
public:
    explicit LiveCallGuard(std::shared_ptr<ChannelCallCount> count);
    ~LiveCallGuard();
    LiveCallGuard(const LiveCallGuard&) = delete;
    LiveCallGuard& operator=(const LiveCallGuard&) = delete;

    // Any thread: the server sent something on this call.
    void noteArrival()
    {
        if (m_count)
            m_count->arrivals.fetch_add(1, std::memory_order_relaxed);
    }

private:
    std::shared_ptr<ChannelCallCount> m_count;
};

}  // namespace detail

// UI-side handlers of a server-streaming call; both run on the UI thread. onDone comes after the
// last message, with the call's final status (OK when the server ended the stream normally).
template <class Resp>
struct StreamHandlers {
    std::function<void(Resp&)> onMessage;
    std::function<void(const grpc::Status&)> onDone;
};

namespace detail {
class ReadGate;
}

template <class Resp>
class StreamBridge final : public CallBridge {
public:
    explicit StreamBridge(StreamHandlers<Resp> handlers);
    const std::shared_ptr<detail::ReadGate>& gate() const { return m_gate; }
    void deliver(Resp& message)
    {
        if (!m_handlers.onMessage)
            return;
        // A handler may detach its own call; its captures are dropped after it returns.
        m_inCallback = true;
        m_handlers.onMessage(message);
        m_inCallback = false;
        if (isDetached())
            m_handlers = {};
    }
    void finish(const grpc::Status& status)
    {
        auto onDone = std::move(m_handlers.onDone);
        m_handlers = {};
        if (onDone)
            onDone(status);
    }

protected:
    void onDetached() override;

private:
    StreamHandlers<Resp> m_handlers;
    bool m_inCallback = false;
    std::shared_ptr<detail::ReadGate> m_gate;
};

namespace detail {

// The hand-off of one stream's messages to the UI thread, bounded: at most kMaxPosted messages of the
// call are posted and not yet taken; with that many the reactor reads no further until the UI takes
// one (HTTP/2 flow control then holds the server back), so a stalled UI thread cannot make the queue
// grow without end. Shared by the reactor and its posted tasks, since either may outlive the other.
//
// While the reads are paused the reactor has no operation pending and would reach OnDone, and be
// deleted, as soon as the call ends; a hold (AddHold) keeps it until the stream has been read to its
// end, or until the UI side lets go (detach) with reads paused: a detached bridge drops the tasks
// that would have resumed the reads, yet the call must still finish so that its channel is released.
class ReadGate {
public:
    static constexpr int kMaxPosted = 64;

    // gRPC thread, after posting a message: whether the reactor may read on now.
    bool afterPost()
    {
        std::lock_guard lock(m_mutex);
        // Once detached nobody takes anything: read on, the cancel ends the reads.
        if (++m_posted < kMaxPosted || m_detached)
            return true;
        m_paused = true;
        return false;
    }

    // UI thread, when a posted message has been taken: the reads resume when they waited for it.
    // Returns the function that starts the next read then, or none.
    std::function<void()> taken()
    {
        std::lock_guard lock(m_mutex);
        --m_posted;
        if (!m_paused || !m_resume)
            return {};
        m_paused = false;
        return m_resume;
    }

    // gRPC thread, when the stream was read to its end (or failed): the hold is no longer needed.
    // Returns the function that releases it, or none when the UI side released it already.
    std::function<void()> readsEnded() { return takeRelease(); }

    // UI thread, when the bridge is detached: with the reads paused nothing else would release the
    // hold. Returns the function that releases it, or none.
    std::function<void()> detached()
    {
        std::lock_guard lock(m_mutex);
        m_detached = true;
        if (!m_paused)
            return {};
        m_resume = {};
        auto release = std::move(m_release);
        m_release = {};
        return release;
    }

    // gRPC thread, once before the call starts.
    void bind(std::function<void()> resume, std::function<void()> release)
    {
        std::lock_guard lock(m_mutex);
        m_resume = std::move(resume);
        m_release = std::move(release);
    }

    int posted() const
    {
        std::lock_guard lock(m_mutex);
        return m_posted;
    }

private:
    std::function<void()> takeRelease()
    {
        std::lock_guard lock(m_mutex);
        m_resume = {};
        auto release = std::move(m_release);
        m_release = {};
        return release;
    }

    mutable std::mutex m_mutex;
    int m_posted = 0;
    bool m_paused = false;
    bool m_detached = false;
    std::function<void()> m_resume;   // valid while the hold is kept
    std::function<void()> m_release;  // removes the hold; run at most once
};

}  // namespace detail

template <class Resp>
StreamBridge<Resp>::StreamBridge(StreamHandlers<Resp> handlers)
    : m_handlers(std::move(handlers)), m_gate(std::make_shared<detail::ReadGate>())
{}

template <class Resp>
void StreamBridge<Resp>::onDetached()
{
    if (!m_inCallback)
        m_handlers = {};
    if (auto release = m_gate->detached())
        release();
}

// Reads a server stream: each message is moved into a UI-thread task; the next read starts at once
// while few of the call's messages wait for the UI thread, else when the UI has taken one.
template <class Req, class Resp>
class StreamReactor final : public grpc::ClientReadReactor<Resp> {
public:
    StreamReactor(std::shared_ptr<StreamBridge<Resp>> bridge, Req request, std::shared_ptr<ChannelCallCount> count)
        : m_guard(std::move(count)), m_bridge(std::move(bridge)), m_context(m_bridge->sharedContext()),
          m_request(std::move(request)), m_gate(m_bridge->gate())
    {}

    // start(context, request, reactor) binds the call, e.g. stub->async()->GetPatients.
    template <class StartFn>
    void start(StartFn&& bind)
    {
        bind(m_context.get(), &m_request, this);
        // The hold and the functions that use `this` stay valid until the hold is removed.
        this->AddHold();
        m_gate->bind([this] { this->StartRead(&m_message); }, [this] { this->RemoveHold(); });
        this->StartRead(&m_message);
        this->StartCall();
    }

    void OnReadDone(bool ok) override
    {
        if (!ok) {
            // The stream ended or failed: OnDone follows once the hold is gone.
            if (auto release = m_gate->readsEnded())
                release();
            return;
        }
        m_guard.noteArrival();
        auto* bridge = m_bridge.get();
        const bool posted = bridge->post([bridge, gate = m_gate, message = std::move(m_message)]() mutable {
            bridge->deliver(message);
            if (auto resume = gate->taken())
                resume();
        });
        m_message.Clear();
        // A detached bridge takes nothing more; the cancel that came with it ends the reads.
        if (!posted || m_gate->afterPost())
            this->StartRead(&m_message);
    }

    void OnDone(const grpc::Status& status) override
    {
        if (status.ok())
            m_guard.noteArrival();
        auto* bridge = m_bridge.get();
        bridge->post([bridge, status] { bridge->finish(status); });
        delete this;
    }

private:
    detail::LiveCallGuard m_guard;
    std::shared_ptr<StreamBridge<Resp>> m_bridge;
    std::shared_ptr<grpc::ClientContext> m_context;
    Req m_request;
    Resp m_message;
    std::shared_ptr<detail::ReadGate> m_gate;
};

template <class Resp>
class UnaryBridge final : public CallBridge {
public:
    using Handler = std::function<void(const grpc::Status&, Resp&)>;
    explicit UnaryBridge(Handler handler) : m_handler(std::move(handler)) {}
    void finish(const grpc::Status& status, Resp& response)
    {
        auto handler = std::move(m_handler);
        m_handler = {};
        if (handler)
            handler(status, response);
    }

protected:
    void onDetached() override { m_handler = {}; }

private:
    Handler m_handler;
};

template <class Req, class Resp>
class UnaryReactor final : public grpc::ClientUnaryReactor {
public:
    UnaryReactor(std::shared_ptr<UnaryBridge<Resp>> bridge, Req request, std::shared_ptr<ChannelCallCount> count)
        : m_guard(std::move(count)), m_bridge(std::move(bridge)), m_context(m_bridge->sharedContext()),
          m_request(std::move(request))
    {}

    // start(context, request, response, reactor) binds the call, e.g. stub->async()->StartEcgRecording.
    template <class StartFn>
    void start(StartFn&& bind)
    {
        bind(m_context.get(), &m_request, &m_response, this);
        StartCall();
    }

    void OnDone(const grpc::Status& status) override
    {
        if (status.ok())
            m_guard.noteArrival();
        auto* bridge = m_bridge.get();
        bridge->post(
            [bridge, status, response = std::move(m_response)]() mutable { bridge->finish(status, response); });
        delete this;
    }

private:
    detail::LiveCallGuard m_guard;
    std::shared_ptr<UnaryBridge<Resp>> m_bridge;
    std::shared_ptr<grpc::ClientContext> m_context;
    Req m_request;
    Resp m_response;
};

// Starts a server-streaming call; detachAndCancel() on the returned bridge ends it.
template <class Req, class Resp, class StartFn>
std::shared_ptr<CallBridge> startServerStream(StartFn&& bind, Req request, StreamHandlers<Resp> handlers,
                                              std::shared_ptr<ChannelCallCount> count = nullptr)
{
    auto bridge = std::make_shared<StreamBridge<Resp>>(std::move(handlers));
    auto* reactor = new StreamReactor<Req, Resp>(bridge, std::move(request), std::move(count));
    reactor->start(std::forward<StartFn>(bind));
    return bridge;
}

// A subscription that detaches and cancels the call when cancelled or destroyed.
inline Subscription callSubscription(std::shared_ptr<CallBridge> bridge)
{
    return Subscription([bridge = std::move(bridge)] { bridge->detachAndCancel(); });
}

// Starts a unary call; the returned bridge detaches and cancels it.
template <class Req, class Resp, class StartFn>
std::shared_ptr<CallBridge> startUnaryCall(StartFn&& bind, Req request, typename UnaryBridge<Resp>::Handler handler,
                                           std::shared_ptr<ChannelCallCount> count = nullptr)
{
    auto bridge = std::make_shared<UnaryBridge<Resp>>(std::move(handler));
    auto* reactor = new UnaryReactor<Req, Resp>(bridge, std::move(request), std::move(count));
    reactor->start(std::forward<StartFn>(bind));
    return bridge;
}

}  // namespace pulsa
