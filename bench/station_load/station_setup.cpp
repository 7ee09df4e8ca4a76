#include "station_setup.h"

#include "app/windows_alarm_ringer.h"
#include "client/pulsa_client_configuration.h"
#include "core/in_memory_preferences.h"
#include "core/qt_scheduler.h"
#include "core/service_registry.h"
#include "ui/pulsa_theme.h"

#include <QApplication>

namespace station_load {

using namespace pulsa;

StationSetup::StationSetup(QApplication& app)
{
    Scheduler::setInstance(new QtScheduler);  // never destroyed: gRPC threads may post until exit
    auto& registry = ServiceRegistry::instance();
    registry.registerSingleton<AlarmRinger>([] { return std::make_shared<WindowsAlarmRinger>(); });
    registry.registerSingleton<PulsaClientConfiguration>(
        [] { return std::make_shared<PulsaClientConfiguration>(PulsaClientConfiguration{true}); });
    registry.registerSingleton<Preferences>([] { return std::make_shared<InMemoryPreferences>(); });
    PulsaTheme::apply(app);
    m_animationDriver = std::make_unique<FrameAnimationDriver>();
    m_animationDriver->install();
    m_memoryUpkeep = std::make_unique<MemoryUpkeep>();
}

}  // namespace station_load
