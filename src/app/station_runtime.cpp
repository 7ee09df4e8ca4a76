#include "station_runtime.h"

#include "locale_resolution.h"
#include "memory_upkeep.h"
#include "qsettings_preferences.h"
#include "qt_translations.h"
#include "windows_alarm_ringer.h"

#include "client/pulsa_client_configuration.h"
#include "core/background_threads.h"
#include "core/qt_scheduler.h"
#include "core/service_registry.h"
#include "core/technical_alarm_sound.h"
#include "ui/frame_animation_driver.h"
#include "ui/pulsa_theme.h"
#include "update/file_downloader.h"
#include "update/installer.h"
#include "update/s3_update_checker.h"
#include "update/update_settings.h"

#include "station_icon_resource.h"

#include <QApplication>
#include <QIcon>
#include <QSettings>
#include <QTranslator>

namespace pulsa {

namespace {

// The UI thread's scheduler, made once and installed for good: gRPC threads may still post to it
// while the process exits.
void installUiScheduler()
{
    static auto* scheduler = new QtScheduler;
    Scheduler::setInstance(scheduler);
}

// In start-up order: the alarm ringer, the technical alarm conditions and their sound, the client
// configuration, the three update services (read with the administrator's update settings); the
// preferences store, which the platform provides, last.
void registerServices(StationServices services)
{
    auto& registry = ServiceRegistry::instance();
    if (!services.alarmRinger)
        services.alarmRinger = [] { return std::make_shared<WindowsAlarmRinger>(); };
    registry.registerSingleton<AlarmRinger>(std::move(services.alarmRinger));
    registry.registerSingleton<TechnicalConditions>([] { return std::make_shared<TechnicalConditions>(); });
    // Registered after the ringer and the conditions, so it goes before them.
    registry.registerSingleton<TechnicalAlarmSound>([&registry] {
        return std::make_shared<TechnicalAlarmSound>(registry.get<TechnicalConditions>(), registry.get<AlarmRinger>());
    });
    registry.registerSingleton<PulsaClientConfiguration>(
        [] { return std::make_shared<PulsaClientConfiguration>(PulsaClientConfiguration{true}); });
    const UpdateSettings updateSettings = readUpdateSettings(QSettings());
    registry.registerSingleton<IUpdateChecker>([=] { return std::make_shared<S3UpdateChecker>(updateSettings); });
    registry.registerSingleton<IFileDownloader>([=] { return std::make_shared<FileDownloader>(updateSettings); });
    registry.registerSingleton<IInstaller>([=] { return makePlatformInstaller(updateSettings); });
    if (!services.preferences)
        services.preferences = [] { return std::make_shared<QSettingsPreferences>(); };
    registry.registerSingleton<Preferences>(std::move(services.preferences));
    // The ringer is made now rather than with the first monitor unit: it finds out at start
    // whether the station can sound, and says so at once as a technical alarm.
    registry.get<TechnicalAlarmSound>();
}

std::unique_ptr<QApplication> makeApplication(int& argc, char** argv)
{
    // Qt draws glyphs larger than 64 px by filling their outlines anew on every paint; the rates on
    // the tiles of a large screen are well over that, and a second's rate updates then cost tens of
    // milliseconds on the UI thread. Up to this size they come from Qt's glyph cache instead. Set
    // before the application starts any thread, and read by Qt at its first text.
    if (!qEnvironmentVariableIsSet("QT_MAX_CACHED_GLYPH_SIZE"))
        qputenv("QT_MAX_CACHED_GLYPH_SIZE", "256");
    return std::make_unique<QApplication>(argc, argv);
}

}  // namespace

StationRuntime::StationRuntime(int& argc, char** argv, StationServices services) : m_ownApp(makeApplication(argc, argv))
{
    start(std::move(services));
}

StationRuntime::StationRuntime(StationServices services)
{
    start(std::move(services));
}

StationRuntime::~StationRuntime()
{
    // A report or picture still being drawn ends before the application object (ours or the
    // caller's) goes: it draws with the GUI's fonts.
    waitForBackgroundWork();
    // The view tree is gone: the work it abandoned (a connect in flight) unwinds now.
    runLeftoverPostedWork();
}

QApplication& StationRuntime::app() const
{
    return *qApp;
}

void StationRuntime::start(StationServices services)
{
    QCoreApplication::setOrganizationName(QStringLiteral("Pulsa"));
    QCoreApplication::setApplicationName(QStringLiteral("CentralPulsa"));
    // The settings keep the name above; windows and dialogs show the product's name.
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Central Pulsa"));
    // The installed desktop entry ("central-pulsa.desktop") and icon, so the desktop shows the
    // running station as the entry it was started from.
    QGuiApplication::setDesktopFileName(QStringLiteral("central-pulsa"));
    QApplication::setWindowIcon(QIcon(QString::fromLatin1(stationIconResourcePath())));
    installUiScheduler();
    // Animations step on the live charts' frame grid, so the window repaints once per frame.
    m_animationDriver = std::make_unique<FrameAnimationDriver>();
    m_animationDriver->install();
    // Resident memory stays flat over a long run.
    m_memoryUpkeep = std::make_unique<MemoryUpkeep>();
    registerServices(std::move(services));
    const QLocale locale = toQLocale(resolveLocale(parseLocaleName(systemLocaleName())));
    QLocale::setDefault(locale);
    m_qtTranslator = installQtTranslations(locale);
    PulsaTheme::apply(app());
}

}  // namespace pulsa
