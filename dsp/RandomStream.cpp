#include "dsp/RandomStream.h"

#include <cmath>

namespace orvel::prim
{

// A 32-bit linear congruential step (full period for every seed) followed by an avalanche
// mix, so neighbouring states give unrelated outputs and every bit is usable.
static inline std::uint32_t nextWord (std::uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    std::uint32_t x = state;
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

/** Uniform in [0, 1) with 24 bits. */
static inline double unitInterval (std::uint32_t& state)
{
    return double (nextWord (state) >> 8) * (1.0 / 16777216.0);
}

void randomUniform (float* dst, int n, float low, float high, std::uint32_t& state)
{
    const double span = double (high) - double (low);
    for (int i = 0; i < n; ++i)
        dst[i] = float (double (low) + span * unitInterval (state));
}

void randomGaussian (float* dst, int n, float mean, float standardDeviation, std::uint32_t& state)
{
    // Box-Muller, keeping only the cosine branch: two steps per value and no spare value
    constexpr double twoPi = 6.283185307179586476925286766559;
    for (int i = 0; i < n; ++i)
    {
        const double u1 = 1.0 - unitInterval (state); // (0, 1]: the logarithm stays finite
        const double u2 = unitInterval (state);
        const double z = std::sqrt (-2.0 * std::log (u1)) * std::cos (twoPi * u2);
        dst[i] = float (double (mean) + double (standardDeviation) * z);
    }
}

} // namespace orvel::prim
