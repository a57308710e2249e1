#pragma once

#include <cstdint>

namespace orvel::prim
{

/** Seeded noise whose whole state is one 32-bit word, advanced in place. Every value costs a
    fixed number of steps (uniform one, Gaussian two), so drawing a and then b values from a
    state gives exactly the a + b values of one draw, and no value is cached anywhere else. */
void randomUniform (float* dst, int n, float low, float high, std::uint32_t& state);
void randomGaussian (float* dst, int n, float mean, float standardDeviation, std::uint32_t& state);

} // namespace orvel::prim
