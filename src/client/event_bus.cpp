#include "event_bus.h"

#include <algorithm>

namespace pulsa {

EventBusListener::~EventBusListener()
{
    // Never leave a dangling pointer behind in the process-wide bus.
    EventBus::instance().removeListener(this);
}

EventBus& EventBus::instance()
{
    // Deliberately leaked: listeners may still leave the bus while static objects are destroyed.
    static EventBus* const bus = new EventBus;
    return *bus;
}

void EventBus::addListener(EventBusListener* listener)
{
    if (listener && !hasListener(listener))
        m_listeners.push_back(listener);
}

void EventBus::removeListener(EventBusListener* listener)
{
    std::erase(m_listeners, listener);
}

bool EventBus::hasListener(const EventBusListener* listener) const
{
    return std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end();
}

void EventBus::emitAlarmEvent()
{
    // Iterate over a snapshot: listeners may change the set while being called.
    const std::vector<EventBusListener*> snapshot = m_listeners;
    for (EventBusListener* listener : snapshot) {
        if (hasListener(listener))
            listener->onAlarmEvent();
    }
}

}  // namespace pulsa
