// The station's entry: the start-up (StationRuntime), then the view tree.

#include "app/pulsa_app.h"
#include "app/screen_report.h"
#include "app/station_options.h"
#include "app/station_runtime.h"
#include "app/unix_signal_notifier.h"

#include "journal/journal_options.h"
#include "update/build_settings.h"

#include <QApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>

#include <csignal>
#include <cstdio>
#include <cstring>

using namespace pulsa;

int main(int argc, char** argv)
{
    // Before the application object: printing the version needs no display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("central-pulsa %s (build %d)\n", build::kVersionName, build::kBuildNumber);
            return 0;
        }
    }
    StationRuntime runtime(argc, argv);
    // Qt's own arguments (-platform, -display …) are gone by now.
    const ParsedStationOptions parsed = parseStationArguments(QCoreApplication::arguments().mid(1));
    if (parsed.error) {
        std::fprintf(stderr, "%s\n", qPrintable(*parsed.error));
        return 2;
    }
    bool fullScreen = parsed.options.fullScreen;
    if (!fullScreen) {
        const QVariant setting = QSettings().value(QStringLiteral("fullScreen"));
        if (setting.isValid()) {
            const std::optional<bool> value = parseSettingsSwitch(setting);
            if (!value)
                qWarning().noquote() << "settings: fullScreen must be true or false, not" << setting.toString()
                                     << "- the window is not full screen";
            fullScreen = value.value_or(false);
        }
    }
    int rc = 0;
    {
        // The journal from the settings ("journal/path", "journal/hours", "journal/maxMegabytes"); it
        // opens on a thread of its own, and the station monitors whatever becomes of it.
        MyApp root(JournalOptions::from(readJournalSettings(QSettings())));
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QSize available = screen->availableGeometry().size();
            root.window().resize(root.window().size().boundedTo(available));
        }
        if (fullScreen)
            root.window().showFullScreen();
        else
            root.window().show();
#ifndef _WIN32
        // SIGTERM, SIGINT and SIGHUP (a logout, a system shutdown, a service manager) close the
        // station the orderly way, without asking: streams cancelled, the journal written out and
        // closed (within its bound) as the view tree ends.
        // SIGUSR1 writes what the screen shows on standard output.
        UnixSignalNotifier signalNotifier({SIGTERM, SIGINT, SIGHUP, SIGUSR1});
        QObject::connect(&signalNotifier, &UnixSignalNotifier::received, [&root, &runtime](int signalNumber) {
            if (signalNumber == SIGUSR1) {
                for (const QByteArray& line : screenReport(root))
                    std::printf("%s\n", line.constData());
                std::fflush(stdout);
                return;
            }
            std::fprintf(stderr, "closing on signal %d\n", signalNumber);
            root.window().closeWithoutAsking();
            runtime.app().quit();
        });
#endif
        rc = runtime.app().exec();
    }
    return rc;
}
