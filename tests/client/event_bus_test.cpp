#include "client/event_bus.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace pulsa {
namespace {

struct RecordingListener : EventBusListener {
    RecordingListener(std::string name, std::string& log) : m_name(std::move(name)), m_log(log) {}
    void onAlarmEvent() override
    {
        m_log += m_name;
        if (m_onEvent)
            m_onEvent();
    }
    std::string m_name;
    std::string& m_log;
    std::function<void()> m_onEvent;
};

TEST(EventBusTest, CallsEachListenerOnceInRegistrationOrder)
{
    EventBus& bus = EventBus::instance();
    EXPECT_EQ(&bus, &EventBus::instance());
    bus.emitAlarmEvent();  // nobody listening: nothing happens

    std::string log;
    RecordingListener a("a", log), b("b", log), c("c", log);
    bus.addListener(&b);
    bus.addListener(&a);
    bus.addListener(&b);
    bus.addListener(&c);
    bus.emitAlarmEvent();
    EXPECT_EQ(log, "bac");

    bus.removeListener(&a);
    bus.removeListener(&a);
    log.clear();
    bus.emitAlarmEvent();
    EXPECT_EQ(log, "bc");

    bus.removeListener(&b);
    bus.removeListener(&c);
    log.clear();
    bus.emitAlarmEvent();
    EXPECT_EQ(log, "");
}

TEST(EventBusTest, ListenersMayChangeTheSetWhileBeingCalled)
{
    EventBus& bus = EventBus::instance();
    std::string log;
    RecordingListener a("a", log), b("b", log), c("c", log), late("x", log);
    // a removes itself and c, and registers a newcomer: c is skipped, the newcomer waits for the
    // next event.
    a.m_onEvent = [&] {
        bus.removeListener(&a);
        bus.removeListener(&c);
        bus.addListener(&late);
    };
    bus.addListener(&a);
    bus.addListener(&b);
    bus.addListener(&c);
    bus.emitAlarmEvent();
    EXPECT_EQ(log, "ab");
    log.clear();
    bus.emitAlarmEvent();
    EXPECT_EQ(log, "bx");
    bus.removeListener(&b);
    bus.removeListener(&late);
}

TEST(EventBusTest, DestroyedListenerLeavesTheBus)
{
    EventBus& bus = EventBus::instance();
    std::string log;
    const EventBusListener* address = nullptr;
    {
        RecordingListener gone("g", log);
        bus.addListener(&gone);
        address = &gone;
        EXPECT_TRUE(bus.hasListener(address));
    }
    EXPECT_FALSE(bus.hasListener(address));
    bus.emitAlarmEvent();
    EXPECT_EQ(log, "");
}

}  // namespace
}  // namespace pulsa
