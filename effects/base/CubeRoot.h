#pragma once

namespace zevavorevi::tarnwick {

// The cube root rounded to nearest, the same on every platform: the C
// libraries' cbrt differ from one another in the last bit for some inputs,
// and the Cabinet's limits must not.
double exactCubeRoot(double x);

} // namespace zevavorevi::tarnwick
