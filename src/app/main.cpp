// The station's entry: the start-up (StationRuntime), then the view tree.

#include "app/pulsa_app.h"
#include "app/screen_report.h"
#include "app/station_runtime.h"
#include "app/unix_signal_notifier.h"

#include "update/build_settings.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include <csignal>
#include <cstdio>
#include <cstring>

using namespace pulsa;

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("central-pulsa %s (build %d)\n", build::kVersionName, build::kBuildNumber);
        return 0;
    }
    StationRuntime runtime(argc, argv);
    int rc = 0;
    {
        MyApp root;
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QSize available = screen->availableGeometry().size();
            root.window().resize(root.window().size().boundedTo(available));
        }
        root.window().show();
#ifndef _WIN32
        // SIGTERM, SIGINT and SIGHUP (a logout, a system shutdown, a service manager) close the
        // station the orderly way, without asking: streams cancelled, everything written out.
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
