#pragma once
// SIGINT, SIGTERM and (where there is one) SIGHUP, a closed terminal or a logout, end a program's
// event loop: the handler only sets a flag, which a timer on the loop reads every 100 ms, so the
// program leaves its loop and cleans up as it would on a normal end.

#include <QCoreApplication>
#include <QTimer>

#include <csignal>
#include <functional>

namespace pulsa::tools {

inline volatile std::sig_atomic_t g_terminationRequested = 0;

// On a signal, runs `stop` (by default the application's quit) once, on the event loop.
inline void quitOnTerminationSignals(QCoreApplication& app, std::function<void()> stop = {})
{
    if (!stop)
        stop = [&app] { app.quit(); };
    auto onSignal = [](int) { g_terminationRequested = 1; };
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
#ifdef SIGHUP
    std::signal(SIGHUP, onSignal);
#endif
    auto* poll = new QTimer(&app);
    QObject::connect(poll, &QTimer::timeout, &app, [poll, stop = std::move(stop)] {
        if (g_terminationRequested) {
            poll->stop();
            stop();
        }
    });
    poll->start(100);
}

}  // namespace pulsa::tools
