#include "pulsa_curves.h"

#include <cmath>
#include <numbers>

namespace pulsa::PulsaCurves {

namespace {

double cubic(double a, double b, double m)
{
    return 3 * a * (1 - m) * (1 - m) * m + 3 * b * (1 - m) * m * m + m * m * m;
}

double bounceOut(double t)
{
    if (t < 1.0 / 2.75)
        return 7.5625 * t * t;
    if (t < 2 / 2.75) {
        t -= 1.5 / 2.75;
        return 7.5625 * t * t + 0.75;
    }
    if (t < 2.5 / 2.75) {
        t -= 2.25 / 2.75;
        return 7.5625 * t * t + 0.9375;
    }
    t -= 2.625 / 2.75;
    return 7.5625 * t * t + 0.984375;
}

}  // namespace

double ease(double t)
{
    constexpr double a = 0.25, b = 0.1, c = 0.25, d = 1.0;
    if (t <= 0)
        return 0;
    if (t >= 1)
        return 1;
    // Solve x(m) = t by bisection, then evaluate y(m).
    double lo = 0, hi = 1;
    for (int i = 0; i < 40; ++i) {
        const double mid = (lo + hi) / 2;
        if (cubic(a, c, mid) < t)
            lo = mid;
        else
            hi = mid;
    }
    return cubic(b, d, (lo + hi) / 2);
}

double bounceIn(double t)
{
    if (t <= 0)
        return 0;
    if (t >= 1)
        return 1;
    return 1.0 - bounceOut(1.0 - t);
}

double elasticInOut(double t)
{
    constexpr double period = 0.4;
    constexpr double s = period / 4.0;
    constexpr double twoPi = 2 * std::numbers::pi;
    if (t <= 0)
        return 0;
    if (t >= 1)
        return 1;
    t = 2.0 * t - 1.0;
    if (t < 0.0)
        return -0.5 * std::pow(2.0, 10.0 * t) * std::sin((t - s) * twoPi / period);
    return std::pow(2.0, -10.0 * t) * std::sin((t - s) * twoPi / period) * 0.5 + 1.0;
}

}  // namespace pulsa::PulsaCurves
