#include "background_task.h"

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

}  // namespace pulsa
