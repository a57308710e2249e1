#pragma once

namespace orvel::prim
{

/** The one pi of the code base; single-precision users take float (pi). */
inline constexpr double pi = 3.14159265358979323846;

} // namespace orvel::prim
