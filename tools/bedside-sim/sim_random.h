#pragma once
// Small seeded random source whose sequence is the same on every platform and library version, so a
// simulator run is reproducible from its seed.

#include <cmath>
#include <cstdint>

namespace pulsa::sim {

class SimRandom {
public:
    explicit SimRandom(uint64_t seed = 0) : m_state(seed) {}

    uint64_t next()
    {
        uint64_t z = (m_state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }

    // Uniform in [0, 1).
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

    // Uniform integer in [low, high].
    int range(int low, int high)
    {
        if (high <= low)
            return low;
        return low + static_cast<int>(next() % static_cast<uint64_t>(high - low + 1));
    }

    bool chance(double p) { return uniform() < p; }

    // Standard normal deviate (Box-Muller).
    double gauss()
    {
        double u1 = uniform();
        if (u1 < 1e-300)
            u1 = 1e-300;
        const double u2 = uniform();
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2);
    }

    // Derives an independent stream for a sub-object (a patient, a recording) from this seed.
    static uint64_t mix(uint64_t seed, uint64_t salt)
    {
        SimRandom r(seed ^ (salt * 0xd1b54a32d192ed03ULL));
        r.next();
        return r.next();
    }

private:
    uint64_t m_state;
};

}  // namespace pulsa::sim
