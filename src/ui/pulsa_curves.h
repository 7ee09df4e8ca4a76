#pragma once
// Animation curves of the views, as pure functions of t in [0, 1].

namespace pulsa::PulsaCurves {

// Cubic Bézier (0.25, 0.1) (0.25, 1.0): the standard "ease".
double ease(double t);
// Bounce towards the start: 1 − bounceOut(1 − t).
double bounceIn(double t);
// Elastic in-out with a period of 0.4.
double elasticInOut(double t);

}  // namespace pulsa::PulsaCurves
