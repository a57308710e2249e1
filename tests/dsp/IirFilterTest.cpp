/*
 * Tests IirCoefficients designs by evaluating their transfer function on the unit circle, then the
 * IirFilter32 and IirFilter64 recursions. The coefficient tests cover the low-pass and shelf
 * magnitudes. The filter tests cover the smoothing recursion, gain at DC and at the cutoff, and
 * block splits that continue exactly. Further tests cover when setFilter keeps the delay lines or
 * restarts from silence, and filters that leave the signal alone. Helpers filter into a new signal
 * and compare samples for exact equality.
 */
#include "tests/TestSignals.h"
#include "dsp/IirFilter.h"
#include "dsp/prim/MathConstants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>

using namespace orvel::audio;

namespace
{

using orvel::prim::pi;

// Evaluates the sum of b_i z^-i over the sum of a_i z^-i at z^-1 = e^(-i 2 pi f / fs), building
// the powers by repeated multiplication. At f = 0 it gives the ratio of the coefficient sums, and
// at fs / 2 the ratio of the alternating sums. The numerator and denominator must have equal
// length.
double magnitudeAt (const IirCoefficients& k, double frequency, double sampleRate)
{
    const std::complex<double> z1 = std::polar (1.0, -2.0 * pi * frequency / sampleRate);
    std::complex<double> num = 0.0, den = 0.0, power = 1.0;
    for (size_t i = 0; i < k.numerator.size(); ++i)
    {
        num += k.numerator[i] * power;
        den += k.denominator[i] * power;
        power *= z1;
    }
    return std::abs (num / den);
}


// Output has the input's shape, so the input itself is left unchanged.
Signal32 filtered (IirFilter32& filter, const Signal32& input)
{
    Signal32 out (input.getNumChannels(), input.getNumSamples());
    filter.process (input, out);
    return out;
}

// offsetInA lets the second half of a whole-block reference be compared against a half block.
void expectSameSamples (const Signal32& a, const Signal32& b, int channels, int n, int offsetInA = 0)
{
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            ASSERT_EQ (a.getChannel (c)[offsetInA + i], b.getChannel (c)[i]) << "channel " << c << " sample " << i;
}

} // namespace

// The design must give 1 at DC, sqrt(0.5) (-3 dB) at the cutoff and 0 at Nyquist, to 1e-9, for
// cutoffs up to 0.4 fs.
TEST (IirCoefficients, LowPassHasUnitGainAtDcAndMinus3DbAtTheCutoff)
{
    for (double fs : { 44100.0, 48000.0, 96000.0 })
        for (double fc : { 20.0, 1000.0, 0.4 * fs })
        {
            const auto k = IirCoefficients::createLowPass (fc, fs);
            EXPECT_NEAR (magnitudeAt (k, 0.0, fs), 1.0, 1e-9);
            EXPECT_NEAR (magnitudeAt (k, fc, fs), std::sqrt (0.5), 1e-9) << fc << " Hz at " << fs;
            EXPECT_NEAR (magnitudeAt (k, fs / 2, fs), 0.0, 1e-9);
        }
}

TEST (IirCoefficients, HighShelfGoesFromOneAtDcToTheGainAtNyquist)
{
    for (double gain : { 0.1, 0.5, 1.0, 2.0 })
    {
        const auto k = IirCoefficients::createHighShelf (4000.0, gain, 48000.0);
        EXPECT_NEAR (magnitudeAt (k, 0.0, 48000.0), 1.0, 1e-12);
        EXPECT_NEAR (magnitudeAt (k, 24000.0, 48000.0), gain, 1e-12);
    }

    // At unit gain the shelf is an identity: numerator and denominator match coefficient by
    // coefficient.
    const auto unity = IirCoefficients::createHighShelf (4000.0, 1.0, 48000.0);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ (unity.numerator[i], unity.denominator[i]);
}

TEST (IirFilter32, SmoothingFollowsItsRecursionAndPassesTheSignalAtZero)
{
    const Signal32 input = test::uniformNoise (2, 64, 3);
    IirFilter32 filter;

    filter.setFilter (2, IirCoefficients::createSmoothing (0.0));
    expectSameSamples (filtered (filter, input), input, 2, 64);

    const float k = 0.9f;
    filter.setFilter (2, IirCoefficients::createSmoothing (k));
    const Signal32 out = filtered (filter, Signal32 (2, 64, 1.0f));
    // The step response 1 - k^(i+1) fits y[i] = k y[i-1] + (1 - k) x[i] starting from silence. For
    // k = 0.9 it runs 0.1, 0.19, 0.271.
    for (int i = 0; i < 64; ++i)
        EXPECT_NEAR (out.getChannel (1)[i], 1.0 - std::pow (double (k), i + 1), 1e-5);
}

TEST (IirFilter, LowPassPassesDcAndHalvesThePowerAtTheCutoff)
{
    const double fs = 48000.0, fc = 1000.0;
    const auto k = IirCoefficients::createLowPass (fc, fs);

    IirFilter32 filter32;
    filter32.setFilter (1, k);
    const Signal32 dc = filtered (filter32, Signal32 (1, 4800, 1.0f));
    EXPECT_NEAR (dc.getChannel (0)[4799], 1.0f, 1e-5f);

    // a sinusoid at the cut-off, after the filter has settled, over whole periods
    const int period = 48, n = 200 * period;
    Signal64 sine (1, n);
    for (int i = 0; i < n; ++i)
        sine.getChannel (0)[i] = std::sin (2.0 * pi * i / period);
    IirFilter64 filter64;
    filter64.setFilter (1, k);
    const Signal64 out = filter64.process (sine);
    double a = 0.0, b = 0.0;
    for (int i = n / 2; i < n; ++i)
    {
        a += out.getChannel (0)[i] * std::sin (2.0 * pi * i / period);
        b += out.getChannel (0)[i] * std::cos (2.0 * pi * i / period);
    }
    // Over whole periods, correlating with sine and cosine gives the amplitude 2 hypot(a, b) /
    // 4800, and the expected value is sqrt(0.5).
    EXPECT_NEAR (2.0 * std::hypot (a, b) / (n / 2), std::sqrt (0.5), 1e-6);
}

TEST (IirFilter32, OneBlockEqualsTwoHalfBlocksAlsoInPlace)
{
    const auto k = IirCoefficients::createHighShelf (3000.0, 0.3, 44100.0);
    const Signal32 input = test::uniformNoise (3, 2 * 333, 7);

    IirFilter32 whole;
    whole.setFilter (3, k);
    const Signal32 reference = filtered (whole, input);

    IirFilter32 halves;
    halves.setFilter (3, k);
    const Signal32 first = input.extractSection (0, 333);
    const Signal32 second = input.extractSection (333, 333);
    // Two 333-sample halves through one filter must equal the whole block exactly, so state
    // carries across the boundary.
    halves.process (first, first);
    halves.process (second, second);

    expectSameSamples (reference, first, 3, 333);
    expectSameSamples (reference, second, 3, 333, 333);
}

TEST (IirFilter64, OneBlockEqualsTwoHalfBlocks)
{
    const auto k = IirCoefficients::createLowPass (200.0, 48000.0);
    const Signal64 input = test::uniformNoise (2, 2 * 100, 11).toSignal64();

    IirFilter64 whole, halves;
    whole.setFilter (2, k);
    halves.setFilter (2, k);
    const Signal64 reference = whole.process (input);
    Signal64 first (2, 100), second (2, 100);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 100; ++i)
        {
            first.getChannel (c)[i] = input.getChannel (c)[i];
            second.getChannel (c)[i] = input.getChannel (c)[100 + i];
        }
    const Signal64 a = halves.process (first), b = halves.process (second);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 100; ++i)
        {
            ASSERT_EQ (reference.getChannel (c)[i], a.getChannel (c)[i]);
            ASSERT_EQ (reference.getChannel (c)[100 + i], b.getChannel (c)[i]);
        }
}

TEST (IirFilter32, RetuningWithTheSameOrderAndChannelsKeepsTheDelayLines)
{
    IirFilter32 filter;
    filter.setFilter (2, IirCoefficients::createLowPass (1000.0, 48000.0));
    // DC settles the low-pass near 1 before it is retuned.
    filtered (filter, Signal32 (2, 4800, 1.0f));

    // a settled low-pass retuned under a DC input carries on from its memory (with a mild
    // dip while the new taps meet the old state); a restart would rise from b0 / a0
    const auto higher = IirCoefficients::createLowPass (2000.0, 48000.0);
    filter.setFilter (2, higher);
    const Signal32 after = filtered (filter, Signal32 (2, 16, 1.0f));
    IirFilter32 fresh;
    fresh.setFilter (1, higher);
    // A fresh filter starts below 0.02 on a step, while the retuned one stays above 0.5
    // throughout: it kept its delay lines.
    EXPECT_LT (filtered (fresh, Signal32 (1, 1, 1.0f)).getChannel (0)[0], 0.02f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 16; ++i)
            EXPECT_GT (after.getChannel (c)[i], 0.5f);

    // the same coefficients set again change nothing at all
    const auto k = IirCoefficients::createHighShelf (5000.0, 0.5, 48000.0);
    const Signal32 input = test::uniformNoise (2, 200, 5);
    IirFilter32 plain, retuned;
    plain.setFilter (2, k);
    retuned.setFilter (2, k);
    const Signal32 p1 = filtered (plain, input.extractSection (0, 100));
    const Signal32 r1 = filtered (retuned, input.extractSection (0, 100));
    // Identical coefficients set mid-stream leave the output identical to that of a filter never
    // retuned.
    retuned.setFilter (2, k);
    const Signal32 p2 = filtered (plain, input.extractSection (100, 100));
    const Signal32 r2 = filtered (retuned, input.extractSection (100, 100));
    expectSameSamples (p1, r1, 2, 100);
    expectSameSamples (p2, r2, 2, 100);
}

TEST (IirFilter32, ANewOrderChannelCountOrResetRestartsFromSilence)
{
    const auto lowPass = IirCoefficients::createLowPass (1000.0, 48000.0);
    const auto smoother = IirCoefficients::createSmoothing (0.5);
    const Signal32 warmUp = test::uniformNoise (3, 100, 1);
    const Signal32 input = test::uniformNoise (3, 50, 2);

    struct Case { const char* name; int channels; IirCoefficients coefficients; bool reset; };
    const Case cases[] = { { "channel count", 3, lowPass, false },
                           { "order", 2, smoother, false },
                           { "reset", 2, lowPass, true } };

    // Each case warms a stereo low-pass on noise. It then changes the channel count, switches to a
    // filter of another order, or resets, and afterwards must match a fresh filter exactly.
    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.name);
        IirFilter32 used, fresh;
        used.setFilter (2, lowPass);
        filtered (used, warmUp);
        if (test.reset)
            used.reset();
        else
            used.setFilter (test.channels, test.coefficients);
        fresh.setFilter (test.channels, test.coefficients);
        expectSameSamples (filtered (fresh, input), filtered (used, input), test.channels, 50);
    }
}

TEST (IirFilter, EmptyOrUnrunnableFiltersLeaveTheSignalAlone)
{
    const Signal32 input = test::uniformNoise (1, 32, 9);
    Signal32 output = input.copy();

    IirFilter32 empty;
    empty.process (input, output);
    expectSameSamples (output, input, 1, 32);

    IirFilter32 badShape;
    // Four coefficients on each side, or a leading denominator of zero, leave the output holding
    // its copied input.
    badShape.setFilter (1, IirCoefficients { { 1.0, 0.5, 0.25, 0.125 }, { 1.0, 0.0, 0.0, 0.0 } });
    badShape.process (input, output);
    badShape.setFilter (1, IirCoefficients { { 1.0, 0.5 }, { 0.0, 1.0 } });
    badShape.process (input, output);
    expectSameSamples (output, input, 1, 32);

    IirFilter64 empty64;
    // With no filter set, the 64-bit process returns a null signal.
    EXPECT_TRUE (empty64.process (input.toSignal64()).isNull());
}
