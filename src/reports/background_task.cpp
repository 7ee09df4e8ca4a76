#include "background_task.h"

namespace pulsa {

QThreadPool& reportThreadPool()
{
    static QThreadPool* pool = newBackgroundThreadPool();
    return *pool;
}

}  // namespace pulsa
