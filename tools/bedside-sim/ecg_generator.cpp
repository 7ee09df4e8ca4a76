#include "ecg_generator.h"

#include <algorithm>
#include <cmath>

namespace pulsa::sim {

namespace {

constexpr double kDt = 1.0 / EcgGenerator::kSampleRate;

double wave(double t, double centre, double width, double amplitude)
{
    const double d = (t - centre) / width;
    if (d > 6.0 || d < -6.0)
        return 0.0;
    return amplitude * std::exp(-0.5 * d * d);
}

}  // namespace

EcgGenerator::EcgGenerator(uint64_t seed) : m_random(seed)
{
    m_sinceR = m_random.uniform() * 0.5;
}

// One beat's deflections at `sinceR` seconds from its R peak. P and T waves move closer to the QRS complex
// at fast rates, as the PR and QT intervals shorten; the QRS complex keeps its width.
double EcgGenerator::beat(double sinceR, double period)
{
    const double s = std::clamp(std::sqrt(period), 0.55, 1.0);
    double v = 0.0;
    v += wave(sinceR, -0.15 * s, 0.020 * s, 120.0);  // P
    v += wave(sinceR, -0.024, 0.008, -110.0);        // Q
    v += wave(sinceR, 0.0, 0.010, 1150.0);           // R
    v += wave(sinceR, 0.026, 0.009, -280.0);         // S
    v += wave(sinceR, 0.25 * s, 0.045 * s, 290.0);   // T
    return v;
}

void EcgGenerator::generate(int count, int hr, int rr, std::vector<int32_t>& out)
{
    out.reserve(out.size() + static_cast<size_t>(std::max(count, 0)));
    const double breathHz = rr > 0 ? rr / 60.0 : 0.1;
    for (int i = 0; i < count; ++i) {
        m_sinceR += kDt;
        if (hr > 0) {
            const double target = 60.0 / hr;
            if (!m_beating) {
                // Leaving a flat run: the next beat comes one period after the last one, or at once.
                m_beating = true;
                m_nextPeriod = target;
                if (m_sinceR > m_period + target)
                    m_sinceR = m_period;
            }
            if (m_sinceR >= m_period) {
                m_sinceR -= m_period;
                m_period = m_nextPeriod;
                m_nextPeriod = target * (1.0 + 0.015 * m_random.gauss());
            }
        } else {
            m_beating = false;
        }

        double v = beat(m_sinceR, m_period);
        if (m_beating)
            v += beat(m_sinceR - m_period, m_nextPeriod);  // the P wave of the coming beat

        m_breathPhase += breathHz * kDt;
        if (m_breathPhase >= 1.0)
            m_breathPhase -= 1.0;
        v += 60.0 * std::sin(2.0 * M_PI * m_breathPhase);
        v += 8.0 * m_random.gauss();
        out.push_back(static_cast<int32_t>(std::lround(v)));
    }
}

}  // namespace pulsa::sim
