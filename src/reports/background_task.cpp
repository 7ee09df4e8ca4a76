#include "background_task.h"

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace pulsa {

QThreadPool& reportThreadPool()
{
    static QThreadPool* pool = [] {
        // Never destroyed: a report still running at exit must not make the exit wait on it.
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setThreadPriority(QThread::LowPriority);
        return p;
    }();
    return *pool;
}

void lowerCurrentThreadPriority()
{
#ifdef Q_OS_LINUX
    // Qt's thread priorities change nothing under Linux's default scheduler; a nice value does.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
#endif
}

}  // namespace pulsa
