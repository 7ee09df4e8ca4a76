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
    // Qt's thread priorities change nothing under Linux's default scheduler; a nice value does. It is
    // raised from the thread's own, so a station started under `nice` still keeps its background
    // work below its UI thread (and never lifts it above, as an absolute value could).
    const auto self = static_cast<id_t>(gettid());
    errno = 0;
    const int own = getpriority(PRIO_PROCESS, self);
    if (errno == 0)
        setpriority(PRIO_PROCESS, self, std::min(own + 10, 19));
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
