#include "background_threads.h"

#include <QThreadPool>
#include <QtGlobal>
#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace pulsa {

void lowerCurrentThreadPriority()
{
#ifdef Q_OS_LINUX
    // Qt's thread priorities change nothing under Linux's default scheduler; a nice value does.
    // Background work goes ten steps below the process's main (UI) thread, so a station started
    // under `nice` still keeps it below its UI thread (and never lifts it above, as an absolute
    // value could). Measured from the main thread, not this one, so that a pool thread that runs
    // this before every task stays where it is instead of sinking to 19 by its second task.
    errno = 0;
    const int ui = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    if (errno != 0)
        return;
    const auto self = static_cast<id_t>(gettid());
    errno = 0;
    const int own = getpriority(PRIO_PROCESS, self);
    const int target = std::min(ui + 10, 19);
    if (errno == 0 && own < target)
        setpriority(PRIO_PROCESS, self, target);
#endif
}

namespace {

struct Pools {
    std::mutex mutex;
    std::vector<QThreadPool*> pools;
};

Pools& pools()
{
    static Pools* instance = new Pools;  // never destroyed, like the pools
    return *instance;
}

}  // namespace

QThreadPool* newBackgroundThreadPool()
{
    auto* pool = new QThreadPool;
    pool->setMaxThreadCount(1);
    pool->setThreadPriority(QThread::LowPriority);
    const std::lock_guard lock(pools().mutex);
    pools().pools.push_back(pool);
    return pool;
}

void waitForBackgroundWork()
{
    std::vector<QThreadPool*> all;
    {
        const std::lock_guard lock(pools().mutex);
        all = pools().pools;
    }
    for (QThreadPool* pool : all)
        pool->waitForDone();
}

}  // namespace pulsa
