#pragma once
// How a server connection watches its link and reopens its streams. The defaults are the station's;
// tests shorten every duration by one factor (scaledBy) to run minutes of link time in seconds.

#include "core/scheduler.h"

#include <cstddef>
#include <functional>
#include <optional>

namespace pulsa {

struct ConnectionSettings {
    // HTTP/2 keepalive pings; none by default. A server on gRPC's default settings accepts a ping
    // only every 5 minutes while it sends no data and answers more with GOAWAY "too_many_pings",
    // which ends every call of the connection; the liveness probe below does the pings' work.
    std::optional<Millis> keepaliveTime;
    Millis keepaliveTimeout = std::chrono::seconds(20);

    // Liveness: once nothing at all has arrived from the server for quietBeforeProbe, one cheap
    // call asks it for a sign of life; when nothing arrives within probeTimeout of that call either,
    // the server is lost. The link is looked at every livenessCheckPeriod.
    Millis quietBeforeProbe = std::chrono::seconds(2);
    Millis probeTimeout = std::chrono::seconds(8);
    Millis livenessCheckPeriod = std::chrono::milliseconds(500);

    // A failed stream is reopened at once the first time, then after firstReopenDelay, doubling up
    // to maxReopenDelay, each delay varied by ± reopenJitter of itself; a stream that delivers a
    // message starts again from "at once".
    Millis firstReopenDelay = std::chrono::seconds(1);
    Millis maxReopenDelay = std::chrono::seconds(30);
    double reopenJitter = 0.2;
    // Uniform in [0, 1); none: a process-wide generator seeded at random.
    std::function<double()> random;

    // How long an attempt of the registry to reconnect a kept server may take before it is given up
    // and tried again later. Calls carry no deadline, and the channel gives a connection attempt
    // far longer than this, so a server behind a dead link would otherwise hold the attempt for
    // good. A live server answers within milliseconds; the limit is as long as the liveness watch
    // gives a slow one.
    Millis connectAttemptLimit = std::chrono::seconds(10);

    // The most patients one server may feed: a longer patient list fails the connect, and
    // admissions beyond it are ignored (logged). No ward comes near it; a hostile server that
    // lists 100 000 patients would otherwise take gigabytes and the UI thread with them.
    std::size_t maxPatients = 256;

    // Every duration multiplied by factor (at least 1 ms each).
    ConnectionSettings scaledBy(double factor) const
    {
        auto scale = [factor](Millis d) {
            return std::max(Millis(1), Millis(static_cast<Millis::rep>(static_cast<double>(d.count()) * factor)));
        };
        ConnectionSettings s = *this;
        if (s.keepaliveTime)
            s.keepaliveTime = scale(*s.keepaliveTime);
        s.keepaliveTimeout = scale(s.keepaliveTimeout);
        s.quietBeforeProbe = scale(s.quietBeforeProbe);
        s.probeTimeout = scale(s.probeTimeout);
        s.livenessCheckPeriod = scale(s.livenessCheckPeriod);
        s.firstReopenDelay = scale(s.firstReopenDelay);
        s.maxReopenDelay = scale(s.maxReopenDelay);
        s.connectAttemptLimit = scale(s.connectAttemptLimit);
        return s;
    }
};

}  // namespace pulsa
