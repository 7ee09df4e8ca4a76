#include "thread_priority.h"

#include <QThreadPool>
#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace pulsa {

void lowerCurrentThreadPriority()
{
#ifdef Q_OS_LINUX
    // Qt's thread priorities change nothing under Linux's default scheduler; a nice value does.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
#endif
}

QThreadPool* newBackgroundThreadPool()
{
    auto* pool = new QThreadPool;
    pool->setMaxThreadCount(1);
    pool->setThreadPriority(QThread::LowPriority);
    return pool;
}

}  // namespace pulsa
