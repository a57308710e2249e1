#pragma once

#include <cstdint>

namespace orvel::prim
{

/** Seeded noise whose whole state is one 32-bit word, advanced in place. Every value costs a
    fixed number of steps (uniform one, Gaussian two), so drawing a and then b values from a
    state gives exactly the a + b values of one draw, and no value is cached anywhere else. */
void randomUniform (float* dst, int n, float low, float high, std::uint32_t& state);
void randomGaussian (float* dst, int n, float mean, float standardDeviation, std::uint32_t& state);

/** The state after n values of either kind, as if they had been drawn and thrown away; in a
    few steps whatever n is. */
void skipUniform (int n, std::uint32_t& state) noexcept;
void skipGaussian (int n, std::uint32_t& state) noexcept;

} // namespace orvel::prim
