#pragma once
// The one asynchronous-result mechanism: single-threaded Future/Promise with typed failures, usable
// with callbacks (then) and as a C++20 coroutine type (a function returning Future<T> may co_await
// other Futures). Continuations run later on the UI thread through the Scheduler.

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

    bool ready() const { return result.index() != 0; }
    void settle()
    {
        auto conts = std::move(continuations);
        continuations.clear();
        for (auto& c : conts)
            Scheduler::instance().post(std::move(c));
    }
};

}  // namespace detail

template <class T>
class Promise {
public:
    Promise() : m_state(std::make_shared<detail::FutureState<T>>()) {}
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
    std::shared_ptr<detail::FutureState<T>> m_state;
};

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
            if (state->result.index() == 2) {
                onError(std::get<2>(state->result));
            } else if constexpr (std::is_void_v<T>) {
                onValue();
            } else {
                onValue(std::get<1>(state->result));
            }
        });
    }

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
    std::shared_ptr<detail::FutureState<T>> m_state;
};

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
