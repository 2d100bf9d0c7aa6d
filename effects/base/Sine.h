#pragma once

#include "effects/base/PerCpu.h"
#include "effects/base/StereoLanes.h"

namespace zevavorevi::tarnwick {

// Sine and cosine rounded to nearest, the same on every platform, for the
// arguments Densify's shaper makes: 0 to sineRangeTop. The C libraries' sin and
// cos differ from one another in the last bit for some of these; Densify's
// output must not. Outside the range (and for NaN) they are the C library's.
constexpr double sineRangeTop = 1.57079633;

double exactSine(double x);
double exactCosine(double x);

// Both lanes at once; each lane is exactSine of its own argument.
Lanes exactSine(Lanes x);

} // namespace zevavorevi::tarnwick
