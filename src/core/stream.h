#pragma once
// Streams of the UI thread: broadcast (Stream), replay-latest (ReplayStream), RAII subscriptions,
// subscription groups and a debouncer. Values are delivered later through the Scheduler, never
// inside the publishing call, to the listeners that were subscribed when the value was added and
// are still subscribed at delivery.

#include "scheduler.h"

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace pulsa {

// Cancels its subscription when destroyed. Move-only.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : m_cancel(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : m_cancel(std::exchange(other.m_cancel, {})) {}
    Subscription& operator=(Subscription&& other) noexcept
    {
        if (this != &other) {
            cancel();
            m_cancel = std::exchange(other.m_cancel, {});
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    void cancel()
    {
        if (auto c = std::exchange(m_cancel, {}))
            c();
    }
    bool isActive() const { return static_cast<bool>(m_cancel); }

private:
    std::function<void()> m_cancel;
};

// A set of subscriptions cancelled together.
class SubscriptionGroup {
public:
    void add(Subscription s) { m_items.push_back(std::move(s)); }
    void cancel() { m_items.clear(); }
    std::size_t size() const { return m_items.size(); }

private:
    std::vector<Subscription> m_items;
};

namespace detail {

template <class T>
struct Listener {
    std::function<void(const T&)> onData;
    std::function<void()> onDone;
    bool active = true;
};

template <class T>
struct StreamCore {
    std::vector<std::shared_ptr<Listener<T>>> listeners;
    bool closed = false;
    std::optional<T> latest;  // replay streams only

    void prune()
    {
        std::erase_if(listeners, [](const auto& l) { return !l->active; });
    }
};

}  // namespace detail

// Broadcast stream: each value goes to the listeners present when it was added.
template <class T>
class Stream {
public:
    using Listener = std::function<void(const T&)>;

    Stream() : m_core(std::make_shared<detail::StreamCore<T>>()) {}
    virtual ~Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // Subscribes; onDone runs (later) when the stream is closed.
    Subscription listen(Listener onData, std::function<void()> onDone = {})
    {
        auto entry = std::make_shared<detail::Listener<T>>();
        entry->onData = std::move(onData);
        entry->onDone = std::move(onDone);
        if (m_core->closed) {
            entry->active = false;
            if (entry->onDone)
                Scheduler::instance().post([entry] { entry->onDone(); });
            return {};
        }
        m_core->prune();
        m_core->listeners.push_back(entry);
        onListen(entry);
        std::weak_ptr<detail::Listener<T>> weak = entry;
        return Subscription([weak] {
            if (auto e = weak.lock()) {
                e->active = false;
                e->onData = nullptr;
                e->onDone = nullptr;
            }
        });
    }

    void add(T value)
    {
        if (m_core->closed)
            return;
        beforeAdd(value);
        m_core->prune();
        if (m_core->listeners.empty())
            return;
        Scheduler::instance().post([targets = m_core->listeners, v = std::move(value)] {
            for (const auto& l : targets)
                if (l->active && l->onData)
                    l->onData(v);
        });
    }

    void close()
    {
        if (m_core->closed)
            return;
        m_core->closed = true;
        auto targets = std::move(m_core->listeners);
        m_core->listeners.clear();
        if (targets.empty())
            return;
        Scheduler::instance().post([targets = std::move(targets)] {
            for (const auto& l : targets) {
                if (!l->active)
                    continue;
                l->active = false;
                if (l->onDone)
                    l->onDone();
            }
        });
    }

    bool isClosed() const { return m_core->closed; }
    bool hasListener() const
    {
        for (const auto& l : m_core->listeners)
            if (l->active)
                return true;
        return false;
    }

protected:
    virtual void beforeAdd(const T&) {}
    virtual void onListen(const std::shared_ptr<detail::Listener<T>>&) {}
    std::shared_ptr<detail::StreamCore<T>> m_core;
};

// Replay-latest stream: a broadcast stream that hands its latest value to every new listener.
template <class T>
class ReplayStream : public Stream<T> {
public:
    ReplayStream() = default;
    explicit ReplayStream(T initial) { this->m_core->latest = std::move(initial); }

    // The latest value added (synchronously up to date), if any.
    const std::optional<T>& value() const { return this->m_core->latest; }
    bool hasValue() const { return this->m_core->latest.has_value(); }

protected:
    void beforeAdd(const T& v) override { this->m_core->latest = v; }
    void onListen(const std::shared_ptr<detail::Listener<T>>& entry) override
    {
        if (!this->m_core->latest)
            return;
        Scheduler::instance().post([entry, v = *this->m_core->latest] {
            if (entry->active && entry->onData)
                entry->onData(v);
        });
    }
};

// Runs its action once after `quiet` has passed without a further request.
class Debouncer {
public:
    Debouncer(Micros quiet, std::function<void()> action) : m_quiet(quiet), m_action(std::move(action)) {}
    void request()
    {
        m_timer.start(m_quiet, [this] { m_action(); });
    }
    void cancel() { m_timer.cancel(); }
    bool isPending() const { return m_timer.isActive(); }

private:
    Micros m_quiet;
    std::function<void()> m_action;
    Timer m_timer;
};

// Subscribes to `source` through a debounce: onData gets a value only after `quiet` has passed
// without a newer one, and then the latest value.
template <class T>
Subscription listenDebounced(Stream<T>& source, Micros quiet, std::function<void(const T&)> onData)
{
    struct State {
        std::optional<T> latest;
        Timer timer;
    };
    auto state = std::make_shared<State>();
    std::weak_ptr<State> weak = state;
    auto inner = std::make_shared<Subscription>(source.listen([weak, quiet, onData](const T& v) {
        auto s = weak.lock();
        if (!s)
            return;
        s->latest = v;
        s->timer.start(quiet, [weak, onData] {
            if (auto s2 = weak.lock(); s2 && s2->latest)
                onData(*s2->latest);
        });
    }));
    return Subscription([state, inner]() mutable {
        inner->cancel();
        state->timer.cancel();
        state.reset();
    });
}

}  // namespace pulsa
