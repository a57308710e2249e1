/*
 * Tests the vector math helpers: aligned allocation, overlapping moves, element-wise arithmetic in
 * and out of place, and clamping. It also covers reductions, type conversion, complex products,
 * tone generation, zero-stuffing and a scope guard for flush-to-zero. Each result is compared with
 * a scalar loop, std::complex or an exact expected list. Lengths such as 37 and the placement of
 * odd values reach both bulk and leftover elements.
 */
#include "dsp/prim/MathConstants.h"
#include "dsp/prim/Primitives.h"
#include "tests/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

using namespace orvel;
using orvel::audio::complex32;
using orvel::audio::test::randomVector;

TEST (Primitives, AllocationsAreSixtyFourByteAlignedAndZeroSizeIsNull)
{
    for (int n : { 1, 3, 17, 1000 })
    {
        float* p = prim::allocate<float> (n);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (reinterpret_cast<std::uintptr_t> (p) % 64, 0u);
        prim::alignedFree (p);
    }
    EXPECT_EQ (prim::allocate<float> (0), nullptr);
}

TEST (Primitives, MoveHandlesOverlapBothWays)
{
    std::vector<float> v { 0, 1, 2, 3, 4, 5 };
    // Source first, destination second: {0,1,2,3} is copied two places right over itself. A plain
    // forward copy would read back its own writes and give 0,1,0,1,0,1.
    prim::move (v.data(), v.data() + 2, 4);
    EXPECT_EQ (v, (std::vector<float> { 0, 1, 0, 1, 2, 3 }));
    // Copying {0,1,2,3} from indices 2–5 to 0–3: a backward copy would overwrite v[3] before
    // reading it, so the direction has to follow the overlap.
    prim::move (v.data() + 2, v.data(), 4);
    EXPECT_EQ (v, (std::vector<float> { 0, 1, 2, 3, 2, 3 }));
}

TEST (Primitives, ArithmeticIsInPlaceWithDestinationFirst)
{
    std::vector<float> a { 1, 2, 3 }, b { 4, 5, 7 };
    auto d = a;
    // The two-pointer forms read the first pointer and update the second in place.
    prim::add (b.data(), d.data(), 3);
    EXPECT_EQ (d, (std::vector<float> { 5, 7, 10 }));
    d = a;
    prim::subtract (b.data(), d.data(), 3); // dst - src
    // That is 1 − 4, 2 − 5 and 3 − 7.
    EXPECT_EQ (d, (std::vector<float> { -3, -3, -4 }));
    d = a;
    prim::multiply (b.data(), d.data(), 3);
    EXPECT_EQ (d, (std::vector<float> { 4, 10, 21 }));
    // The scalar overload scales d in place: 4, 10 and 21 halved.
    prim::multiply (0.5f, d.data(), 3);
    EXPECT_EQ (d, (std::vector<float> { 2, 5, 10.5f }));
}

TEST (Primitives, OutOfPlaceArithmeticEqualsTheInPlaceFormsEvenIntoAnOperand)
{
    // an odd length, so both the vector body and the remainder are checked
    const int n = 37;
    // Four seeds give two operands and two per-sample gain vectors.
    const auto a = randomVector (n, 1), b = randomVector (n, 2), ga = randomVector (n, 3), gb = randomVector (n, 4);
    const float gainA = 0.7f, gainB = -1.3f;

    struct Case
    {
        const char* name;
        std::function<void (const float*, const float*, float*)> outOfPlace;
        std::function<float (int)> expected;
    };
    // Every case goes through one out-of-place signature, and "gain" ignores its second operand.
    const std::vector<Case> cases {
        { "add", [] (const float* x, const float* y, float* d) { prim::add (x, y, d, n); },
          [&] (int i) { return a[size_t (i)] + b[size_t (i)]; } },
        { "subtract", [] (const float* x, const float* y, float* d) { prim::subtract (x, y, d, n); },
          [&] (int i) { return a[size_t (i)] - b[size_t (i)]; } },
        { "multiply", [] (const float* x, const float* y, float* d) { prim::multiply (x, y, d, n); },
          [&] (int i) { return a[size_t (i)] * b[size_t (i)]; } },
        { "gain", [&] (const float* x, const float*, float* d) { prim::multiply (gainA, x, d, n); },
          [&] (int i) { return a[size_t (i)] * gainA; } },
        { "weighted", [&] (const float* x, const float* y, float* d) { prim::weightedSum (x, gainA, y, gainB, d, n); },
          [&] (int i) {
              // Two statements keep each product rounded to float before the add, since
              // contraction into a fused multiply-add is only allowed within one expression.
              const float p = a[size_t (i)] * gainA, q = b[size_t (i)] * gainB;
              return p + q;
          } },
        { "weighted per sample",
          [&] (const float* x, const float* y, float* d) { prim::weightedSum (x, ga.data(), y, gb.data(), d, n); },
          [&] (int i) {
              const float p = a[size_t (i)] * ga[size_t (i)], q = b[size_t (i)] * gb[size_t (i)];
              return p + q;
          } },
    };

    for (const auto& c : cases)
    {
        // The -9 prefill exposes any element left unwritten.
        auto separate = std::vector<float> (size_t (n), -9.0f);
        auto intoA = a, intoB = b;
        c.outOfPlace (a.data(), b.data(), separate.data());
        // The destination aliases the first operand here and the second on the next line. Both
        // must equal the separate result, so no input may be overwritten before it is read.
        c.outOfPlace (intoA.data(), b.data(), intoA.data());
        c.outOfPlace (a.data(), intoB.data(), intoB.data());
        for (int i = 0; i < n; ++i)
        {
            // bit for bit: the products are rounded before the sum, as separate passes do
            EXPECT_EQ (separate[size_t (i)], c.expected (i)) << c.name << " at " << i;
            EXPECT_EQ (intoA[size_t (i)], separate[size_t (i)]) << c.name << " into a at " << i;
            EXPECT_EQ (intoB[size_t (i)], separate[size_t (i)]) << c.name << " into b at " << i;
        }
    }
}

TEST (Primitives, ClampAppliesLowThenHighAndPassesNaN)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> src { -2, -0.5f, 0.5f, 2, nan }, dst (5);
    // With range [-1, 1], -2 and 2 are clipped, inside values pass, and NaN stays NaN.
    prim::clamp (src.data(), dst.data(), 5, -1, 1);
    EXPECT_EQ (std::vector<float> (dst.begin(), dst.begin() + 4), (std::vector<float> { -1, -0.5f, 0.5f, 1 }));
    EXPECT_TRUE (std::isnan (dst[4]));

    // With low 1 and high -1, each value is first raised to at least 1 and then capped at -1,
    // leaving -1 everywhere.
    prim::clamp (src.data(), dst.data(), 4, 1, -1); // low above high: everything ends at high
    EXPECT_EQ (std::vector<float> (dst.begin(), dst.begin() + 4), (std::vector<float> (4, -1.0f)));
}

TEST (Primitives, MaximumIsSignedAndZeroWhenEmpty)
{
    std::vector<float> negative { -3, -2 };
    // Signed maximum: -2 wins even though -3 has the larger magnitude.
    EXPECT_EQ (prim::maximum (negative.data(), 2), -2.0f);
    EXPECT_EQ (prim::maximum (nullptr, 0), 0.0f);
}

TEST (Primitives, LargestMagnitudePassesOverNaNAndTellsWhetherAllAreFinite)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        int at; // where the odd sample goes, in 19 samples whose largest magnitude is 0.9
        float value;
        float peak;
        bool finite;
    };
    // Odd values go at the head, the middle and the tail. NaN is passed over so the peak stays
    // 0.9, -inf yields +inf, and a zero changes nothing.
    for (const Case& c : { Case { 3, -2.5f, 2.5f, true }, Case { 17, 4.0f, 4.0f, true }, Case { 0, nan, 0.9f, false },
                           Case { 18, nan, 0.9f, false }, Case { 9, -inf, inf, false }, Case { 5, 0.0f, 0.9f, true } })
    {
        auto v = randomVector (19, 7);
        for (auto& x : v)
            x *= 0.5f;
        // The planted -0.9 is the peak the Case comment names.
        v[11] = -0.9f;
        v[size_t (c.at)] = c.value;
        // finite starts opposite to the expected answer, so the check only passes if
        // largestMagnitude writes it.
        bool finite = ! c.finite;
        EXPECT_EQ (prim::largestMagnitude (v.data(), 19, finite), c.peak) << c.value << " at " << c.at;
        EXPECT_EQ (finite, c.finite) << c.value << " at " << c.at;
    }
    bool finite = false;
    // Empty input gives a peak of 0 and reports all finite.
    EXPECT_EQ (prim::largestMagnitude (nullptr, 0, finite), 0.0f);
    EXPECT_TRUE (finite);
}

TEST (Primitives, SumIsCloseToTheSerialSumAndNonFiniteForNaNOrInfinity)
{
    for (int n : { 0, 5, 8, 37, 1000 })
    {
        const auto v = randomVector (n, unsigned (n));
        double serial = 0.0;
        for (float x : v)
            serial += x;
        // The tolerance grows with n to allow for rounding that differs from the serial double
        // loop. n = 0 allows no error, so an empty sum must be exactly 0.
        EXPECT_NEAR (prim::sum (v.data(), n), serial, 1e-5 * n) << n;
    }
    for (float odd : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
        for (int at : { 2, 35 })
        {
            auto v = randomVector (37, 3);
            // A NaN or an infinity near the start or near the end of 37 values must reach the
            // total.
            v[size_t (at)] = odd;
            EXPECT_FALSE (std::isfinite (prim::sum (v.data(), 37))) << odd << " at " << at;
        }
}

TEST (Primitives, ConversionsRoundToNearest)
{
    // 1 + 1e-9 is far closer to 1 than the spacing of floats near 1, so it rounds to exactly 1.0f.
    const double src[] = { 0.1, 1.0 + 1e-9, -2.5 };
    float dst[3];
    prim::convert (src, dst, 3);
    EXPECT_EQ (dst[0], 0.1f);
    EXPECT_EQ (dst[1], 1.0f);
    EXPECT_EQ (dst[2], -2.5f);
    double back[3];
    prim::convert (dst, back, 3);
    // Widening is exact, so the float 0.1 comes back unchanged as a double.
    EXPECT_EQ (back[0], double (0.1f));
}

TEST (Primitives, ComplexMultiplyAndAccumulateMatchStdComplex)
{
    const int n = 37;
    // Each complex value takes two consecutive random floats as its real and imaginary parts.
    auto ra = randomVector (2 * n, 1), rb = randomVector (2 * n, 2), rc = randomVector (2 * n, 3);
    std::vector<complex32> a (n), b (n), prod (n), acc (n);
    for (int i = 0; i < n; ++i)
    {
        a[i] = { ra[2 * i], ra[2 * i + 1] };
        b[i] = { rb[2 * i], rb[2 * i + 1] };
        acc[i] = { rc[2 * i], rc[2 * i + 1] };
    }
    // Kept so the accumulate result can be checked as before plus product.
    const auto accBefore = acc;
    prim::complexMultiply (a.data(), b.data(), prod.data(), n);
    prim::complexMultiplyAdd (a.data(), b.data(), acc.data(), n);
    for (int i = 0; i < n; ++i)
    {
        const auto expected = std::complex<double> (a[i].re, a[i].im) * std::complex<double> (b[i].re, b[i].im);
        EXPECT_NEAR (prod[i].re, expected.real(), 1e-6);
        EXPECT_NEAR (prod[i].im, expected.imag(), 1e-6);
        EXPECT_NEAR (acc[i].re, accBefore[i].re + expected.real(), 1e-6);
        EXPECT_NEAR (acc[i].im, accBefore[i].im + expected.imag(), 1e-6);
    }
}

TEST (Primitives, ComplexMultiplySumAddsEveryPairInOnePass)
{
    // counts that take the passes of four, of two and the single product, alone and together
    const int n = 37, most = 9;
    std::vector<std::vector<complex32>> a, b;
    for (int i = 0; i < most; ++i)
    {
        const auto ra = randomVector (2 * n, 10 + unsigned (i)), rb = randomVector (2 * n, 30 + unsigned (i));
        a.emplace_back (n);
        b.emplace_back (n);
        for (int k = 0; k < n; ++k)
        {
            a.back()[size_t (k)] = { ra[size_t (2 * k)], ra[size_t (2 * k + 1)] };
            b.back()[size_t (k)] = { rb[size_t (2 * k)], rb[size_t (2 * k + 1)] };
        }
    }
    std::vector<const complex32*> pa, pb;
    for (int i = 0; i < most; ++i)
    {
        pa.push_back (a[size_t (i)].data());
        pb.push_back (b[size_t (i)].data());
    }

    // dst starts at 0.5 − 0.25i, so add false must overwrite it. With count 0 and add false the
    // result must be zero.
    for (int count = 0; count <= most; ++count)
        for (const bool add : { false, true })
        {
            std::vector<complex32> dst (n, complex32 { 0.5f, -0.25f });
            prim::complexMultiplySum (pa.data(), pb.data(), count, dst.data(), n, add);
            for (int k = 0; k < n; ++k)
            {
                std::complex<double> expected = add ? std::complex<double> (0.5, -0.25) : 0.0;
                for (int i = 0; i < count; ++i)
                {
                    const complex32 x = a[size_t (i)][size_t (k)], y = b[size_t (i)][size_t (k)];
                    expected += std::complex<double> (x.re, x.im) * std::complex<double> (y.re, y.im);
                }
                ASSERT_NEAR (dst[size_t (k)].re, expected.real(), 1e-5) << count << " pairs, value " << k << (add ? ", adding" : "");
                ASSERT_NEAR (dst[size_t (k)].im, expected.imag(), 1e-5) << count << " pairs, value " << k << (add ? ", adding" : "");
            }
        }
}

TEST (Primitives, ToneAndZeroStuffingUpsampling)
{
    std::vector<float> t (8);
    // Amplitude 2, 0.125 cycles per sample and phase 0.5 radians, as the cosine reference spells
    // out. The eight samples cover one period.
    prim::tone (t.data(), 8, 2.0f, 0.125f, 0.5f);
    for (int k = 0; k < 8; ++k)
        EXPECT_NEAR (t[k], 2.0 * std::cos (2.0 * prim::pi * 0.125 * k + 0.5), 1e-6);

    const float src[] = { 1, 2, 3 };
    float up[6];
    // Each input sample is followed by a zero, doubling the length.
    prim::upsample2 (src, up, 3);
    EXPECT_EQ (std::vector<float> (up, up + 6), (std::vector<float> { 1, 0, 2, 0, 3, 0 }));

    std::vector<complex32> c (3);
    prim::realToComplex (src, c.data(), 3);
    EXPECT_EQ (c[2].re, 3.0f);
    EXPECT_EQ (c[2].im, 0.0f);
}

TEST (Primitives, ScopedFlushToZeroFlushesDenormalsAndRestores)
{
    // The smallest normal float, so halving it gives a denormal. volatile keeps the
    // multiplications from being folded at compile time, so they run under the active
    // floating-point mode.
    volatile float tiny = std::numeric_limits<float>::min();
    {
        prim::ScopedFlushToZero ftz;
        volatile float r = tiny * 0.5f;
        EXPECT_EQ (r, 0.0f);
    }
    // Once the guard's scope ends, the earlier mode is back and the halved value survives as a
    // positive denormal.
    volatile float r = tiny * 0.5f;
    EXPECT_GT (r, 0.0f);
}
