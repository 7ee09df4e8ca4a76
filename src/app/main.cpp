// The station's entry: the scheduler of the UI thread, the service registry, the theme and locale,
// then the view tree.

#include "app/locale_resolution.h"
#include "app/memory_upkeep.h"
#include "app/pulsa_app.h"
#include "app/qsettings_preferences.h"
#include "app/windows_alarm_ringer.h"

#include "client/grpc_bridge.h"
#include "client/pulsa_client_configuration.h"
#include "core/preferences.h"
#include "core/qt_scheduler.h"
#include "core/service_registry.h"
#include "ui/frame_animation_driver.h"
#include "ui/pulsa_theme.h"
#include "update/build_settings.h"
#include "update/file_downloader.h"
#include "update/installer.h"
#include "update/s3_update_checker.h"
#include "update/update_settings.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>

#include <cstdio>
#include <cstring>

using namespace pulsa;

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("central-pulsa %s (build %d)\n", build::kVersionName, build::kBuildNumber);
        return 0;
    }
    // Keeps gRPC initialised until after everything that may still hold a call context is gone.
    GrpcLibraryScope grpcLibrary;
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Pulsa"));
    QCoreApplication::setApplicationName(QStringLiteral("CentralPulsa"));

    // Never destroyed: gRPC threads may still post to it while the process exits.
    Scheduler::setInstance(new QtScheduler);
    // Animations step on the live charts' frame grid, so the window repaints once per frame.
    FrameAnimationDriver animationDriver;
    animationDriver.install();
    // Resident memory stays flat over a long run.
    MemoryUpkeep memoryUpkeep;

    auto& registry = ServiceRegistry::instance();
    registry.registerSingleton<AlarmRinger>([] { return std::make_shared<WindowsAlarmRinger>(); });
    registry.registerSingleton<PulsaClientConfiguration>(
        [] { return std::make_shared<PulsaClientConfiguration>(PulsaClientConfiguration{true}); });
    const UpdateSettings updateSettings = readUpdateSettings(QSettings());
    registry.registerSingleton<IUpdateChecker>([=] { return std::make_shared<S3UpdateChecker>(updateSettings); });
    registry.registerSingleton<IFileDownloader>([=] { return std::make_shared<FileDownloader>(updateSettings); });
    registry.registerSingleton<IInstaller>([=] { return makePlatformInstaller(updateSettings); });
    registry.registerSingleton<Preferences>([] { return std::make_shared<QSettingsPreferences>(); });

    QLocale::setDefault(toQLocale(resolveLocale(parseLocaleName(systemLocaleName()))));
    PulsaTheme::apply(app);

    int rc = 0;
    {
        MyApp root;
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QSize available = screen->availableGeometry().size();
            root.window().resize(root.window().size().boundedTo(available));
        }
        root.window().show();
        rc = app.exec();
    }
    return rc;
}
