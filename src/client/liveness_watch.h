#pragma once
// Tells a silent server from a lost one. A server that streams patients sends several messages a
// second; one without patients may send nothing for hours. The watch looks at the link every check
// period: once nothing at all has arrived for the quiet time, it starts one cheap call (the probe),
// which a live server answers at once. When nothing arrives within the probe timeout of that call
// either, the server is lost. Anything that arrives, on any call, proves the server alive and ends
// the probe.
//
// Arrivals are counted by the link's reactors on gRPC's threads, so an answer counts even while the
// UI thread has not yet taken it (a UI that stalled past the timeout does not make a live server look
// lost). Timing goes through the Scheduler (virtual time in tests).

#include "connection_settings.h"

#include "core/stream.h"

#include <cstdint>
#include <functional>

namespace pulsa {

class LivenessWatch {
public:
    // Messages received plus calls the server ended normally, so far, on the whole link.
    using ArrivalCount = std::function<std::uint64_t()>;
    // Starts one cheap call; destroying the subscription cancels it.
    using Probe = std::function<Subscription()>;

    LivenessWatch(const ConnectionSettings& settings, ArrivalCount arrivals, Probe probe, std::function<void()> onLost);
    LivenessWatch(const LivenessWatch&) = delete;
    LivenessWatch& operator=(const LivenessWatch&) = delete;

    // Starts watching from now (the link counts as heard from now). Restarting starts afresh.
    void start();
    // Stops watching and cancels a probe under way. onLost runs at most once per start.
    void stop();

    bool isWatching() const { return m_timer.isActive(); }
    bool isProbing() const { return m_probe.isActive(); }
    int probesSent() const { return m_probesSent; }

private:
    void check();

    ConnectionSettings m_settings;
    ArrivalCount m_arrivals;
    Probe m_startProbe;
    std::function<void()> m_onLost;
    std::uint64_t m_lastCount = 0;
    Micros m_heardAt{0};
    Micros m_probeSentAt{0};
    Subscription m_probe;
    int m_probesSent = 0;
    Timer m_timer;
};

}  // namespace pulsa
