#include "dsp/FractionalDelay.h"
#include "dsp/prim/MathConstants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace orvel::audio;

namespace
{

Signal32 noiseBlock (int channels, int n, std::uint32_t& seed)
{
    Signal32 s (channels, n);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            s.getChannel (c)[i] = float (seed >> 8) / 8388608.0f - 1.0f;
        }
    return s;
}

/** The delay's response to a unit impulse at sample `at` of one block of n. */
Signal32 impulseResponse (FractionalDelay& delay, int channels, int n, int at)
{
    Signal32 impulse (channels, n);
    for (int c = 0; c < channels; ++c)
        impulse.getChannel (c)[at] = 1.0f;
    return delay.process (impulse);
}

} // namespace

TEST (FractionalDelay, WithoutDepthTheInputComesOutElevenSamplesLate)
{
    FractionalDelay delay;
    delay.setFormat (2, 48000.0f);
    EXPECT_EQ (delay.setDelay (0.0f, FractionalDelay::noiseModulation, 0.0f, 2.0f, 0.0f), 0.0f);

    const Signal32 response = impulseResponse (delay, 2, 64, 5);
    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < 64; ++j)
            EXPECT_NEAR (response.getChannel (c)[j], j == 16 ? 1.0f : 0.0f, 1e-7f) << "sample " << j;

    // any signal, in blocks of any length, including empty ones
    delay.reset();
    std::uint32_t seed = 1;
    std::vector<float> in, out;
    for (int n : { 1, 7, 0, 64, 100, 3, 333 })
    {
        const Signal32 block = noiseBlock (2, n, seed);
        const Signal32 result = delay.process (block);
        ASSERT_EQ (result.getNumChannels(), 2);
        ASSERT_EQ (result.getNumSamples(), n);
        for (int i = 0; i < n; ++i)
        {
            in.push_back (block.getChannel (1)[i]);
            out.push_back (result.getChannel (1)[i]);
        }
    }
    for (size_t k = 0; k < out.size(); ++k)
        ASSERT_NEAR (out[k], k < 11 ? 0.0f : in[k - 11], 1e-6f) << "sample " << k;
}

TEST (FractionalDelay, InterpolatesWithASymmetricWindowedSincOfFifteenTaps)
{
    // At 32768 Hz the read positions are exact: without a requested delay the output reads
    // the odd taps of the kernel, with 2^-12 s (16 samples at the doubled rate) the even ones.
    float taps[15] {};
    FractionalDelay delay;
    delay.setFormat (1, 32768.0f);

    delay.setDelay (0.0f, FractionalDelay::noiseModulation, 0.0f, 2.0f, 0.0f);
    const Signal32 odd = impulseResponse (delay, 1, 32, 4);
    for (int s = 0; s < 7; ++s)
        taps[1 + 2 * s] = odd.getChannel (0)[4 + 8 + s];

    delay.setDelay (1.0f / 4096.0f, FractionalDelay::noiseModulation, 0.0f, 2.0f, 0.0f);
    const Signal32 even = impulseResponse (delay, 1, 32, 4);
    for (int s = 0; s < 8; ++s)
        taps[2 * s] = even.getChannel (0)[4 + s];

    using orvel::prim::pi;
    double sum = 0.0;
    for (int i = 0; i < 15; ++i)
    {
        SCOPED_TRACE (i);
        const int m = 7 - i;
        sum += taps[i];
        EXPECT_NEAR (taps[i], taps[14 - i], 1e-7f);
        if (m == 0)
            EXPECT_EQ (taps[i], 1.0f);
        else if (m % 2 == 0)
            EXPECT_LT (std::fabs (taps[i]), 1e-7f);
        else
        {
            // alternating, positive next to the centre, under a Hann window of 16 intervals
            const double window = 0.5 - 0.5 * std::cos (2.0 * pi * (i + 1) / 16.0);
            const double sinc = std::sin (m * pi / 2.0) / (m * pi / 2.0);
            EXPECT_NEAR (taps[i], window * sinc, 1e-6);
            EXPECT_EQ (taps[i] > 0.0f, (std::abs (m) % 4) == 1);
        }
    }
    EXPECT_GT (sum, 2.0);
    EXPECT_LT (sum, 2.01);
}

TEST (FractionalDelay, HistoryCoversTwiceTheDepthAtTheDoubledRate)
{
    // 0.6 ms at 48 kHz keeps 115 samples at the doubled rate. Read at the base delay, an
    // impulse then comes out (115 + 7) / 2 - 28.8 = 32.2 samples late: at 32 samples the
    // interpolator's centre tap weighs 0.6 and its neighbour 0.4. A history of 114 or 116
    // samples moves the centre tap to the other weight or the other sample.
    FractionalDelay delay;
    delay.setFormat (1, 48000.0f);
    EXPECT_EQ (delay.setDelay (0.0f, FractionalDelay::noModulation, 0.0006f, 2.0f, 0.0f), 0.0006f);

    const Signal32 response = impulseResponse (delay, 1, 128, 10);
    int peak = 0;
    for (int j = 1; j < 128; ++j)
        if (response.getChannel (0)[j] > response.getChannel (0)[peak])
            peak = j;
    using orvel::prim::pi;
    const double neighbour = (0.5 - 0.5 * std::cos (2.0 * pi * 7.0 / 16.0)) * 2.0 / pi;
    EXPECT_EQ (peak, 10 + 32);
    EXPECT_NEAR (response.getChannel (0)[peak], 0.6 + 0.4 * neighbour, 1e-4);
}

TEST (FractionalDelay, TheExtremeReadOnTheLastSampleStaysInsideTheHistory)
{
    // A depth whose product with the rate falls just short of 29 samples: the history is
    // trunc (4 x 28.99999..) = 115 samples, but at a modulation of +1 the read position of the
    // last sample of a 256-sample block falls within a hair of the last sample of the buffer
    // (rounded as one sum it lands exactly on it), where reading a neighbour after it would
    // leave the history.
    const float sampleRate = 48000.0f, rate = 10000.0f;
    float depth = 29.0f / sampleRate;
    while (depth * sampleRate >= 29.0f)
        depth = std::nextafter (depth, 0.0f);
    const int n = 256;
    {
        const float product = (depth + depth + 0.0f) * (2.0f * sampleRate);
        const int bufferLength = int (product);
        ASSERT_EQ (bufferLength, 115);
        const float t = ((1.0f * depth) + depth) * sampleRate;
        ASSERT_NEAR (float (2 * (n - 1)) + t * 2.0f, float (bufferLength + 2 * n - 1), 1.0e-4f);
    }

    // With correlation 1 the modulation does not depend on how the stream is cut into blocks,
    // so a copy of its generator and low-pass finds a sample where it is clamped at +1.
    const float amplitude = std::sqrt (sampleRate / (rate + rate)) * 0.2f;
    const int searched = 200000;
    unsigned int runtimeSeed = 0;
    int extreme = -1;
    for (unsigned int s = 1; s <= 1000 && extreme < 0; ++s)
    {
        std::srand (s);
        NoiseGenerator noise (1, NoiseGenerator::gaussian, amplitude, 1.0f);
        IirFilter64 lowPass;
        lowPass.setFilter (1, IirCoefficients::createLowPass (rate, sampleRate));
        const Signal64 modulation = lowPass.process (noise.generate (searched).toSignal64());
        for (int k = 2 * n; k < searched && extreme < 0; ++k)
            if (modulation.getChannel (0)[k] > 1.001)
                extreme = k;
        runtimeSeed = s;
    }
    ASSERT_GE (extreme, 0) << "no modulation peak found";

    FractionalDelay delay;
    delay.setFormat (1, sampleRate);
    std::srand (runtimeSeed);
    delay.setDelay (0.0f, FractionalDelay::noiseModulation, depth, rate, 1.0f);

    std::uint32_t seed = 99;
    const Signal32 lead = noiseBlock (1, extreme + 1 - n, seed);
    const Signal32 block = noiseBlock (1, n, seed);
    delay.process (lead);
    const Signal32 out = delay.process (block);

    // the last sample of the buffer is the newest interpolated one: the input 3 samples back
    // (up to the hair the position falls short of it)
    EXPECT_NEAR (out.getChannel (0)[n - 1], block.getChannel (0)[n - 4], 1e-4f);
    for (int j = 0; j < n; ++j)
        ASSERT_TRUE (std::isfinite (out.getChannel (0)[j]));
}

TEST (FractionalDelay, AnEmptyBlockChangesNothing)
{
    FractionalDelay a, b;
    for (FractionalDelay* d : { &a, &b })
    {
        d->setFormat (2, 44100.0f);
        std::srand (7);
        d->setDelay (0.0f, FractionalDelay::noiseModulation, 0.0006f, 5.0f, 0.3f);
    }

    std::uint32_t seed = 3;
    for (int n : { 64, 17, 128 })
    {
        const Signal32 block = noiseBlock (2, n, seed);
        const Signal32 empty = b.process (Signal32 (2, 0));
        EXPECT_EQ (empty.getNumChannels(), 2);
        EXPECT_EQ (empty.getNumSamples(), 0);
        const Signal32 x = a.process (block), y = b.process (block);
        for (int c = 0; c < 2; ++c)
            for (int j = 0; j < n; ++j)
                ASSERT_EQ (x.getChannel (c)[j], y.getChannel (c)[j]);
    }
}

TEST (FractionalDelay, AFixedSeedRestartsTheSameModulationAtEverySetDelayAndLeavesRandAlone)
{
    // two delays, the C runtime's generator seeded otherwise for each, one of them set twice
    auto run = [] (unsigned int runtimeSeed, int settings)
    {
        FractionalDelay delay;
        delay.setFormat (2, 48000.0f);
        delay.setFixedSeed (5u);

        std::srand (runtimeSeed);
        const int next = std::rand();
        std::srand (runtimeSeed);
        for (int k = 0; k < settings; ++k)
            delay.setDelay (0.0f, FractionalDelay::noiseModulation, 0.002f, 3.0f, 0.0f);
        EXPECT_EQ (std::rand(), next);

        std::uint32_t seed = 8;
        std::vector<float> out;
        for (int b = 0; b < 20; ++b)
        {
            const Signal32 block = delay.process (noiseBlock (2, 256, seed));
            for (int c = 0; c < 2; ++c)
                out.insert (out.end(), block.getChannel (c), block.getChannel (c) + 256);
        }
        return out;
    };

    EXPECT_EQ (run (1, 1), run (2, 2));
}

TEST (FractionalDelay, ModulatedOutputDoesNotDependOnTheBlockLengths)
{
    // correlated channels share one noise; uncorrelated ones draw their values one channel
    // after the other, which per block would give each channel other values for other splits
    auto run = [] (float correlation, const std::vector<int>& lengths)
    {
        FractionalDelay delay;
        delay.setFormat (2, 48000.0f);
        delay.setFixedSeed (11u);
        delay.setDelay (0.0f, FractionalDelay::noiseModulation, 0.0004f, 3000.0f, correlation);
        std::uint32_t seed = 4;
        const Signal32 input = noiseBlock (2, 3000, seed);
        std::vector<float> out[2];
        for (int at = 0, k = 0; at < 3000; ++k)
        {
            const int n = std::min (lengths[size_t (k) % lengths.size()], 3000 - at);
            Signal32 block (2, n);
            for (int c = 0; c < 2; ++c)
                std::copy (input.getChannel (c) + at, input.getChannel (c) + at + n, block.getChannel (c));
            const Signal32 result = delay.process (block);
            for (int c = 0; c < 2; ++c)
                out[c].insert (out[c].end(), result.getChannel (c), result.getChannel (c) + n);
            at += n;
        }
        out[0].insert (out[0].end(), out[1].begin(), out[1].end());
        return out[0];
    };

    // Every sample's read position is its own, wherever it lies in its block: the same output
    // up to float rounding, on noise that moves by up to 1 per sample.
    for (const float correlation : { 1.0f, 0.0f })
    {
        const auto whole = run (correlation, { 3000 }), split = run (correlation, { 1, 7, 0, 64, 255, 3, 512, 2 });
        ASSERT_EQ (whole.size(), split.size());
        float largest = 0.0f;
        for (size_t k = 0; k < whole.size(); ++k)
            largest = std::max (largest, std::fabs (whole[k] - split[k]));
        EXPECT_LT (largest, 1e-6f) << "correlation " << correlation;
    }
}

TEST (FractionalDelay, AfterAChangeOfChannelsItAnswersLikeANewDelayWhateverBlocksCameBefore)
{
    // Blocks longer than the prepared length, an earlier and longer prepared length or a
    // deeper modulation grow the history of the channels there are; a channel added later
    // must get room for the same blocks as the others.
    constexpr float depth = 0.001f;
    constexpr int n = 480;
    struct Case
    {
        const char* name;
        std::vector<int> channelsBefore;
        int channels;
        int prepared;
        int preparedBefore;
        int longestBefore; // the longest block before the change
        float depthBefore;
    };
    const Case cases[] = {
        { "mono, then stereo", { 1 }, 2, 1, 1, 3 * n, depth },
        { "mono, then four channels", { 1 }, 4, 64, 64, 3 * n, depth },
        { "stereo, mono, stereo again", { 2, 1 }, 2, 1, 1, 3 * n, depth },
        // no block longer than prepared, as the shell sends them
        { "mono prepared longer, then stereo", { 1 }, 2, 512, 4096, 3 * n, depth },
        { "mono modulated deeper, then stereo", { 1 }, 2, 512, 512, 512, 10.0f * depth },
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto prepare = [&] (FractionalDelay& delay, int channels, int prepared, float modulationDepth)
        {
            delay.setFormat (channels, 48000.0f);
            delay.prepareBlockLength (prepared);
            delay.setDelay (0.0f, FractionalDelay::noiseModulation, modulationDepth, 1.0f, 0.0f);
        };

        std::uint32_t seed = 9;
        FractionalDelay delay;
        delay.setFixedSeed (4u);
        for (int channels : c.channelsBefore)
        {
            prepare (delay, channels, c.preparedBefore, c.depthBefore);
            delay.process (noiseBlock (channels, n, seed));
            delay.process (noiseBlock (channels, c.longestBefore, seed));
            // automation brings the depth back before the channels change
            delay.setDelay (0.0f, FractionalDelay::noiseModulation, depth, 1.0f, 0.0f);
        }
        prepare (delay, c.channels, c.prepared, depth);

        FractionalDelay fresh;
        fresh.setFixedSeed (4u);
        prepare (fresh, c.channels, c.prepared, depth);

        for (int block = 0; block < 3; ++block)
        {
            const Signal32 input = noiseBlock (c.channels, n, seed);
            const Signal32 out = delay.process (input), expected = fresh.process (input);
            ASSERT_EQ (out.getNumChannels(), c.channels);
            for (int ch = 0; ch < c.channels; ++ch)
                for (int j = 0; j < n; ++j)
                    ASSERT_EQ (out.getChannel (ch)[j], expected.getChannel (ch)[j]) << "channel " << ch << ", sample " << j;
        }
    }
}
