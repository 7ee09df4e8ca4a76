#pragma once
// Synthetic lead-II ECG at 128 samples per second in microvolts: P wave, QRS complex and T wave per
// beat at the given heart rate, baseline wander at the respiratory rate and a little noise.

#include "sim_random.h"

#include <cstdint>
#include <vector>

namespace pulsa::sim {

class EcgGenerator {
public:
    static constexpr int kSampleRate = 128;

    explicit EcgGenerator(uint64_t seed = 0);

    // Appends `count` samples. A heart rate of zero or below (asystole, a status code) gives a flat trace
    // with only wander and noise; beats resume as soon as the rate is positive again.
    void generate(int count, int hr, int rr, std::vector<int32_t>& out);

private:
    static double beat(double sinceR, double period);

    SimRandom m_random;
    double m_sinceR = 0.0;  // seconds since the last R peak
    double m_period = 1.0;  // length of the current beat, seconds
    double m_nextPeriod = 1.0;
    double m_breathPhase = 0.0;
    bool m_beating = false;
};

}  // namespace pulsa::sim
