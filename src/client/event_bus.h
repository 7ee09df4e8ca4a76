#pragma once
// Process-wide fan-out through which monitor units announce that their alarm state changed.

#include <vector>

namespace pulsa {

// Receives alarm events. A listener still registered when it is destroyed leaves the bus then.
class EventBusListener {
public:
    virtual ~EventBusListener();
    virtual void onAlarmEvent() = 0;
};

// The listeners are called synchronously in the order they registered; UI thread only.
class EventBus {
public:
    // Created on first use and never destroyed.
    static EventBus& instance();

    EventBus(const EventBus&) = delete;
    EventBus& operator=(const EventBus&) = delete;

    // Adding a listener that is already registered changes nothing.
    void addListener(EventBusListener* listener);
    // Removing a listener that is not registered changes nothing.
    void removeListener(EventBusListener* listener);
    // Calls onAlarmEvent on every listener registered when the emit starts and still registered
    // when its turn comes, so a listener may remove itself or another one from inside the call.
    void emitAlarmEvent();

    bool hasListener(const EventBusListener* listener) const;

private:
    EventBus() = default;

    std::vector<EventBusListener*> m_listeners;
};

}  // namespace pulsa
