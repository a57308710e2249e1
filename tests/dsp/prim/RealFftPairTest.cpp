/*
 * Checks that the paired real transform agrees with two separate single transforms forward and
 * inverts both signals back. The pair takes two real signals in one call. Spectra are compared as
 * flat float arrays of re and im pairs, with a tolerance that grows with size. The inverse is
 * unscaled, ignores the edge imaginary parts, and can start its output partway through the block.
 */
#include "dsp/prim/Primitives.h"
#include "dsp/prim/RandomStream.h"
#include "dsp/prim/RealFft.h"
#include "dsp/prim/RealFftPair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

using namespace orvel;
using namespace orvel::audio;

namespace
{
std::vector<float> noise (int n, std::uint32_t seed)
{
    std::vector<float> v (static_cast<size_t> (n));
    // seed is a copy, so equal seeds always yield equal noise.
    prim::randomUniform (v.data(), n, -1.0f, 1.0f, seed);
    return v;
}

float largestDifference (const float* a, const float* b, int n)
{
    float worst = 0.0f;
    for (int i = 0; i < n; ++i)
        worst = std::max (worst, std::abs (a[i] - b[i]));
    return worst;
}
} // namespace

TEST (RealFftPair, AgreesWithTwoRealTransformsBothWays)
{
    for (const int size : { 4, 8, 64, 512, 4096, 65536 })
    {
        SCOPED_TRACE (size);
        const int bins = size / 2 + 1;
        prim::RealFft single (size);
        prim::RealFftPair pair (size);

        const std::vector<float> a = noise (size, 1), b = noise (size, 2);

        std::vector<complex32> expectedA (static_cast<size_t> (bins)), expectedB (static_cast<size_t> (bins));
        std::vector<complex32> gotA (static_cast<size_t> (bins)), gotB (static_cast<size_t> (bins));
        single.forward (a.data(), expectedA.data());
        single.forward (b.data(), expectedB.data());
        pair.forward (a.data(), b.data(), gotA.data(), gotB.data());

        // rounding grows like log N times the spectrum's scale, sqrt(N) for noise
        const float scale = 1.0e-5f * std::sqrt (float (size)) * std::log2 (float (size));
        // 2 * bins floats cover every re and im. For size 65536 the bound is 1e-5 × 256 × 16 ≈
        // 0.041.
        EXPECT_LE (largestDifference (&gotA[0].re, &expectedA[0].re, 2 * bins), scale);
        EXPECT_LE (largestDifference (&gotB[0].re, &expectedB[0].re, 2 * bins), scale);
        EXPECT_EQ (gotA[0].im, 0.0f);
        EXPECT_EQ (gotB[size_t (bins - 1)].im, 0.0f);

        // the inverse ignores the edge bins' imaginary parts, as the real one does
        gotA[0].im = 5.0f;
        gotB[size_t (bins - 1)].im = -5.0f;
        std::vector<float> backA (static_cast<size_t> (size)), backB (static_cast<size_t> (size)), tailA (static_cast<size_t> (size / 2)), tailB (static_cast<size_t> (size / 2));
        pair.inverse (gotA.data(), gotB.data(), backA.data(), backB.data());
        // With start at size / 2 and half-size buffers, only the second half of each signal is
        // written.
        pair.inverse (gotA.data(), gotB.data(), tailA.data(), tailB.data(), size / 2);
        EXPECT_EQ (gotA[0].im, 5.0f) << "the spectra are left as they were";

        // The inverse is unscaled, so dividing by size restores the input.
        for (float& v : backA)
            v /= float (size);
        for (float& v : backB)
            v /= float (size);
        EXPECT_LE (largestDifference (backA.data(), a.data(), size), 1.0e-5f);
        EXPECT_LE (largestDifference (backB.data(), b.data(), size), 1.0e-5f);

        // from `start` on: the same samples, written from the start of the destination
        for (int t = 0; t < size / 2; ++t)
        {
            // Dividing by a power of two and multiplying back is exact in float, so the tail must
            // equal the full inverse bit for bit.
            EXPECT_EQ (tailA[size_t (t)], backA[size_t (size / 2 + t)] * float (size));
            EXPECT_EQ (tailB[size_t (t)], backB[size_t (size / 2 + t)] * float (size));
        }
    }
}
