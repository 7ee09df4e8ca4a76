#include "liveness_watch.h"

namespace pulsa {

LivenessWatch::LivenessWatch(const ConnectionSettings& settings, ArrivalCount arrivals, Probe probe,
                             std::function<void()> onLost)
    : m_settings(settings), m_arrivals(std::move(arrivals)), m_startProbe(std::move(probe)), m_onLost(std::move(onLost))
{}

void LivenessWatch::start()
{
    m_probe.cancel();
    m_lastCount = m_arrivals();
    m_heardAt = Scheduler::instance().monotonicNow();
    m_timer.startPeriodic(m_settings.livenessCheckPeriod, [this] { check(); });
}

void LivenessWatch::stop()
{
    m_timer.cancel();
    m_probe.cancel();
}

void LivenessWatch::check()
{
    const auto now = Scheduler::instance().monotonicNow();
    const auto count = m_arrivals();
    if (count != m_lastCount) {
        m_lastCount = count;
        m_heardAt = now;
        m_probe.cancel();
        return;
    }
    if (m_probe.isActive()) {
        if (now - m_probeSentAt < m_settings.probeTimeout)
            return;
        stop();
        if (m_onLost)
            m_onLost();
        return;
    }
    if (now - m_heardAt >= m_settings.quietBeforeProbe) {
        m_probeSentAt = now;
        ++m_probesSent;
        m_probe = m_startProbe();
    }
}

}  // namespace pulsa
