/*
 * Tests the vector primitives, their filters, the real FFT and the random streams. Most checks
 * compare against a plain reference computed in double or long double: the difference equation,
 * direct convolution and the direct DFT. Filters, transforms and random streams are run over
 * several calls or threads to show that delay lines, plans and state words carry over exactly.
 * randomVector supplies reproducible input from a seed.
 */
#include "dsp/orvel_dsp.h"
#include "dsp/prim/MathConstants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <random>
#include <thread>
#include <vector>

using namespace orvel;
using orvel::audio::complex32;

namespace
{
std::vector<float> randomVector (int n, unsigned seed)
{
    // A fixed mt19937 seed gives every run the same uniform values in [-1, 1).
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> v (static_cast<size_t> (n));
    for (auto& x : v)
        x = dist (rng);
    return v;
}
} // namespace

TEST (Primitives, AllocationsAreSixtyFourByteAlignedAndZeroSizeIsNull)
{
    for (int n : { 1, 3, 17, 1000 })
    {
        float* p = prim::allocate<float> (n);
        ASSERT_NE (p, nullptr);
        // Each block starts on a 64-byte boundary; a size of zero returns nullptr rather than a
        // block.
        EXPECT_EQ (reinterpret_cast<std::uintptr_t> (p) % 64, 0u);
        prim::alignedFree (p);
    }
    EXPECT_EQ (prim::allocate<float> (0), nullptr);
}

TEST (Primitives, MoveHandlesOverlapBothWays)
{
    std::vector<float> v { 0, 1, 2, 3, 4, 5 };
    // move behaves as if copied through a temporary. Shifting right by 2 over the overlap gives 0
    // 1 0 1 2 3, not the 0 1 0 1 0 1 a naive forward copy would smear. The left shift then reads 0
    // 1 2 3 from index 2.
    prim::move (v.data(), v.data() + 2, 4);
    EXPECT_EQ (v, (std::vector<float> { 0, 1, 0, 1, 2, 3 }));
    prim::move (v.data() + 2, v.data(), 4);
    EXPECT_EQ (v, (std::vector<float> { 0, 1, 2, 3, 2, 3 }));
}

TEST (Primitives, ArithmeticIsInPlaceWithDestinationFirst)
{
    std::vector<float> a { 1, 2, 3 }, b { 4, 5, 7 };
    auto d = a;
    // The source comes first and the destination second, updated in place.
    prim::add (b.data(), d.data(), 3);
    EXPECT_EQ (d, (std::vector<float> { 5, 7, 10 }));
    d = a;
    // Worked: 1 - 4 = -3 and 3 - 7 = -4.
    prim::subtract (b.data(), d.data(), 3); // dst - src
    EXPECT_EQ (d, (std::vector<float> { -3, -3, -4 }));
    d = a;
    prim::multiply (b.data(), d.data(), 3);
    EXPECT_EQ (d, (std::vector<float> { 4, 10, 21 }));
    // The scalar overload scales the destination in place.
    prim::multiply (0.5f, d.data(), 3);
    EXPECT_EQ (d, (std::vector<float> { 2, 5, 10.5f }));
}

TEST (Primitives, ClampAppliesLowThenHighAndPassesNaN)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> src { -2, -0.5f, 0.5f, 2, nan }, dst (5);
    // A NaN sample fails both comparisons and passes through unchanged.
    prim::clamp (src.data(), dst.data(), 5, -1, 1);
    EXPECT_EQ (std::vector<float> (dst.begin(), dst.begin() + 4), (std::vector<float> { -1, -0.5f, 0.5f, 1 }));
    EXPECT_TRUE (std::isnan (dst[4]));

    // Each value is first raised to at least 1 and then lowered to at most -1, so every value ends
    // at -1.
    prim::clamp (src.data(), dst.data(), 4, 1, -1); // low above high: everything ends at high
    EXPECT_EQ (std::vector<float> (dst.begin(), dst.begin() + 4), (std::vector<float> (4, -1.0f)));
}

TEST (Primitives, MaximumIsSignedAndZeroWhenEmpty)
{
    std::vector<float> negative { -3, -2 };
    // The result is the largest value, not the largest magnitude: -2 beats -3. Empty input gives
    // 0.
    EXPECT_EQ (prim::maximum (negative.data(), 2), -2.0f);
    EXPECT_EQ (prim::maximum (nullptr, 0), 0.0f);
}

TEST (Primitives, ConversionsRoundToNearest)
{
    const double src[] = { 0.1, 1.0 + 1e-9, -2.5 };
    float dst[3];
    // 1 + 1e-9 is nearer to 1.0f than to the next float, so rounding to nearest gives exactly 1.
    prim::convert (src, dst, 3);
    EXPECT_EQ (dst[0], 0.1f);
    EXPECT_EQ (dst[1], 1.0f);
    EXPECT_EQ (dst[2], -2.5f);
    double back[3];
    prim::convert (dst, back, 3);
    EXPECT_EQ (back[0], double (0.1f));
}

TEST (Primitives, ComplexMultiplyAndAccumulateMatchStdComplex)
{
    const int n = 37;
    // Three seeds give independent real and imaginary parts for a, b and the accumulator.
    auto ra = randomVector (2 * n, 1), rb = randomVector (2 * n, 2), rc = randomVector (2 * n, 3);
    std::vector<complex32> a (n), b (n), prod (n), acc (n);
    for (int i = 0; i < n; ++i)
    {
        a[i] = { ra[2 * i], ra[2 * i + 1] };
        b[i] = { rb[2 * i], rb[2 * i + 1] };
        acc[i] = { rc[2 * i], rc[2 * i + 1] };
    }
    // accBefore is kept because complexMultiplyAdd adds the product into acc in place.
    const auto accBefore = acc;
    prim::complexMultiply (a.data(), b.data(), prod.data(), n);
    prim::complexMultiplyAdd (a.data(), b.data(), acc.data(), n);
    for (int i = 0; i < n; ++i)
    {
        // The reference product is formed in double from the same float inputs.
        const auto expected = std::complex<double> (a[i].re, a[i].im) * std::complex<double> (b[i].re, b[i].im);
        EXPECT_NEAR (prod[i].re, expected.real(), 1e-6);
        EXPECT_NEAR (prod[i].im, expected.imag(), 1e-6);
        EXPECT_NEAR (acc[i].re, accBefore[i].re + expected.real(), 1e-6);
        EXPECT_NEAR (acc[i].im, accBefore[i].im + expected.imag(), 1e-6);
    }
}

TEST (Primitives, ToneAndZeroStuffingUpsampling)
{
    std::vector<float> t (8);
    // The checked formula makes the arguments amplitude 2, frequency 0.125 cycles per sample (one
    // period every 8 samples) and phase 0.5 radians.
    prim::tone (t.data(), 8, 2.0f, 0.125f, 0.5f);
    for (int k = 0; k < 8; ++k)
        EXPECT_NEAR (t[k], 2.0 * std::cos (2.0 * prim::pi * 0.125 * k + 0.5), 1e-6);

    const float src[] = { 1, 2, 3 };
    float up[6];
    // Each input is followed by a zero, so 3 inputs fill 6 outputs.
    prim::upsample2 (src, up, 3);
    EXPECT_EQ (std::vector<float> (up, up + 6), (std::vector<float> { 1, 0, 2, 0, 3, 0 }));

    std::vector<complex32> c (3);
    // Real inputs become complex values with zero imaginary parts.
    prim::realToComplex (src, c.data(), 3);
    EXPECT_EQ (c[2].re, 3.0f);
    EXPECT_EQ (c[2].im, 0.0f);
}

TEST (Primitives, ScopedFlushToZeroFlushesDenormalsAndRestores)
{
    // tiny is the smallest normal float, so half of it is denormal. volatile forces the product to
    // be computed at run time under whatever mode is in force.
    volatile float tiny = std::numeric_limits<float>::min();
    {
        prim::ScopedFlushToZero ftz;
        volatile float r = tiny * 0.5f;
        EXPECT_EQ (r, 0.0f);
    }
    // Once the scope ends, the earlier mode is back and the denormal survives.
    volatile float r = tiny * 0.5f;
    EXPECT_GT (r, 0.0f);
}

// IIR filters against the difference equation, run in double.
template <typename T>
static void checkIirAgainstDifferenceEquation (int order)
{
    const int n = 300;
    const auto x = randomVector (n, 7);
    // a stable filter, taps not normalised: a0 = 2
    const T taps2[] = { T (0.3), T (-0.2), T (0.1), T (2), T (-0.9), T (0.3) };
    const T taps1[] = { T (0.5), T (0.25), T (2), T (-1.2) };
    const T* taps = order == 2 ? taps2 : taps1;

    // Constructs the filter with the order and the taps for that order.
    prim::IirState<T> iir (order, taps);
    std::vector<T> in (x.begin(), x.end()), out (static_cast<size_t> (n));
    // two calls: the delay line must carry over
    iir.process (in.data(), out.data(), 100);
    // The split at sample 100 falls mid-stream, so the second call depends on the state left by
    // the first.
    iir.process (in.data() + 100, out.data() + 100, n - 100);

    // a0 sits just after the numerator taps, at index order+1.
    const double a0 = double (taps[order + 1]);
    std::vector<double> y (static_cast<size_t> (n));
    // The reference starts from zero history: terms before sample 0 are skipped.
    for (int i = 0; i < n; ++i)
    {
        double acc = 0;
        for (int k = 0; k <= order; ++k)
            if (i - k >= 0)
                acc += double (taps[k]) / a0 * double (in[size_t (i - k)]);
        for (int k = 1; k <= order; ++k)
            if (i - k >= 0)
                acc -= double (taps[order + 1 + k]) / a0 * y[size_t (i - k)];
        y[size_t (i)] = acc;
    }
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR (double (out[size_t (i)]), y[size_t (i)], 1e-5) << "order " << order << " sample " << i;
}

TEST (Primitives, IirMatchesTheDifferenceEquationForOrdersOneAndTwo)
{
    for (int order : { 1, 2 })
    {
        checkIirAgainstDifferenceEquation<float> (order);
        checkIirAgainstDifferenceEquation<double> (order);
    }
}

TEST (Primitives, IirDelayLineSurvivesTapChangeAndCanBeZeroedAndRunsInPlace)
{
    // lowPass averages two neighbouring samples, and gain doubles the input.
    const double lowPass[] = { 0.5, 0.5, 1.0, 0.0 };
    const double gain[] = { 2.0, 0.0, 1.0, 0.0 };
    prim::IirState<double> iir (1, lowPass);
    double block[] = { 1.0, 0.0 };
    // Same buffer as input and output; 1 then 0 averages to 0.5 and 0.5.
    iir.process (block, block, 2); // in place
    EXPECT_DOUBLE_EQ (block[0], 0.5);
    EXPECT_DOUBLE_EQ (block[1], 0.5);

    double one[] = { 1.0 };
    iir.process (one, one, 1);
    iir.setTaps (gain); // the state of the old taps is kept and drains into the new filter
    double zero[] = { 0.0 };
    iir.process (zero, zero, 1);
    // The new taps alone give 2·0 = 0. The 0.5 can only come from the state left by the earlier
    // input 1 under the old taps.
    EXPECT_DOUBLE_EQ (zero[0], 0.5);

    iir.setTaps (lowPass);
    iir.process (one, one, 1);
    // After zeroing, an input of 0 gives 0 even though an input of 1 was just processed.
    iir.zeroDelayLine();
    double z2[] = { 0.0 };
    iir.process (z2, z2, 1);
    EXPECT_DOUBLE_EQ (z2[0], 0.0);
}

TEST (Primitives, DirectFirMatchesConvolutionAcrossCallsAndZeroes)
{
    const int numTaps = 23, n = 257;
    const auto taps = randomVector (numTaps, 11);
    const auto x = randomVector (n, 12);
    // Block sizes of 1 and 5 are shorter than the 23 taps, so the history must span several calls.
    prim::DirectFir fir (taps.data(), numTaps);

    std::vector<float> out (x); // in place, in irregular blocks
    int pos = 0;
    for (int len : { 1, 5, 64, 100, 87 })
    {
        fir.process (out.data() + pos, out.data() + pos, len);
        pos += len;
    }
    ASSERT_EQ (pos, n);
    for (int i = 0; i < n; ++i)
    {
        double acc = 0;
        // Direct convolution with zero history: y[i] is the sum of h[k]·x[i-k] for k up to i.
        for (int k = 0; k < numTaps && k <= i; ++k)
            acc += double (taps[size_t (k)]) * x[size_t (i - k)];
        ASSERT_NEAR (out[size_t (i)], acc, 1e-5) << i;
    }

    fir.zeroDelayLine();
    float impulse[] = { 1.0f, 0.0f };
    // With no leftover history, a unit impulse reads the taps back out.
    fir.process (impulse, impulse, 2);
    EXPECT_EQ (impulse[0], taps[0]);
    EXPECT_EQ (impulse[1], taps[1]);
}

TEST (Primitives, RealFftMatchesDirectDftForEverySize)
{
    // Sizes run through every power of two from 4 to 65536. A size-N transform has N/2 + 1 bins,
    // as the 16-point test below shows with 9.
    for (int size = 4; size <= 65536; size *= 2)
    {
        const auto x = randomVector (size, unsigned (size));
        prim::RealFft fft (size);
        const int bins = fft.getNumBins();
        std::vector<complex32> spectrum (static_cast<size_t> (bins));
        fft.forward (x.data(), spectrum.data());

        // check a few bins against the direct DFT (all of them for small sizes)
        const int step = size <= 256 ? 1 : size / 64 + 1;
        for (int k = 0; k < bins; k += step)
        {
            long double re = 0, im = 0;
            for (int n = 0; n < size; ++n)
            {
                const long double angle = -2.0L * prim::pi * (long double) k * n / size;
                re += x[size_t (n)] * std::cos (angle);
                im += x[size_t (n)] * std::sin (angle);
            }
            // The tolerance grows with size because errors accumulate over size terms; for 4096 it
            // is 0.04.
            const double tolerance = 1e-5 * size;
            ASSERT_NEAR (spectrum[size_t (k)].re, double (re), tolerance) << size << " bin " << k;
            ASSERT_NEAR (spectrum[size_t (k)].im, double (im), tolerance) << size << " bin " << k;
        }

        // the round trip, scaled by 1/N, gives the input back; the spectrum is untouched
        const auto before = spectrum;
        std::vector<float> back (static_cast<size_t> (size));
        // true scales the output by 1/N. The loop after it checks that the real parts of the
        // spectrum passed in are unchanged.
        fft.inverse (spectrum.data(), back.data(), true);
        for (int n = 0; n < size; ++n)
            ASSERT_NEAR (back[size_t (n)], x[size_t (n)], 1e-5) << size;
        for (int k = 0; k < bins; ++k)
            ASSERT_EQ (spectrum[size_t (k)].re, before[size_t (k)].re);
    }
}

TEST (Primitives, RealFftInverseIsUnscaledAndIgnoresEdgeImaginaryParts)
{
    prim::RealFft fft (16);
    std::vector<complex32> spectrum (9, complex32 { 0, 0 });
    // Bins 0 and 8 of a 16-point spectrum hold 1 each, plus imaginary parts that have no effect.
    // The unscaled inverse is then 1 + (-1)^n: 2 at even samples and 0 at odd ones.
    spectrum[0] = { 1.0f, 5.0f };
    spectrum[8] = { 1.0f, -3.0f };
    // misaligned output goes through the transform's own buffer
    std::vector<float> out (17);
    // Starting one float into the vector leaves the output off its 64-byte boundary.
    fft.inverse (spectrum.data(), out.data() + 1, false);
    for (int n = 0; n < 16; ++n)
        EXPECT_NEAR (out[size_t (n + 1)], n % 2 == 0 ? 2.0f : 0.0f, 1e-6) << n;
}

TEST (Primitives, RealFftPlansCanBeMadeOnManyThreadsAtOnce)
{
    std::vector<std::thread> threads;
    std::vector<int> ok (8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back ([t, &ok] {
            for (int i = 0; i < 20; ++i)
            {
                // (t + i) % 6 runs 0 to 5, so sizes cycle from 64 to 2048 across the threads.
                const int size = 64 << ((t + i) % 6);
                prim::RealFft fft (size);
                std::vector<float> x (size_t (size), 1.0f);
                std::vector<complex32> s (size_t (fft.getNumBins()));
                fft.forward (x.data(), s.data());
                // An all-ones input has a DC bin equal to the size; the check is exact. A thread
                // sets its flag only if all 20 of its plans pass.
                if (s[0].re != float (size))
                    return;
            }
            ok[size_t (t)] = 1;
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ (ok, std::vector<int> (8, 1));
}

TEST (Primitives, RandomStreamsContinueExactlyAcrossCalls)
{
    for (bool gaussian : { false, true })
    {
        std::uint32_t whole = 12345, split = 12345;
        std::vector<float> a (100), b (100);
        auto draw = [gaussian] (float* d, int n, std::uint32_t& s) {
            if (gaussian)
                prim::randomGaussian (d, n, 0.0f, 1.0f, s);
            else
                prim::randomUniform (d, n, -1.0f, 1.0f, s);
        };
        // One draw of 100 values must match draws of 37 and then 63 from the same word, in both
        // values and end word.
        draw (a.data(), 100, whole);
        draw (b.data(), 37, split);
        draw (b.data() + 37, 63, split);
        EXPECT_EQ (a, b);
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
    // The standard deviation is taken as the square root of E[x²] - mean².
    const double mean = sum / n, sd = std::sqrt (sq / n - mean * mean);
    EXPECT_NEAR (mean, 0.5, 0.03);
    EXPECT_NEAR (sd, 2.0, 0.03);

    // The state continues from the Gaussian draws. The checks below keep the lower end inclusive
    // and the upper end exclusive, with the mean midway at -1.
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
