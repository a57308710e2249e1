/*
 * Pins NoiseGenerator's output to the random primitives it draws from, value for value, and checks
 * seeding, seed hand-over, channel correlation, the span of uniform noise and where default seeds
 * come from. drawDirectly replays the stream from a state word. The first test rebuilds every
 * channel from that replay, so any change to the count or order of draws fails exactly. getSeed
 * returns the state word as advanced by everything drawn so far. A second generator set to that
 * word therefore continues the same stream.
 */
#include "dsp/NoiseGenerator.h"
#include "dsp/prim/RandomStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

using namespace orvel::audio;

namespace
{

using Distribution = NoiseGenerator::Distribution;

/** The next n values of the stream from a state word, drawn straight from the primitive. */
std::vector<float> drawDirectly (Distribution d, float amplitude, std::uint32_t& state, int n)
{
    // Values are drawn in one call, so they follow the stream order from the given word, and the
    // word is advanced in place.
    std::vector<float> v (static_cast<size_t> (n));
    if (d == NoiseGenerator::uniform)
    {
        // For amplitude 1 the half-width is about 1.732. The variance of a uniform spread,
        // half-width squared over 3, is then 1, the same as the Gaussian case, whose standard
        // deviation is the amplitude.
        const float half = std::sqrt (3.0f * amplitude);
        orvel::prim::randomUniform (v.data(), n, -half, half, state);
    }
    else
        orvel::prim::randomGaussian (v.data(), n, 0.0f, amplitude, state);
    return v;
}

// Compares samples with exact equality and stops at the first difference; the shapes must match
// before any sample is read.
void expectSameSignals (const Signal32& a, const Signal32& b)
{
    ASSERT_EQ (a.getNumChannels(), b.getNumChannels());
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ (a.getChannel (c)[i], b.getChannel (c)[i]) << "channel " << c << " sample " << i;
}

} // namespace

TEST (NoiseGenerator, EachCallDrawsItsPinnedCountOfValuesInStreamOrder)
{
    struct Case { int channels; Distribution distribution; float amplitude; float correlation; };
    const Case cases[] = { { 1, NoiseGenerator::gaussian, 1.0f, 0.0f },
                           { 3, NoiseGenerator::gaussian, 0.5f, 0.0f },
                           { 4, NoiseGenerator::uniform, 1.0f, 0.0f },
                           { 2, NoiseGenerator::gaussian, 2.0f, 0.6f },
                           { 3, NoiseGenerator::uniform, 1.0f, -0.3f },
                           { 3, NoiseGenerator::gaussian, 1.0f, 1.0f } };

    // short blocks, whose channels may be drawn in one pass, and a longer one
    for (const auto& test : cases)
    for (const int n : { 1, 5, 37 })
    {
        SCOPED_TRACE (testing::Message() << test.channels << " channels, correlation " << test.correlation << ", "
                                         << n << " samples");
        // Every case uses the same seed, so the replay below can start from the identical word.
        NoiseGenerator generator (test.channels, test.distribution, test.amplitude, test.correlation);
        generator.setSeed (12345u);
        const Signal32 out = generator.generate (n);
        ASSERT_EQ (out.getNumChannels(), test.channels);
        ASSERT_EQ (out.getNumSamples(), n);

        // The replay first draws a shared block of n values. Unless the correlation is 1, each
        // channel then draws its own n values, in channel order. At correlation 0 the shared block
        // is still drawn, so it still advances the word.
        std::uint32_t state = 12345u;
        const auto first = drawDirectly (test.distribution, test.amplitude, state, n);
        const float c = test.correlation;
        // Worked: for c = 0.6, s = 0.8, so each sample is 0.8 times the channel's own value plus
        // 0.6 times the shared one.
        const float s = float (std::sqrt (1.0 - double (c) * double (c)));
        for (int ch = 0; ch < test.channels; ++ch)
        {
            // At correlation 1 no further draws happen, and every channel is the shared block
            // itself.
            const auto own = c == 1.0f ? first : drawDirectly (test.distribution, test.amplitude, state, n);
            for (int i = 0; i < n; ++i)
            {
                // At c = 0 or 1 the value is taken directly rather than through the mixing
                // arithmetic.
                const float expected = (c == 0.0f || c == 1.0f) ? own[size_t (i)] : s * own[size_t (i)] + c * first[size_t (i)];
                ASSERT_EQ (out.getChannel (ch)[i], expected) << "channel " << ch << " sample " << i;
            }
        }
        // Matching the end word pins the total number of draws, not just the values seen.
        EXPECT_EQ (generator.getSeed(), state);
    }
}

TEST (NoiseGenerator, TheSameSeedRepeatsAndAHandedOnSeedContinuesTheStream)
{
    NoiseGenerator a (2, NoiseGenerator::gaussian, 1.0f, 0.0f), b (2, NoiseGenerator::gaussian, 1.0f, 0.0f);
    a.setSeed (1u);
    b.setSeed (1u);
    const Signal32 a1 = a.generate (100);
    // Two generators seeded alike give identical blocks.
    expectSameSignals (a1, b.generate (100));
    const Signal32 a2 = a.generate (50);

    NoiseGenerator continued (2, NoiseGenerator::gaussian, 1.0f, 0.0f);
    // After its 100 samples, b's word is where a stood before drawing a2. A fresh generator set to
    // that word therefore reproduces a2.
    continued.setSeed (b.getSeed());
    expectSameSignals (continued.generate (50), a2);

    // drawing nothing leaves the word alone
    const unsigned int word = continued.getSeed();
    // A zero-length request still keeps the channel count, giving a 2-channel signal of 0 samples.
    const Signal32 empty = continued.generate (0);
    EXPECT_EQ (empty.getNumChannels(), 2);
    EXPECT_EQ (empty.getNumSamples(), 0);
    EXPECT_EQ (continued.getSeed(), word);
}

TEST (NoiseGenerator, CorrelationShapesTheChannelsAndNoChannelsGiveTheNullSignal)
{
    // No seed is set; at correlation 1 the four channels are equal whatever the seed.
    NoiseGenerator same (4, NoiseGenerator::gaussian, 1.0f, 1.0f);
    const Signal32 identical = same.generate (256);
    for (int c = 1; c < 4; ++c)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (identical.getChannel (c)[i], identical.getChannel (0)[i]);

    // every channel keeps the variance; two channels correlate by c squared
    for (float c : { 0.0f, 0.6f })
    {
        NoiseGenerator generator (2, NoiseGenerator::gaussian, 0.5f, c);
        generator.setSeed (77u);
        const int n = 200000;
        const Signal32 out = generator.generate (n);
        double s00 = 0.0, s11 = 0.0, s01 = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double x = out.getChannel (0)[i], y = out.getChannel (1)[i];
            s00 += x * x;
            s11 += y * y;
            s01 += x * y;
        }
        // Amplitude 0.5 means variance 0.25 per channel. Mixing 0.8·own + 0.6·shared keeps it,
        // since 0.64 + 0.36 = 1. The two channels share only the c·shared part, so their
        // correlation is c squared, 0.36 for c = 0.6.
        EXPECT_NEAR (s00 / n, 0.25, 0.005);
        EXPECT_NEAR (s11 / n, 0.25, 0.005);
        EXPECT_NEAR (s01 / std::sqrt (s00 * s11), double (c) * c, 0.01);
    }

    // With no channels, generate returns the null signal and draws nothing, so the word stays as
    // it was.
    NoiseGenerator none (0, NoiseGenerator::gaussian, 1.0f, 0.0f);
    const unsigned int word = none.getSeed();
    EXPECT_TRUE (none.generate (16).isNull());
    EXPECT_EQ (none.getSeed(), word);
}

TEST (NoiseGenerator, UniformNoiseOfAmplitudeOneSpansPlusMinusRootThree)
{
    NoiseGenerator generator (1, NoiseGenerator::uniform, 1.0f, 0.0f);
    const Signal32 out = generator.generate (100000);
    const float limit = std::sqrt (3.0f);
    // low and high start at 0, inside the range, so any sample pulls them outward.
    float low = 0.0f, high = 0.0f;
    for (int i = 0; i < out.getNumSamples(); ++i)
    {
        low = std::min (low, out.getChannel (0)[i]);
        high = std::max (high, out.getChannel (0)[i]);
    }
    EXPECT_GE (low, -limit);
    EXPECT_LE (high, limit);
    // With 100000 draws both extremes come within 0.1% of the ends.
    EXPECT_LT (low, -0.999f * limit);
    EXPECT_GT (high, 0.999f * limit);
}

TEST (NoiseGenerator, NewGeneratorsTakeTheirSeedFromTheCRuntime)
{
    // Each generator made without a seed takes one std::rand() value when constructed, and
    // initialize takes one more. After srand(2024), the three words are therefore the first three
    // rand results, in that order.
    std::srand (2024);
    const unsigned int r1 = unsigned (std::rand()), r2 = unsigned (std::rand()), r3 = unsigned (std::rand());
    std::srand (2024);
    NoiseGenerator byDefault;
    NoiseGenerator generator;
    EXPECT_EQ (byDefault.getSeed(), r1);
    EXPECT_EQ (generator.getSeed(), r2);
    generator.initialize (2, NoiseGenerator::uniform, 1.0f, 0.0f);
    EXPECT_EQ (generator.getSeed(), r3);
}
