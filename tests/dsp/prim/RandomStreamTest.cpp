/*
 * Tests the seeded random generators. The uniform and Gaussian fills advance a caller-held 32-bit
 * state, so a run split over calls must equal one long run. The output must fit the requested
 * mean, spread or range, and the skip functions must move the state exactly as drawing would.
 */
#include "dsp/prim/Primitives.h"
#include "dsp/prim/RandomStream.h"
#include "tests/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

using namespace orvel;
using orvel::audio::complex32;
using orvel::audio::test::randomVector;

TEST (Primitives, RandomStreamsContinueExactlyAcrossCalls)
{
    for (bool gaussian : { false, true })
    {
        // Same seed twice: one draws 100 values at once, the other 37 and then 63, continuing from
        // the updated state.
        std::uint32_t whole = 12345, split = 12345;
        std::vector<float> a (100), b (100);
        auto draw = [gaussian] (float* d, int n, std::uint32_t& s) {
            if (gaussian)
                prim::randomGaussian (d, n, 0.0f, 1.0f, s);
            else
                prim::randomUniform (d, n, -1.0f, 1.0f, s);
        };
        draw (a.data(), 100, whole);
        draw (b.data(), 37, split);
        draw (b.data() + 37, 63, split);
        EXPECT_EQ (a, b);
        // The final states must agree too, so later draws stay in step.
        EXPECT_EQ (whole, split);
    }
}

TEST (Primitives, RandomStreamsHaveTheAskedDistribution)
{
    const int n = 200000;
    std::vector<float> v (static_cast<size_t> (n));
    std::uint32_t state = 1;
    prim::randomGaussian (v.data(), n, 0.5f, 2.0f, state);
    double sum = 0, sq = 0;
    for (float x : v)
    {
        sum += x;
        sq += double (x) * x;
    }
    // The standard deviation comes from E[x²] − mean². With 200000 samples, 0.03 leaves room for
    // sampling spread.
    const double mean = sum / n, sd = std::sqrt (sq / n - mean * mean);
    EXPECT_NEAR (mean, 0.5, 0.03);
    EXPECT_NEAR (sd, 2.0, 0.03);

    // This continues from the Gaussian's end state. [-3, 1) has mean -1, and hi must stay strictly
    // below 1.
    prim::randomUniform (v.data(), n, -3.0f, 1.0f, state);
    float lo = 1e9f, hi = -1e9f;
    sum = 0;
    for (float x : v)
    {
        lo = std::min (lo, x);
        hi = std::max (hi, x);
        sum += x;
    }
    EXPECT_GE (lo, -3.0f);
    EXPECT_LT (hi, 1.0f);
    EXPECT_NEAR (sum / n, -1.0, 0.02);
}

TEST (Primitives, SkippingValuesLeavesTheStateDrawingThemWould)
{
    std::vector<float> v (1100);
    for (int n : { 0, 1, 255, 256, 257, 1099 })
    {
        SCOPED_TRACE (n);
        // Each count gets its own seed. The Gaussian and then the uniform skip run back to back on
        // one state, so both must stay in step.
        std::uint32_t drawn = 987u + std::uint32_t (n), skipped = drawn;
        prim::randomGaussian (v.data(), n, 0.0f, 1.0f, drawn);
        prim::skipGaussian (n, skipped);
        EXPECT_EQ (skipped, drawn);

        prim::randomUniform (v.data(), n, 0.0f, 1.0f, drawn);
        prim::skipUniform (n, skipped);
        EXPECT_EQ (skipped, drawn);
    }
}
