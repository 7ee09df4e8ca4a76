#include "event_loop.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace pulsa::bench {

void runEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool runEventLoopUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        runEventLoop(50);
    }
    return true;
}

}  // namespace pulsa::bench
