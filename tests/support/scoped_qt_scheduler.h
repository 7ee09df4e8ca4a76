#pragma once
// Installs the program's Qt scheduler as the process-wide scheduler for the lifetime of this object,
// for tests that run the real event loop (network, threads).

#include "core/qt_scheduler.h"

namespace pulsa {

class ScopedQtScheduler : public QtScheduler {
public:
    ScopedQtScheduler() : m_previous(Scheduler::hasInstance() ? &Scheduler::instance() : nullptr)
    {
        Scheduler::setInstance(this);
    }
    ~ScopedQtScheduler() override { Scheduler::setInstance(m_previous); }

private:
    Scheduler* m_previous;
};

}  // namespace pulsa
