#pragma once
// When to reopen a stream that failed. The first reopening after a stream delivered data (or after
// the first opening) happens at once; while the stream keeps failing without delivering anything,
// the delay grows exponentially with jitter up to a ceiling, so a server that refuses one call for
// good (NOT_FOUND, RESOURCE_EXHAUSTED, UNIMPLEMENTED, …) costs one call every half minute, not a
// busy UI thread.

#include "connection_settings.h"

namespace pulsa {

class ReopenBackoff {
public:
    explicit ReopenBackoff(const ConnectionSettings& settings);

    // The delay before the next reopening (zero for the first), and one more failure counted.
    Micros nextDelay();
    // The stream delivered data: the next failure reopens at once again.
    void reset() { m_failures = 0; }
    int failures() const { return m_failures; }

private:
    Millis m_first;
    Millis m_max;
    double m_jitter;
    std::function<double()> m_random;
    int m_failures = 0;
};

}  // namespace pulsa
