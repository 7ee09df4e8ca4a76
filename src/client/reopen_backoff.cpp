#include "reopen_backoff.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace pulsa {

namespace {

// UI thread only, like every reopening.
double processRandom()
{
    static std::mt19937_64 generator{std::random_device{}()};
    return std::uniform_real_distribution<double>(0.0, 1.0)(generator);
}

}  // namespace

ReopenBackoff::ReopenBackoff(const ConnectionSettings& settings)
    : m_first(settings.firstReopenDelay), m_max(settings.maxReopenDelay), m_jitter(settings.reopenJitter),
      m_random(settings.random ? settings.random : processRandom)
{}

Micros ReopenBackoff::nextDelay()
{
    const int failure = ++m_failures;
    if (failure == 1)
        return Micros(0);
    // first, 2 × first, 4 × first, … capped; the exponent is capped too so it cannot overflow.
    const double base =
        std::min(double(m_max.count()), double(m_first.count()) * std::pow(2.0, std::min(failure - 2, 30)));
    const double varied = base * (1.0 + m_jitter * (2.0 * m_random() - 1.0));
    const double ms = std::clamp(varied, 0.0, double(m_max.count()));
    return Micros(static_cast<Micros::rep>(ms * 1000.0));
}

}  // namespace pulsa
