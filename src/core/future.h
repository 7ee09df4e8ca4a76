#pragma once
// The one asynchronous-result mechanism: single-threaded Future/Promise with typed failures, usable
// with callbacks (then) and as a C++20 coroutine type (a function returning Future<T> may co_await
// other Futures). Continuations run later on the UI thread through the Scheduler.
//
// Work that belongs to an object is bound to the object's Lifetime: then(owner, ...) drops its
// callbacks, and co_await future.boundTo(owner) destroys the suspended coroutine instead of resuming
// it, once the owner is gone. A Promise whose last handle goes away unsettled rejects its future
// (Error::abandoned), so nothing waits for ever on work that can no longer finish; a coroutine frame
// destroyed unfinished abandons its own promise that way.
//
// Await only named locals (`auto listing = ...; co_await listing;`): GCC 12 can destroy the
// temporary of a co_await expression twice.

#include "error.h"
#include "scheduler.h"

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

namespace pulsa {

template <class T>
class Future;

namespace detail {

template <class T>
using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template <class T>
struct FutureState {
    std::variant<std::monostate, Stored<T>, Error> result;  // index 0: pending
    std::vector<std::function<void()>> continuations;
    int promises = 0;  // live Promise handles

    bool ready() const { return result.index() != 0; }
    void settle()
    {
        auto conts = std::move(continuations);
        continuations.clear();
        for (auto& c : conts)
            Scheduler::instance().post(std::move(c));
    }
    // The last Promise handle went away unsettled.
    void abandon()
    {
        if (ready())
            return;
        result.template emplace<2>(Error::abandoned("the operation ended without a result"));
        // Without a scheduler (a program or test tearing down) nobody is left to run the waiters.
        if (!Scheduler::hasInstance()) {
            continuations.clear();
            return;
        }
        settle();
    }
};

}  // namespace detail

// The producing side. Copies share one result; when the last copy is destroyed before the result is
// set, the future fails with Error::Kind::Abandoned.
template <class T>
class Promise {
public:
    Promise() : m_state(std::make_shared<detail::FutureState<T>>()) { m_state->promises = 1; }
    Promise(const Promise& other) : m_state(other.m_state)
    {
        if (m_state)
            ++m_state->promises;
    }
    Promise(Promise&& other) noexcept : m_state(std::move(other.m_state)) {}
    Promise& operator=(const Promise& other)
    {
        if (this != &other) {
            Promise copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    Promise& operator=(Promise&& other) noexcept
    {
        if (this != &other) {
            release();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    ~Promise() { release(); }

    Future<T> future() const;

    template <class U = T>
    requires(!std::is_void_v<U>) void resolve(U value)
    {
        if (m_state->ready())
            return;
        m_state->result.template emplace<1>(std::move(value));
        m_state->settle();
    }
    template <class U = T>
    requires std::is_void_v<U>
    void resolve()
    {
        if (m_state->ready())
            return;
        m_state->result.template emplace<1>();
        m_state->settle();
    }
    void reject(Error error)
    {
        if (m_state->ready())
            return;
        m_state->result.template emplace<2>(std::move(error));
        m_state->settle();
    }
    bool isSettled() const { return m_state->ready(); }

private:
    void release()
    {
        if (!m_state)
            return;
        auto state = std::move(m_state);
        if (--state->promises == 0)
            state->abandon();
    }

    std::shared_ptr<detail::FutureState<T>> m_state;
};

// An owner's life, for work that must not outlive it. The owner holds one (by convention its last
// member); tokens taken from it say whether the owner is still there. It ends when it is destroyed
// or when the owner calls invalidate() (a disposed object), and does not come back. UI thread only.
class Lifetime {
public:
    Lifetime() : m_flag(std::make_shared<bool>(true)) {}
    ~Lifetime() { invalidate(); }
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;

    bool isAlive() const { return *m_flag; }
    void invalidate() { *m_flag = false; }

private:
    friend class LifetimeToken;
    std::shared_ptr<bool> m_flag;
};

// A weak handle on a Lifetime; copyable, cheap to keep in callbacks. A default token is never alive.
class LifetimeToken {
public:
    LifetimeToken() = default;
    // Implicit, so an owner's Lifetime can be passed wherever a token is asked for.
    LifetimeToken(const Lifetime& owner) : m_flag(owner.m_flag) {}

    bool isAlive() const
    {
        const auto flag = m_flag.lock();
        return flag && *flag;
    }

private:
    std::weak_ptr<bool> m_flag;
};

template <class T>
class BoundFuture;

// A one-shot completion without a value (a "completer").
using Completer = Promise<void>;

template <class T>
class Future {
public:
    Future() = default;  // an invalid future; use Promise or the helpers below
    explicit Future(std::shared_ptr<detail::FutureState<T>> state) : m_state(std::move(state)) {}

    bool isValid() const { return static_cast<bool>(m_state); }
    bool isReady() const { return m_state && m_state->ready(); }
    bool hasValue() const { return m_state && m_state->result.index() == 1; }
    bool hasError() const { return m_state && m_state->result.index() == 2; }
    const Error& error() const { return std::get<2>(m_state->result); }
    template <class U = T>
    requires(!std::is_void_v<U>) const U& value() const
    {
        if (hasError())
            throw PulsaException(error());
        return std::get<1>(m_state->result);
    }

    // Runs fn later on the UI thread once the future is settled (at once-posted if already settled).
    void onSettled(std::function<void()> fn) const
    {
        if (m_state->ready())
            Scheduler::instance().post(std::move(fn));
        else
            m_state->continuations.push_back(std::move(fn));
    }

    // Callback form: onValue gets the value (nothing for void), onError the error.
    template <class F, class E>
    void then(F onValue, E onError) const
    {
        auto state = m_state;
        onSettled([state, onValue = std::move(onValue), onError = std::move(onError)]() mutable {
            deliver(*state, onValue, onError);
        });
    }

    // The same for work of an owner: once the owner is gone neither callback runs, and both are
    // dropped with whatever they captured.
    template <class F, class E>
    void then(LifetimeToken owner, F onValue, E onError) const
    {
        auto state = m_state;
        onSettled(
            [state, owner = std::move(owner), onValue = std::move(onValue), onError = std::move(onError)]() mutable {
                if (owner.isAlive())
                    deliver(*state, onValue, onError);
            });
    }

    // Awaitable form for a coroutine that works on the owner's members (see BoundFuture). Keep it in
    // a named local before awaiting it.
    BoundFuture<T> boundTo(LifetimeToken owner) const;

    // Awaitable: resumes later on the UI thread; throws PulsaException on failure.
    bool await_ready() const noexcept { return m_state->ready(); }
    void await_suspend(std::coroutine_handle<> h) const
    {
        m_state->continuations.push_back([h] { h.resume(); });
    }
    detail::Stored<T> await_resume() const
    {
        if (m_state->result.index() == 2)
            throw PulsaException(std::get<2>(m_state->result));
        if constexpr (std::is_void_v<T>)
            return {};
        else
            return std::get<1>(m_state->result);
    }

    struct promise_type;

private:
    template <class F, class E>
    static void deliver(detail::FutureState<T>& state, F& onValue, E& onError)
    {
        if (state.result.index() == 2) {
            onError(std::get<2>(state.result));
        } else if constexpr (std::is_void_v<T>) {
            onValue();
        } else {
            onValue(std::get<1>(state.result));
        }
    }

    std::shared_ptr<detail::FutureState<T>> m_state;
};

// A future awaited on behalf of an owner: the coroutine resumes as with the plain future while the
// owner lives; once the owner is gone it is destroyed where it waits (its locals released, nothing
// after the co_await runs) and its own future fails as abandoned.
template <class T>
class BoundFuture {
public:
    BoundFuture(Future<T> future, LifetimeToken owner) : m_future(std::move(future)), m_owner(std::move(owner)) {}

    bool await_ready() const noexcept { return m_future.isReady() && m_owner.isAlive(); }
    void await_suspend(std::coroutine_handle<> h) const
    {
        m_future.onSettled([h, owner = m_owner] {
            if (owner.isAlive())
                h.resume();
            else
                h.destroy();
        });
    }
    detail::Stored<T> await_resume() const { return m_future.await_resume(); }

private:
    Future<T> m_future;
    LifetimeToken m_owner;
};

template <class T>
BoundFuture<T> Future<T>::boundTo(LifetimeToken owner) const
{
    return BoundFuture<T>(*this, std::move(owner));
}

template <class T>
Future<T> Promise<T>::future() const
{
    return Future<T>(m_state);
}

namespace detail {

template <class T>
struct PromiseBase {
    Promise<T> promise;
    Future<T> get_return_object() { return promise.future(); }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void unhandled_exception()
    {
        try {
            throw;
        } catch (const PulsaException& e) {
            promise.reject(e.error());
        } catch (const std::exception& e) {
            promise.reject(Error::other(e.what()));
        } catch (...) {
            promise.reject(Error::other("unknown exception"));
        }
    }
};

}  // namespace detail

template <class T>
struct Future<T>::promise_type : detail::PromiseBase<T> {
    template <class U>
    void return_value(U&& v)
    {
        this->promise.resolve(std::forward<U>(v));
    }
};

template <>
struct Future<void>::promise_type : detail::PromiseBase<void> {
    void return_void() { this->promise.resolve(); }
};

template <class T>
Future<std::decay_t<T>> makeReadyFuture(T&& value)
{
    Promise<std::decay_t<T>> p;
    p.resolve(std::forward<T>(value));
    return p.future();
}

inline Future<void> makeReadyFuture()
{
    Promise<void> p;
    p.resolve();
    return p.future();
}

template <class T>
Future<T> makeFailedFuture(Error error)
{
    Promise<T> p;
    p.reject(std::move(error));
    return p.future();
}

// Suspends a coroutine for `delay` on the scheduler.
struct Delay {
    Micros delay;
    bool await_ready() const noexcept { return delay.count() <= 0; }
    void await_suspend(std::coroutine_handle<> h) const
    {
        // The timer keeps itself alive until it fires.
        auto timer = std::make_shared<Timer>();
        timer->start(delay, [h, timer]() mutable {
            timer.reset();
            h.resume();
        });
    }
    void await_resume() const noexcept {}
};

}  // namespace pulsa
