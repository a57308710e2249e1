/*
 * Tests the signal handles: null and zero-length signals, aligned cleared or filled allocation,
 * and sharing between handles versus deep copy. Also tested are extraction, concatenation,
 * sample-wise arithmetic, bound, signed maximum levels, type conversions and SignalGenerator's
 * raised-cosine ramps. make builds a signal from one list per channel. samples reads a channel
 * back as a vector, so whole channels compare in one EXPECT_EQ.
 */
#include "dsp/orvel_dsp.h"
#include "tests/TestSignals.h"
#include "dsp/prim/MathConstants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

using namespace orvel::audio;

namespace
{
using test::samples;

Signal32 make (std::initializer_list<std::vector<float>> channels)
{
    // The sample count comes from the first list.
    const int n = int (channels.begin()->size());
    Signal32 s (int (channels.size()), n);
    int c = 0;
    for (const auto& ch : channels)
        std::copy (ch.begin(), ch.end(), s.getChannel (c++));
    return s;
}
} // namespace

TEST (Signal, NullSignalHasNothingAndStaysNullThroughCopyAndOperators)
{
    // A default signal has no channels. Every operation on it returns a null signal, and max
    // levels is empty.
    Signal32 null;
    EXPECT_EQ (null.getNumChannels(), 0);
    EXPECT_EQ (null.getNumSamples(), 0);
    EXPECT_TRUE (null.copy().isNull());
    EXPECT_TRUE ((null + null).isNull());
    EXPECT_TRUE ((null * null).isNull());
    EXPECT_TRUE ((null - null).isNull());
    EXPECT_TRUE ((2.0f * null).isNull());
    EXPECT_TRUE (null.getMaxLevels().empty());
}

TEST (Signal, EmptyChannelsHaveNoBuffersAndKeepTheirShape)
{
    // A 2×0 signal has null channel pointers, but every operation keeps its two channels. Its max
    // level per channel is 0.
    Signal32 s (2, 0);
    EXPECT_EQ (s.getNumChannels(), 2);
    EXPECT_EQ (s.getChannel (0), nullptr);
    for (const Signal32& r : { Signal32 (s.copy()), Signal32 (Signal<float>::bound (s, -1, 1)), Signal32 (s + s),
                               Signal32 (s * s), Signal32 (s - s), Signal32 (3.0f * s) })
    {
        EXPECT_EQ (r.getNumChannels(), 2);
        EXPECT_EQ (r.getNumSamples(), 0);
    }
    EXPECT_EQ (s.getMaxLevels(), (std::vector<float> { 0.0f, 0.0f }));
}

TEST (Signal, NewBuffersAreAlignedAndClearedOrFilled)
{
    Signal32 cleared (3, 5);
    Signal32 filled (1, 4, 0.5f);
    for (int c = 0; c < 3; ++c)
    {
        // Every channel starts on a 64-byte boundary.
        EXPECT_EQ (reinterpret_cast<std::uintptr_t> (cleared.getChannel (c)) % 64, 0u);
        EXPECT_EQ (samples (cleared, c), std::vector<float> (5, 0.0f));
    }
    EXPECT_EQ (samples (filled, 0), std::vector<float> (4, 0.5f));
}

TEST (Signal, HandlesShareSamplesWhileCopyIsIndependent)
{
    Signal32 a = make ({ { 1, 2, 3 } });
    Signal32 shared = a;
    Signal32 deep = a.copy();
    Signal<float> base = a; // named classes convert through the base, still sharing
    // a, shared and base see the same samples, so the write shows in all three; the deep copy
    // keeps 2.
    a.getChannel (0)[1] = 9;
    EXPECT_EQ (shared.getChannel (0)[1], 9.0f);
    EXPECT_EQ (base.getChannel (0)[1], 9.0f);
    EXPECT_EQ (deep.getChannel (0)[1], 2.0f);
}

TEST (Signal, SectionsChannelsAndConcatenation)
{
    const Signal32 s = make ({ { 1, 2, 3, 4 }, { 5, 6, 7, 8 } });
    // extractSection(1, 2) takes two samples from index 1, giving 6 7 in channel 1.
    // extractChannels(1, 1) takes one channel starting at channel 1.
    EXPECT_EQ (samples (s.extractSection (1, 2), 1), (std::vector<float> { 6, 7 }));
    const Signal32 second = s.extractChannels (1, 1);
    EXPECT_EQ (second.getNumChannels(), 1);
    EXPECT_EQ (samples (second, 0), (std::vector<float> { 5, 6, 7, 8 }));
    // The one channel is repeated into each of the three.
    const Signal32 multi = second.createMultichannelSignal (3);
    EXPECT_EQ (multi.getNumChannels(), 3);
    EXPECT_EQ (samples (multi, 2), samples (second, 0));

    const Signal32 joined = Signal<float>::concatenate (make ({ { 1, 2 } }), make ({ { 3 } }));
    EXPECT_EQ (samples (joined, 0), (std::vector<float> { 1, 2, 3 }));
}

TEST (Signal, ArithmeticWorksSampleBySampleAndLeavesOperandsAlone)
{
    const Signal32 a = make ({ { 1, 2 }, { 3, 4 } });
    const Signal32 b = make ({ { 10, 20 }, { 30, 40 } });
    EXPECT_EQ (samples (a + b, 1), (std::vector<float> { 33, 44 }));
    EXPECT_EQ (samples (a * b, 0), (std::vector<float> { 10, 40 }));
    EXPECT_EQ (samples (b - a, 1), (std::vector<float> { 27, 36 }));
    EXPECT_EQ (samples (0.5f * a, 1), (std::vector<float> { 1.5f, 2 }));
    // The operands are unchanged after all four operations.
    EXPECT_EQ (samples (a, 0), (std::vector<float> { 1, 2 }));
    EXPECT_EQ (samples (b, 0), (std::vector<float> { 10, 20 }));
}

TEST (Signal, BoundClampsLowThenHigh)
{
    const Signal32 s = make ({ { -2, -0.5f, 0.5f, 2 } });
    EXPECT_EQ (samples (Signal<float>::bound (s, -1, 1), 0), (std::vector<float> { -1, -0.5f, 0.5f, 1 }));
    // As in prim::clamp, ends given in the wrong order push every value to -1.
    EXPECT_EQ (samples (Signal<float>::bound (s, 1, -1), 0), (std::vector<float> (4, -1.0f)));
}

TEST (Signal, MaxLevelsAreSignedPerChannel)
{
    // The maximum is signed per channel: -2 rather than -3, and 0.1 rather than -5 by magnitude.
    EXPECT_EQ (make ({ { -3, -2 }, { 0.1f, -5 } }).getMaxLevels(), (std::vector<float> { -2.0f, 0.1f }));
}

TEST (Signal, ConversionsKeepShapeAndValues)
{
    const Signal32 s = make ({ { 0.1f, -2.5f } });
    const Signal64 wide = s.toSignal64();
    EXPECT_EQ (wide.getChannel (0)[0], double (0.1f));
    const Signal32 narrow = wide.toSignal32();
    // Widening is exact, so narrowing back gives the same floats.
    EXPECT_EQ (samples (narrow, 0), samples (s, 0));

    Signal64 precise (1, 1, 0.1);
    // A double 0.1 narrows to the nearest float, 0.1f.
    EXPECT_EQ (precise.toSignal32().getChannel (0)[0], 0.1f);

    // Complex conversion keeps the real values and sets imaginary parts to 0.
    const ComplexSignal32 c = s.toComplex();
    EXPECT_EQ (c.getNumSamples(), 2);
    EXPECT_EQ (c.getChannel (0)[1].re, -2.5f);
    EXPECT_EQ (c.getChannel (0)[1].im, 0.0f);
}

TEST (SignalGenerator, SinusRampFollowsTheRaisedCosine)
{
    // A 4-sample ramp from 0 to 1 is (1 - cos(πk/4))/2 for k = 0..3. It stops before k = 4, where
    // the value would reach 1.
    const float c = float (std::cos (orvel::prim::pi / 4));
    const std::vector<float> up { 0.0f, (1 - c) / 2, 0.5f, (1 + c) / 2 };

    const Signal32 rising = SignalGenerator<float>::generateSinusRamp (1, 4, 0, 1);
    const Signal32 falling = SignalGenerator<float>::generateSinusRamp (2, 4, 1, 0);
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_NEAR (rising.getChannel (0)[k], up[size_t (k)], 1e-6);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (falling.getChannel (ch)[k], 1.0f - up[size_t (k)], 1e-6); // 1 first, mirrored
    }

    // long ramps stay within the two ends and stop one step short of the target
    const Signal32 longRamp = SignalGenerator<float>::generateSinusRamp (1, 4096, -2, 6);
    // The first sample is exactly the start. The values never fall by more than 1e-6, and the last
    // stays below 6 but within 1e-5 of it.
    EXPECT_EQ (longRamp.getChannel (0)[0], -2.0f);
    for (int k = 1; k < 4096; ++k)
        ASSERT_GE (longRamp.getChannel (0)[k], longRamp.getChannel (0)[k - 1] - 1e-6f);
    EXPECT_LT (longRamp.getChannel (0)[4095], 6.0f);
    EXPECT_NEAR (longRamp.getChannel (0)[4095], 6.0f, 1e-5);
}

TEST (SignalGenerator, DegenerateRampsAreTheConstantStart)
{
    struct Case
    {
        int channels, n;
        float from, to;
    };
    for (const Case& k : { Case { 2, 1, 0.3f, 0.9f }, Case { 1, 3, 0.7f, 0.7f },
                           Case { 1, 4, 1e-45f, 0.0f }, // half-difference underflows to zero
                           Case { 0, 8, 0.0f, 1.0f }, Case { 3, 0, 0.0f, 1.0f } })
    {
        // A single sample, equal ends, ends too close to differ, zero channels and zero samples
        // each give the start value throughout, in the asked shape.
        const Signal32 r = SignalGenerator<float>::generateSinusRamp (k.channels, k.n, k.from, k.to);
        ASSERT_EQ (r.getNumChannels(), k.channels);
        ASSERT_EQ (r.getNumSamples(), k.n);
        for (int ch = 0; ch < k.channels; ++ch)
            EXPECT_EQ (samples (r, ch), std::vector<float> (size_t (k.n), k.from));
    }
}
