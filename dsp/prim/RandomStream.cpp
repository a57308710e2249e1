#include "dsp/prim/RandomStream.h"

#include "dsp/prim/Primitives.h"
#include "dsp/prim/MathConstants.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvel::prim
{

namespace
{
    constexpr std::uint32_t lcgMultiplier = 1664525u;
    constexpr std::uint32_t lcgIncrement = 1013904223u;

    // A 32-bit linear congruential step (full period for every seed) followed by an avalanche
    // mix, so neighbouring states give unrelated outputs and every bit is usable.
    inline std::uint32_t mix (std::uint32_t x)
    {
        x ^= x >> 16;
        x *= 0x7feb352du;
        x ^= x >> 15;
        x *= 0x846ca68bu;
        x ^= x >> 16;
        return x;
    }

    inline std::uint32_t nextWord (std::uint32_t& state)
    {
        state = state * lcgMultiplier + lcgIncrement;
        return mix (state);
    }

    /** Uniform in [0, 1) with 24 bits. */
    inline double unitInterval (std::uint32_t& state)
    {
        return double (nextWord (state) >> 8) * (1.0 / 16777216.0);
    }

    /** Gaussian values drawn per pass; each takes two steps of the state. */
    constexpr int gaussianPass = 256;

    /** The state after j + 1 steps from s is multiplier[j] s + increment[j]: every step of a
        pass comes straight from its start, so the steps need not wait for each other. */
    struct JumpTable
    {
        std::uint32_t multiplier[2 * gaussianPass] {};
        std::uint32_t increment[2 * gaussianPass] {};
    };

    constexpr JumpTable makeJumpTable()
    {
        JumpTable table;
        std::uint32_t m = 1u, a = 0u;
        for (int j = 0; j < 2 * gaussianPass; ++j)
        {
            m = m * lcgMultiplier;
            a = a * lcgMultiplier + lcgIncrement;
            table.multiplier[j] = m;
            table.increment[j] = a;
        }
        return table;
    }

    constexpr JumpTable jumpTable = makeJumpTable();

    inline float asFloat (std::uint32_t bits)
    {
        float f;
        std::memcpy (&f, &bits, sizeof f);
        return f;
    }

    inline std::uint32_t asBits (float f)
    {
        std::uint32_t bits;
        std::memcpy (&bits, &f, sizeof bits);
        return bits;
    }

    /** The two uniforms of each value: u1 in (0, 1], u2 in [0, 1), as before 24 bits each. */
    ORVEL_VECTOR_CLONES
    void drawUniformPairs (float* __restrict u1, float* __restrict u2, int m, std::uint32_t s)
    {
        const std::uint32_t* __restrict mul = jumpTable.multiplier;
        const std::uint32_t* __restrict add = jumpTable.increment;
        for (int j = 0; j < m; ++j)
        {
            const std::uint32_t w1 = mix (mul[2 * j] * s + add[2 * j]);
            const std::uint32_t w2 = mix (mul[2 * j + 1] * s + add[2 * j + 1]);
            u1[j] = 1.0f - float (std::int32_t (w1 >> 8)) * (1.0f / 16777216.0f);
            u2[j] = float (std::int32_t (w2 >> 8)) * (1.0f / 16777216.0f);
        }
    }

    /** Box-Muller, cosine branch, in single precision: the logarithm from the exponent and an
        odd series in (m - 1) / (m + 1), the cosine as a sine series over half a period. Both
        are within a few units in the last place and need no table and no branch, so the loop
        vectorises. */
    ORVEL_VECTOR_CLONES
    void boxMuller (const float* __restrict u1, const float* __restrict u2, float* __restrict dst, int m,
                    float mean, float standardDeviation)
    {
        constexpr float ln2 = 0.693147180559945f;
        constexpr float pi = float (prim::pi);

        for (int j = 0; j < m; ++j)
        {
            // ln u1 = e ln 2 + ln f with f in [sqrt 1/2, sqrt 2), so that f - 1 is exact near
            // u1 = 1; ln f = 2 atanh s, s = (f - 1) / (f + 1), |s| < 0.18
            const std::uint32_t bits = asBits (u1[j]);
            const std::uint32_t shifted = bits - 0x3f3504f3u; // sqrt 1/2
            const float e = float (std::int32_t (shifted) >> 23);
            const float f = asFloat (bits - (shifted & 0xff800000u));
            const float s = (f - 1.0f) / (f + 1.0f);
            const float s2 = s * s;
            const float series = 1.0f + s2 * (1.0f / 3.0f + s2 * (1.0f / 5.0f + s2 * (1.0f / 7.0f + s2 * (1.0f / 9.0f))));
            const float logU1 = e * ln2 + 2.0f * s * series;

            // cos (2 pi u2) = sin (pi y) with y = 2 |u2 - 1/2| - 1/2 in [-1/2, 1/2]
            const float p = pi * (2.0f * std::fabs (u2[j] - 0.5f) - 0.5f);
            const float p2 = p * p;
            const float sine = p * (1.0f - p2 / 6.0f * (1.0f - p2 / 20.0f * (1.0f - p2 / 42.0f * (1.0f - p2 / 72.0f
                               * (1.0f - p2 / 110.0f * (1.0f - p2 / 156.0f))))));

            // sqrt (x) = x / sqrt (x) from the reciprocal square root: an estimate from the bits
            // and three Newton steps; 0 stays 0 (math-library sqrt would keep the loop scalar)
            const float x = std::fabs (-2.0f * logU1);
            float r = asFloat (0x5f3759dfu - (asBits (x) >> 1));
            r = r * (1.5f - 0.5f * x * r * r);
            r = r * (1.5f - 0.5f * x * r * r);
            r = r * (1.5f - 0.5f * x * r * r);
            const float radius = x * r;

            dst[j] = mean + standardDeviation * (radius * sine);
        }
    }
    /** `steps` steps of the state at once: the step is the map x -> m x + a, and its powers
        double from one bit of the count to the next. */
    void advance (std::uint64_t steps, std::uint32_t& state) noexcept
    {
        std::uint32_t m = lcgMultiplier, a = lcgIncrement;
        for (; steps != 0; steps >>= 1)
        {
            if ((steps & 1u) != 0)
                state = m * state + a;
            a = m * a + a;
            m = m * m;
        }
    }
} // namespace

void randomUniform (float* dst, int n, float low, float high, std::uint32_t& state)
{
    const double span = double (high) - double (low);
    for (int i = 0; i < n; ++i)
        dst[i] = float (double (low) + span * unitInterval (state));
}

void randomGaussian (float* dst, int n, float mean, float standardDeviation, std::uint32_t& state)
{
    alignas (64) float u1[gaussianPass];
    alignas (64) float u2[gaussianPass];

    for (int done = 0; done < n; done += gaussianPass)
    {
        const int m = std::min (gaussianPass, n - done);
        drawUniformPairs (u1, u2, m, state);
        state = jumpTable.multiplier[2 * m - 1] * state + jumpTable.increment[2 * m - 1];
        boxMuller (u1, u2, dst + done, m, mean, standardDeviation);
    }
}

void skipUniform (int n, std::uint32_t& state) noexcept
{
    if (n > 0)
        advance (std::uint64_t (n), state);
}

void skipGaussian (int n, std::uint32_t& state) noexcept
{
    if (n > 0)
        advance (2 * std::uint64_t (n), state);
}

} // namespace orvel::prim
