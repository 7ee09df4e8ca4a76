#pragma once
// The process-wide registry of singleton services by interface type. `main` registers each service
// once with a builder; the builder runs at most once, on the first lookup, and every lookup returns
// the same instance for the life of the process.
//
// Registered by the station's start-up (StationRuntime). Looked up by ClientMonitorUnit::from
// (AlarmRinger and Preferences for the units it creates, PulsaClientConfiguration) and by the
// central state holder (Preferences, for the grid size); everything else is handed its services.

#include "error.h"

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pulsa {

class ServiceRegistry {
public:
    // The application-wide instance. It is never destroyed, so services stay valid while static
    // objects are torn down at exit.
    static ServiceRegistry& instance()
    {
        static auto* registry = new ServiceRegistry;
        return *registry;
    }

    ServiceRegistry() = default;
    ~ServiceRegistry() { reset(); }
    ServiceRegistry(const ServiceRegistry&) = delete;
    ServiceRegistry& operator=(const ServiceRegistry&) = delete;

    // Registers the builder of the singleton of interface I. The builder returns the instance (a
    // std::unique_ptr or std::shared_ptr of I or of a subclass). Registering a type twice throws.
    template <class I>
    void registerSingleton(std::function<std::shared_ptr<I>()> builder)
    {
        const std::type_index key(typeid(I));
        if (m_entries.count(key))
            throw PulsaException(Error::other(std::string("service already registered: ") + typeid(I).name()));
        Entry entry;
        entry.builder = [b = std::move(builder)]() -> std::shared_ptr<void> { return b(); };
        m_entries.emplace(key, std::move(entry));
        m_order.push_back(key);
    }

    // Convenience for any callable returning a pointer convertible to std::shared_ptr<I>.
    template <class I, class F>
    requires(!std::is_same_v<std::decay_t<F>, std::function<std::shared_ptr<I>()>>) void registerSingleton(F&& builder)
    {
        registerSingleton<I>(std::function<std::shared_ptr<I>()>(
            [b = std::forward<F>(builder)]() mutable -> std::shared_ptr<I> { return std::shared_ptr<I>(b()); }));
    }

    template <class I>
    bool isRegistered() const
    {
        return m_entries.count(std::type_index(typeid(I))) != 0;
    }

    // The singleton of I, built on first use. Throws PulsaException (NotFound) when I was never
    // registered, and (Other) when its builder fails or yields nothing.
    template <class I>
    I& get()
    {
        const std::type_index key(typeid(I));
        auto it = m_entries.find(key);
        if (it == m_entries.end())
            throw PulsaException(Error::notFound(std::string("service not registered: ") + typeid(I).name()));
        if (!it->second.instance) {
            if (it->second.building)
                throw PulsaException(Error::other(std::string("service depends on itself: ") + typeid(I).name()));
            it->second.building = true;
            std::shared_ptr<void> built;
            try {
                // The builder may look up other services, which may rehash the map: copy it out.
                auto builder = it->second.builder;
                built = builder();
            } catch (...) {
                m_entries.at(key).building = false;
                throw;
            }
            Entry& entry = m_entries.at(key);
            entry.building = false;
            if (!built)
                throw PulsaException(Error::other(std::string("service builder gave nothing: ") + typeid(I).name()));
            entry.instance = std::move(built);
        }
        return *static_cast<I*>(m_entries.at(key).instance.get());
    }

    // Tests only: forgets every registration, destroying built instances in reverse order of
    // registration.
    void reset()
    {
        for (auto it = m_order.rbegin(); it != m_order.rend(); ++it) {
            auto found = m_entries.find(*it);
            if (found != m_entries.end())
                found->second.instance.reset();
        }
        m_entries.clear();
        m_order.clear();
    }

private:
    struct Entry {
        std::function<std::shared_ptr<void>()> builder;
        std::shared_ptr<void> instance;  // holds the builder's pointer, deleter of the real type
        bool building = false;
    };
    std::unordered_map<std::type_index, Entry> m_entries;
    std::vector<std::type_index> m_order;
};

}  // namespace pulsa
