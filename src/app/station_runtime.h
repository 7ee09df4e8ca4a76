#pragma once
// The station's start-up, in one place for its entry, the load benchmark and the live station tests:
// the gRPC library scope, the UI thread's scheduler, the process-wide services, the application's
// names and icon, locale (with Qt's own texts in it) and theme, the frame-paced animation driver and
// the memory upkeep. The view tree is
// built by the caller (MyApp) while the runtime lives.

#include "client/grpc_bridge.h"
#include "core/alarm_ringer.h"
#include "core/preferences.h"

#include <functional>
#include <memory>

class QApplication;
class QTranslator;

namespace pulsa {

class FrameAnimationDriver;
class MemoryUpkeep;

// Services a caller may put in place of the platform's. An empty builder keeps the platform's:
// WindowsAlarmRinger and the QSettings store.
struct StationServices {
    std::function<std::shared_ptr<AlarmRinger>()> alarmRinger;
    std::function<std::shared_ptr<Preferences>()> preferences;
};

class StationRuntime {
public:
    // For a program: makes the application object, inside the gRPC library scope, so the library
    // outlives every call context still held by work queued in the application at exit.
    StationRuntime(int& argc, char** argv, StationServices services = {});
    // Where the application object exists already (a test's).
    explicit StationRuntime(StationServices services = {});
    ~StationRuntime();
    StationRuntime(const StationRuntime&) = delete;
    StationRuntime& operator=(const StationRuntime&) = delete;

    QApplication& app() const;

private:
    void start(StationServices services);

    GrpcLibraryScope m_grpcLibrary;
    std::unique_ptr<QApplication> m_ownApp;
    // Removed from the application when destroyed, so declared after it.
    std::unique_ptr<QTranslator> m_qtTranslator;
    std::unique_ptr<FrameAnimationDriver> m_animationDriver;
    std::unique_ptr<MemoryUpkeep> m_memoryUpkeep;
};

}  // namespace pulsa
