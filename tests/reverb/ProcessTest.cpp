/*
 * Tests Reverberation::process end to end at 48 kHz, from dry scaling and level ramps through tail
 * timing, crossfades, layouts, bad input and convolution block modes. makeEngine prepares every
 * engine the same way, and render feeds it blocks of one fixed length or of a cycle of lengths,
 * joining the output channel by channel. peak, firstAbove and energy then measure the result. Most
 * tolerances are scaled by the peak of a reference render, so they hold at any level. Engine and
 * Mixer open protected members so that block mode, block size, lines and the channel mixers can be
 * checked directly.
 */
#include "reverb/Reverberation.h"

#include "dsp/MathEx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace orvel::audio::test
{

using P = Reverberation::Parameter;

namespace
{
    constexpr double fs = 48000.0;
    constexpr double pi = 3.141592653589793;

    /** The engine with the block length it is laid out for opened up. */
    class Engine : public Reverberation
    {
    public:
        using Reverberation::blockSize;
        using Reverberation::earlyFilter;
        using Reverberation::postFilter;
        using Reverberation::line;
    };

    using Settings = std::vector<std::pair<int, float>>;

    /** An engine for the default layouts of the given channel counts, with the settings
        applied and effectuated, and reset so that the first block starts at these levels. */
    std::unique_ptr<Engine> makeEngine (int inputs, int outputs, const Settings& settings, int maxBlock = 512)
    {
        auto engine = std::make_unique<Engine>();
        engine->maxBlockSize = maxBlock;
        // Settings go in with effectuate false, so the single effectuateParameterChanges after
        // setFormat applies them all at once.
        for (const auto& [index, value] : settings)
            engine->setParameterValue (index, value, false);
        EXPECT_TRUE (engine->setFormat (AudioFormat (inputs, fs), AudioFormat (outputs, fs)));
        engine->effectuateParameterChanges();
        engine->reset();
        return engine;
    }

    Signal32 noise (int channels, int length, unsigned int seed, float amplitude = 0.5f)
    {
        // Each call seeds its own generator, so the same seed gives identical noise to every
        // engine that must be compared.
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> uniform (-amplitude, amplitude);
        Signal32 signal (channels, length);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
                signal.getChannel (c)[i] = uniform (random);
        return signal;
    }

    Signal32 impulse (int channels, int length)
    {
        // Only sample 0 is set to 1; the rest stays at the constructor's zeros, as the silence
        // built elsewhere in these tests relies on.
        Signal32 signal (channels, length);
        for (int c = 0; c < channels; ++c)
            signal.getChannel (c)[0] = 1.0f;
        return signal;
    }

    using Channels = std::vector<std::vector<float>>;

    /** Runs `input` through the engine in blocks of `blockLength` and joins the outputs. */
    Channels render (Reverberation& engine, const Signal32& input, int blockLength)
    {
        Channels out;
        for (int start = 0; start < input.getNumSamples(); start += blockLength)
        {
            // The last block may be short: 3000 samples in blocks of 256 give eleven blocks of 256
            // and one of 184.
            const int n = std::min (blockLength, input.getNumSamples() - start);
            const Signal32 block = engine.process (input.extractSection (start, n));
            EXPECT_EQ (block.getNumSamples(), n);
            // Sized from the first output block, so the result has as many channels as the engine
            // outputs, not as many as the input has.
            out.resize (size_t (block.getNumChannels()));
            for (int c = 0; c < block.getNumChannels(); ++c)
                out[size_t (c)].insert (out[size_t (c)].end(), block.getChannel (c), block.getChannel (c) + n);
        }
        return out;
    }

    float peak (const std::vector<float>& x)
    {
        float p = 0.0f;
        for (float v : x)
            p = std::max (p, std::fabs (v));
        return p;
    }

    int firstAbove (const std::vector<float>& x, float threshold)
    {
        for (size_t i = 0; i < x.size(); ++i)
            if (std::fabs (x[i]) > threshold)
                return int (i);
        // Returns -1 when no sample exceeds the threshold. A threshold of 0 therefore finds the
        // first nonzero sample.
        return -1;
    }

    // With the dry signal bypassed and modulation depth at 0, the output holds the wet paths
    // alone.
    const Settings wetOnly { { P::BypassDrySignal, 1.0f }, { P::ModulationDepth, 0.0f } };

    /** Runs `input` through the engine in blocks of the given lengths, repeated in turn. */
    Channels render (Reverberation& engine, const Signal32& input, const std::vector<int>& lengths)
    {
        Channels out (size_t (engine.outputFormat.numChannels));
        for (int start = 0, k = 0; start < input.getNumSamples(); ++k)
        {
            // k cycles through the lengths, so { 37, 512, 512, 200, 512 } repeats until the input
            // ends, and the last block is cut to what is left.
            const int n = std::min (lengths[size_t (k) % lengths.size()], input.getNumSamples() - start);
            const Signal32 block = engine.process (input.extractSection (start, n));
            for (int c = 0; c < block.getNumChannels(); ++c)
                out[size_t (c)].insert (out[size_t (c)].end(), block.getChannel (c), block.getChannel (c) + n);
            start += n;
        }
        return out;
    }

    // Sums the squares over the half-open range from to to, in double so that long windows keep
    // their precision.
    double energy (const std::vector<float>& x, size_t from, size_t to)
    {
        double sum = 0.0;
        for (size_t i = from; i < to; ++i)
            sum += double (x[i]) * double (x[i]);
        return sum;
    }
} // namespace

TEST (ReverberationProcess, WithBothWetStagesBypassedTheOutputIsTheDryInputScaledFromTheFirstSample)
{
    for (const auto& [inputs, outputs] : { std::pair { 1, 1 }, { 2, 2 } })
    {
        // Only the dry path remains, at -7.5 dB, with both wet stages bypassed.
        auto engine = makeEngine (inputs, outputs,
                                  { { P::DryLevel, -7.5f }, { P::BypassLateReverb, 1.0f }, { P::BypassEarlyReflections, 1.0f } });
        const Signal32 input = noise (inputs, 3000, 1);
        const Channels out = render (*engine, input, 256);
        const float gain = MathEx::fromDecibel (-7.5f);

        ASSERT_EQ (int (out.size()), outputs);
        for (int c = 0; c < outputs; ++c)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_EQ (out[size_t (c)][size_t (i)], gain * input.getChannel (c)[i]) << "channel " << c << ", sample " << i;
    }
}

TEST (ReverberationProcess, ALevelChangeRampsOverOneBlockAlongARaisedCosineAndThenHolds)
{
    auto engine = makeEngine (1, 1, { { P::BypassLateReverb, 1.0f }, { P::BypassEarlyReflections, 1.0f } });
    const int n = 256;
    const Signal32 ones (1, n, 1.0f);

    // The first block runs at the default dry level, whose gain is 1 here, as a = 1.0 states
    // below.
    engine->process (ones);
    // two changes between blocks make one ramp, from the last block's level to the latest
    engine->setParameterValue (P::DryLevel, -20.0f, false);
    engine->setParameterValue (P::DryLevel, -6.0f, false);
    const Signal32 ramp = engine->process (ones);
    const Signal32 held = engine->process (ones);

    // a is the gain before the change and b is the -6 dB target of about 0.501. Sample k follows a
    // + (b − a)(1 − cos(πk/n))/2, so k = 128 of 256 gives the midpoint, about 0.751.
    const double a = 1.0;
    const double b = std::pow (10.0, -6.0 / 20.0);
    // At k = 0 the ramp still gives exactly the old gain, so this check needs no tolerance.
    EXPECT_EQ (ramp.getChannel (0)[0], 1.0f);
    for (int k = 0; k < n; ++k)
    {
        const double expected = a + (b - a) * (1.0 - std::cos (pi * k / n)) / 2.0;
        ASSERT_NEAR (ramp.getChannel (0)[k], expected, 2e-6) << "sample " << k;
        // From the next block on, the gain holds at the target exactly.
        ASSERT_EQ (held.getChannel (0)[k], MathEx::fromDecibel (-6.0f)) << "sample " << k;
    }
}

TEST (ReverberationProcess, TheTailArrivesAfterTheShortestLinePlusThePreDelay)
{
    // mono at 48 kHz and room size 30: the shortest line holds 3520 samples
    for (const float preDelayMs : { 0.0f, 10.0f, 137.5f })
    {
        auto engine = makeEngine (1, 1, { { P::BypassDrySignal, 1.0f }, { P::BypassEarlyReflections, 1.0f },
                                          { P::ModulationDepth, 0.0f }, { P::PreDelay, preDelayMs } });
        const Channels out = render (*engine, impulse (1, 12000), 480);
        // The pre-delay in samples is truncated: 10 ms gives 480 and 137.5 ms gives 6600, so the
        // tail should arrive at samples 3520, 4000 and 10120, all within the 12000 rendered.
        const int expected = 3520 + int (double (preDelayMs) * fs / 1000.0);

        EXPECT_EQ (firstAbove (out[0], 0.0f), expected) << preDelayMs << " ms";
    }
}

TEST (ReverberationProcess, APreDelayChangeCrossfadesOverOneBlockBetweenTheTwoDelays)
{
    const int n = 256;
    const int changeBlock = 20; // well inside the tail
    const Signal32 input = noise (2, 40 * n, 2);

    // before and after each render one pre-delay throughout, while moving switches from the first
    // to the second at block 20.
    auto before = makeEngine (2, 2, wetOnly);
    auto after = makeEngine (2, 2, [] { auto s = wetOnly; s.push_back ({ P::PreDelay, 30.0f }); return s; }());
    auto moving = makeEngine (2, 2, wetOnly);

    const Channels fromBefore = render (*before, input, n);
    const Channels fromAfter = render (*after, input, n);

    Channels out (2);
    for (int b = 0; b * n < input.getNumSamples(); ++b)
    {
        if (b == changeBlock)
            moving->setParameterValue (P::PreDelay, 30.0f, false);
        const Signal32 block = moving->process (input.extractSection (b * n, n));
        for (int c = 0; c < 2; ++c)
            out[size_t (c)].insert (out[size_t (c)].end(), block.getChannel (c), block.getChannel (c) + n);
    }

    const float scale = peak (fromBefore[0]);
    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            const auto k = size_t (i);
            const int inBlock = i - changeBlock * n;
            // Before block 20 the output must equal before's render, and after it, after's render.
            double expected = i < changeBlock * n ? fromBefore[size_t (c)][k] : fromAfter[size_t (c)][k];
            if (inBlock >= 0 && inBlock < n)
            {
                // Inside block 20, the weight of the new delay rises along a raised cosine: r = 0
                // at the block's first sample and 0.5 at its middle.
                const double r = (1.0 - std::cos (pi * inBlock / n)) / 2.0;
                expected = (1.0 - r) * fromBefore[size_t (c)][k] + r * fromAfter[size_t (c)][k];
            }
            // The tolerance is 1e-5 of the peak of the unchanged render.
            ASSERT_NEAR (out[size_t (c)][k], expected, 1e-5 * scale) << "channel " << c << ", sample " << i;
        }
    }
}

TEST (ReverberationProcess, SpreadZeroGivesEveryFullRangeSpeakerTheSameMonoSum)
{
    const Signal32 input = noise (2, 9600, 3);
    auto wide = makeEngine (2, 2, wetOnly);
    auto narrow = makeEngine (2, 2, [] { auto s = wetOnly; s.push_back ({ P::StereoSpread, 0.0f }); return s; }());

    const Channels full = render (*wide, input, 480);
    const Channels mono = render (*narrow, input, 480);

    const float scale = peak (full[0]);
    // Guards against a silent render, which would turn the tolerance below into zero.
    ASSERT_GT (scale, 0.0f);
    for (size_t i = 0; i < mono[0].size(); ++i)
    {
        ASSERT_EQ (mono[0][i], mono[1][i]) << "sample " << i;
        // With spread at 0, both channels must be equal, and each must equal the wide render's two
        // channels summed and divided by √2.
        ASSERT_NEAR (mono[0][i], (full[0][i] + full[1][i]) / std::sqrt (2.0f), 1e-6f * scale) << "sample " << i;
    }
}

TEST (ReverberationProcess, SilencePassesThroughAfterTheLongestDecayAndEndsOnTheFirstLoudBlock)
{
    struct Case
    {
        float reverbTime, lowDecayRatio, preDelayMs;
        int blocksProcessed; // 480-sample blocks of 10 ms counted from the first silent one
    };
    const Case cases[] = {
        { 2.0f, 100.0f, 0.0f, 400 },   // 2 (0 + 2) s
        { 1.0f, 200.0f, 0.0f, 400 },   // the low frequencies decay for 2 s
        { 10.0f, 20.0f, 0.0f, 2000 },  // the highs still decay for 10 s
        { 1.0f, 100.0f, 100.0f, 220 }, // 2 (0.1 + 1) s
    };

    const int n = 480;
    const Signal32 quiet (1, n, 2.5e-6f); // at the threshold: silent
    for (const Case& test : cases)
    {
        auto engine = makeEngine (1, 1, { { P::DryLevel, -6.0f }, { P::BypassEarlyReflections, 1.0f }, { P::ReverbTime, test.reverbTime },
                                          { P::LowDecayRatio, test.lowDecayRatio }, { P::PreDelay, test.preDelayMs } });
        // One block of noise gives the tail something that must decay before the engine may pass
        // silence through.
        engine->process (noise (1, n, 4));

        int processed = 0;
        // Stops at the first block returned unchanged, judged by its first and last samples;
        // processed then counts the silent blocks before it. The limit of ten extra blocks keeps a
        // missing pass-through from looping forever.
        for (; processed < test.blocksProcessed + 10; ++processed)
        {
            const Signal32 out = engine->process (quiet);
            if (out.getChannel (0)[0] == 2.5e-6f && out.getChannel (0)[n - 1] == 2.5e-6f)
                break;
        }
        // the single-precision count of seconds may land one block either side of the hold
        EXPECT_NEAR (processed, test.blocksProcessed, 1) << test.reverbTime << " s, " << test.lowDecayRatio << " %";

        // passing through holds while the input stays silent, whatever the dry level says
        engine->setParameterValue (P::DryLevel, -20.0f, false);
        const Signal32 still = engine->process (quiet);
        // While passing through, the silent input comes back unscaled, although the dry level is
        // now -20 dB.
        EXPECT_EQ (still.getChannel (0)[n / 2], 2.5e-6f);

        // a loud block of negative samples ends it at once: the magnitude counts, not the sign;
        // the dry level ramps from where the last processed block left it
        const Signal32 loud (1, n, -0.5f);
        const Signal32 out = engine->process (loud);
        EXPECT_NEAR (out.getChannel (0)[0], -0.5f * MathEx::fromDecibel (-6.0f), 1e-6f);
        // At the last of 480 samples the raised cosine still leaves about 1e-5 of the step undone,
        // hence the looser tolerance here.
        EXPECT_NEAR (out.getChannel (0)[n - 1], -0.5f * MathEx::fromDecibel (-20.0f), 1e-4f);
    }
}

TEST (ReverberationProcess, ConstantBlockSizesAllGiveTheSameOutput)
{
    const Signal32 input = noise (2, 24000, 5);
    // Pre-delay and spread are on and modulation is off, so any dependence on block length would
    // show up as a sample difference.
    const Settings settings { { P::ModulationDepth, 0.0f }, { P::PreDelay, 12.0f }, { P::StereoSpread, 60.0f } };

    auto reference = makeEngine (2, 2, settings);
    const Channels expected = render (*reference, input, 64);
    const float scale = peak (expected[0]);

    // Each constant length, up to the prepared 512, must match the 64-sample render within 1e-5 of
    // its peak.
    for (const int blockLength : { 100, 256, 512 })
    {
        auto engine = makeEngine (2, 2, settings);
        const Channels out = render (*engine, input, blockLength);
        for (int c = 0; c < 2; ++c)
            for (size_t i = 0; i < expected[0].size(); ++i)
                ASSERT_NEAR (out[size_t (c)][i], expected[size_t (c)][i], 1e-5f * scale)
                    << blockLength << "-sample blocks, channel " << c << ", sample " << i;
    }
}

TEST (ReverberationProcess, EveryDefaultLayoutFromOneToEightChannelsRunsAndFillsEachFullRangeSpeaker)
{
    for (int inputs = 1; inputs <= 8; ++inputs)
    {
        for (int outputs = 1; outputs <= 8; ++outputs)
        {
            // With the dry signal bypassed, each channel's level shows only what the reverb puts
            // into it.
            auto engine = makeEngine (inputs, outputs, { { P::BypassDrySignal, 1.0f } });
            const Channels out = render (*engine, noise (inputs, 14400, 6), 256);
            ASSERT_EQ (int (out.size()), outputs);

            const AudioFormat format (outputs, fs);
            for (int c = 0; c < outputs; ++c)
            {
                const auto& channel = out[size_t (c)];
                // 14400 samples are 0.3 s at 48 kHz, long enough for the tail to reach every
                // channel.
                ASSERT_EQ (channel.size(), size_t (14400));
                for (float v : channel)
                    ASSERT_TRUE (std::isfinite (v)) << inputs << " in, " << outputs << " out, channel " << c;
                // Only full-range speakers must carry more than 1e-3. Every other speaker is only
                // required to stay finite.
                if (format.speakers[size_t (c)].isFullRange())
                {
                    EXPECT_GT (peak (channel), 1e-3f) << inputs << " in, " << outputs << " out, channel " << c;
                }
            }
        }
    }
}

TEST (ReverberationProcess, ALowFrequencyEffectsOutputCarriesOnlyItsDryInput)
{
    for (const int channels : { 3, 6, 8 })
    {
        auto engine = makeEngine (channels, channels, { { P::StereoSpread, 30.0f } });
        const Signal32 input = noise (channels, 14400, 7);
        const Channels out = render (*engine, input, 256);

        const AudioFormat format (channels, fs);
        for (int c = 0; c < channels; ++c)
        {
            // dryOnly must be true for the low-frequency effects channels and for no others: such
            // a channel equals its input sample for sample, while every other channel differs
            // somewhere.
            const bool lfe = format.speakers[size_t (c)].kind == SpeakerPosition::lowFrequencyEffects;
            bool dryOnly = true;
            for (int i = 0; i < input.getNumSamples(); ++i)
                dryOnly &= out[size_t (c)][size_t (i)] == input.getChannel (c)[i];
            EXPECT_EQ (dryOnly, lfe) << channels << " channels, channel " << c;
        }
    }
}

TEST (ReverberationProcess, AnEmptyBlockComesBackEmptyAndChangesNothing)
{
    const int n = 256;
    const Signal32 input = noise (2, 30 * n, 8);
    auto plain = makeEngine (2, 2, { { P::ModulationDepth, 0.0f } }, n);
    auto interrupted = makeEngine (2, 2, { { P::ModulationDepth, 0.0f } }, n);

    for (int b = 0; b < 30; ++b)
    {
        // Both engines receive the same changes at block 10. The interrupted engine also receives
        // two empty blocks before each real one.
        if (b == 10)
            for (Reverberation* engine : { (Reverberation*) plain.get(), (Reverberation*) interrupted.get() })
            {
                engine->setParameterValue (P::DryLevel, -12.0f, false);
                engine->setParameterValue (P::PreDelay, 40.0f, false);
            }

        // the ramp and the crossfade pending at block 10 must still happen in block 10
        const Signal32 empty = interrupted->process (Signal32 (2, 0));
        EXPECT_EQ (empty.getNumChannels(), 2);
        EXPECT_EQ (empty.getNumSamples(), 0);
        // An empty block leaves the laid-out block size at n, so it cannot trigger a new layout.
        EXPECT_EQ (interrupted->blockSize, n);
        // A default Signal32 still comes back with the engine's two output channels.
        EXPECT_EQ (interrupted->process (Signal32()).getNumChannels(), 2);

        const Signal32 block = input.extractSection (b * n, n);
        const Signal32 expected = plain->process (block);
        const Signal32 out = interrupted->process (block);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (out.getChannel (c)[i], expected.getChannel (c)[i]) << "block " << b << ", channel " << c;
    }
}

TEST (ReverberationProcess, NonFiniteInputIsTakenAsSilence)
{
    const int n = 256;
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };

    auto clean = makeEngine (2, 2, { { P::ModulationDepth, 0.0f } });
    auto poisoned = makeEngine (2, 2, { { P::ModulationDepth, 0.0f } });
    const Signal32 input = noise (2, 20 * n, 9);

    for (int b = 0; b < 20; ++b)
    {
        const Signal32 block = input.extractSection (b * n, n);
        Signal32 spoilt = block.copy();
        // Blocks 1, 5, 9, 13 and 17 get a bad value every 17 samples, with the channel chosen by i
        // % 2 and the kind by i % 3. The clean block gets 0 at the same places, so equal outputs
        // show that any non-finite sample is taken as 0.
        if (b % 4 == 1)
            for (int i = 0; i < n; i += 17)
            {
                spoilt.getChannel (i % 2)[i] = bad[size_t (i % 3)];
                block.getChannel (i % 2)[i] = 0.0f;
            }

        const Signal32 expected = clean->process (block);
        const Signal32 out = poisoned->process (spoilt);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (out.getChannel (c)[i], expected.getChannel (c)[i]) << "block " << b << ", channel " << c;
    }
}

TEST (ReverberationProcess, HugeInputOrAStateGoneNonFiniteLeavesNoTraceOnceTheTailHasDecayed)
{
    // Noise, then a 100 ms burst at the given magnitude with random signs (or normal noise
    // while a NaN is planted in a delay line), 10 s of silence and normal noise again: the
    // output stays finite, and once the noise is back it carries a fresh engine's level.
    constexpr float none = 0.0f;
    const float bursts[] = { std::numeric_limits<float>::max(), 1.0e30f, 1.0e20f, none };

    const int n = 512;
    // 9 × 512 + 192 = 4800 samples, which is 100 ms at 48 kHz.
    const int burstLength = 9 * n + 192; // about 100 ms, ending inside a block
    const int silenceLength = int (10.0 * fs);
    const int after = int (2.0 * fs);
    const Signal32 tail = noise (2, after, 14);

    auto fresh = makeEngine (2, 2, wetOnly, n);
    const Channels expected = render (*fresh, tail, n);

    for (const float magnitude : bursts)
    {
        Signal32 input = Signal32::concatenate (noise (2, 47 * n, 13), noise (2, burstLength, 15));
        if (magnitude != none)
            for (int c = 0; c < 2; ++c)
                for (int i = input.getNumSamples() - burstLength; i < input.getNumSamples(); ++i)
                    input.getChannel (c)[i] = input.getChannel (c)[i] < 0.0f ? -magnitude : magnitude;
        input = Signal32::concatenate (Signal32::concatenate (input, Signal32 (2, silenceLength)), tail);

        auto engine = makeEngine (2, 2, wetOnly, n);
        // Points at the start of the burst, after the 47 × 512 = 24064 samples of lead-in noise.
        // The no-burst case plants its NaN at this moment.
        const int plantAt = input.getNumSamples() - after - silenceLength - burstLength;
        Channels out = render (*engine, input.extractSection (0, plantAt), n);
        if (magnitude == none)
        {
            // the newest sample of one line of the second channel
            auto& delayLine = engine->line[1][5];
            delayLine.skip (1);
            delayLine.push (Signal32 (1, 1, std::numeric_limits<float>::quiet_NaN()));
        }
        const Channels rest = render (*engine, input.extractSection (plantAt, input.getNumSamples() - plantAt), n);

        for (int c = 0; c < 2; ++c)
        {
            out[size_t (c)].insert (out[size_t (c)].end(), rest[size_t (c)].begin(), rest[size_t (c)].end());
            for (size_t i = 0; i < out[size_t (c)].size(); ++i)
                ASSERT_TRUE (std::isfinite (out[size_t (c)][i])) << magnitude << ", channel " << c << ", sample " << i;

            // The start of the final 2 s of noise within the joined output.
            const size_t start = out[size_t (c)].size() - size_t (after);
            const size_t window = size_t (0.1 * fs);
            // up to the last whole block: a short one would restart the wet paths
            for (size_t from = 0; from + window <= size_t (after - n); from += window)
            {
                const double ratio = energy (out[size_t (c)], start + from, start + from + window)
                                     / energy (expected[size_t (c)], from, from + window);
                // Each window must carry within 0.1 dB of the fresh engine's energy over the same
                // stretch of the tail.
                EXPECT_NEAR (10.0 * std::log10 (ratio), 0.0, 0.1) << magnitude << ", channel " << c << ", from " << from;
            }
        }
    }
}

TEST (ReverberationProcess, AModulatedRenderDependsOnTheSettingsAndTheInputAlone)
{
    // Between two renders from fresh engines the process's C runtime generator is seeded
    // otherwise and drawn from, another engine is built and run, and the second engine has
    // its modulation set more often: a host's process does all of that.
    const Signal32 input = noise (2, 48000, 16);
    const Settings settings { { P::ModulationDepth, 60.0f }, { P::ModulationRate, 3.0f } };

    std::srand (1);
    auto first = makeEngine (2, 2, settings);
    const Channels expected = render (*first, input, 512);

    std::srand (12345);
    std::rand();
    auto other = makeEngine (1, 1, settings);
    render (*other, noise (1, 4096, 17), 256);

    auto second = makeEngine (2, 2, settings);
    // The rate moves away and back with effectuate true, so the second engine ends with the same
    // settings as the first by a different path.
    second->setParameterValue (P::ModulationRate, 0.5f, true);
    second->setParameterValue (P::ModulationRate, 3.0f, true);
    const Channels out = render (*second, input, 512);

    for (int c = 0; c < 2; ++c)
        for (size_t i = 0; i < expected[0].size(); ++i)
            ASSERT_EQ (out[size_t (c)][i], expected[size_t (c)][i]) << "channel " << c << ", sample " << i;

    // and the modulation is at work in them
    auto unmodulated = makeEngine (2, 2, { { P::ModulationDepth, 0.0f } });
    // A render without modulation differs, so the equality above is not because the modulation
    // does nothing.
    EXPECT_NE (render (*unmodulated, input, 512), expected);
}

TEST (ReverberationProcess, ChannelOperationsFollowTheSpeakerPositions)
{
    // mono (kind 1) into exact front left and right: copied unscaled into both, and the tail
    // enters and leaves through the front corners at equal shares
    class Mixer : public Reverberation
    {
    public:
        using Reverberation::convertChannelFormat;
        using Reverberation::downMixSignal;
        using Reverberation::upMixSignal;
    } engine;

    AudioFormat monoIn (1, fs);
    monoIn.speakers[0].kind = SpeakerPosition::mono;
    ASSERT_TRUE (engine.setFormat (monoIn, AudioFormat (2, fs)));

    const Signal32 x = noise (1, 64, 10);
    // The dry conversion copies the mono input unscaled into both outputs, so these comparisons
    // are exact.
    const Signal32 dry = engine.convertChannelFormat (x);
    const Signal32 down = engine.downMixSignal (x);
    ASSERT_EQ (dry.getNumChannels(), 2);
    ASSERT_EQ (down.getNumChannels(), 2);
    for (int i = 0; i < 64; ++i)
    {
        EXPECT_EQ (dry.getChannel (0)[i], x.getChannel (0)[i]);
        EXPECT_EQ (dry.getChannel (1)[i], x.getChannel (0)[i]);
        EXPECT_FLOAT_EQ (down.getChannel (0)[i], std::sqrt (0.5f) * x.getChannel (0)[i]);
        EXPECT_FLOAT_EQ (down.getChannel (1)[i], std::sqrt (0.5f) * x.getChannel (0)[i]);
    }

    // 7 channels to 7: four tail corners; a side speaker takes half of each of its corners'
    // power, a centre speaker half of each front corner
    const AudioFormat seven (7, fs);
    ASSERT_TRUE (engine.setFormat (seven, seven));
    Signal32 tail (4, 1);
    // Powers of two keep every mix distinct, so each output shows which corners it takes: 1 + 2 =
    // 3, 1 + 4 = 5 and 2 + 8 = 10.
    const float corners[] = { 1.0f, 2.0f, 4.0f, 8.0f };
    for (int j = 0; j < 4; ++j)
        tail.getChannel (j)[0] = corners[j];
    const Signal32 up = engine.upMixSignal (tail);
    const float h = std::sqrt (0.5f);
    // Outputs 0, 1, 3 and 4 carry corners 0 to 3 unmixed. Outputs 2, 5 and 6 take √0.5 of each of
    // their two corners.
    const float expected[] = { 1.0f, 2.0f, h * (1.0f + 2.0f), 4.0f, 8.0f, h * (1.0f + 4.0f), h * (2.0f + 8.0f) };
    ASSERT_EQ (up.getNumChannels(), 7);
    for (int c = 0; c < 7; ++c)
        EXPECT_NEAR (up.getChannel (c)[0], expected[c], 1e-6f) << "speaker " << c;
}

TEST (ReverberationProcess, ShortBlocksInAStreamOfPreparedBlocksRestartTheWetPathAtMostOnce)
{
    // a host's loop ends: a 512-sample block arrives as 300 + 212 now and then
    const int n = 512;
    const int blocks = 80;
    const Signal32 input = noise (2, blocks * n, 11);
    // Builds the block lengths: blocks + splits entries of n, with block b of each split replaced
    // by 300 and 212. shift accounts for each earlier split lengthening the list, so { 20, 50 }
    // sets entries 20, 21, 51 and 52.
    const auto splitAt = [n] (std::initializer_list<int> splits) {
        std::vector<int> lengths (size_t (blocks + int (splits.size())), n);
        int shift = 0;
        for (const int b : splits)
        {
            lengths[size_t (b + shift)] = 300;
            lengths[size_t (b + shift + 1)] = 212;
            ++shift;
        }
        return lengths;
    };

    auto unsplit = makeEngine (2, 2, wetOnly, n);
    const Channels expected = render (*unsplit, input, n);
    auto once = makeEngine (2, 2, wetOnly, n);
    const Channels splitOnce = render (*once, input, splitAt ({ 20 }));
    auto twice = makeEngine (2, 2, wetOnly, n);
    const Channels splitTwice = render (*twice, input, splitAt ({ 20, 50 }));

    // The first short block moves the convolutions to head mode, which restarts them from
    // silence: the wet path dips until their responses have filled again, and then carries
    // the energy of the unsplit stream.
    for (int c = 0; c < 2; ++c)
        for (int b = 30; b < blocks; ++b)
        {
            // From block 30 on, the restarted wet path has refilled, and each block's energy must
            // be within 2% of the unsplit stream's.
            const size_t from = size_t (b * n), to = size_t ((b + 1) * n);
            const double ratio = energy (splitOnce[size_t (c)], from, to) / energy (expected[size_t (c)], from, to);
            EXPECT_NEAR (ratio, 1.0, 0.02) << "block " << b << ", channel " << c;
        }

    // Further short blocks change nothing: no second restart, no dip.
    const float scale = peak (splitOnce[0]);
    for (int c = 0; c < 2; ++c)
        for (size_t i = 0; i < splitOnce[0].size(); ++i)
            ASSERT_NEAR (splitTwice[size_t (c)][i], splitOnce[size_t (c)][i], 1e-5f * scale) << "channel " << c << ", sample " << i;
}

TEST (ReverberationProcess, BlocksOfChangingLengthReLayOutTheConvolutionsAtMostOnceUntilTheNextReset)
{
    const int n = 512;
    const Signal32 input = noise (2, 24000, 12);
    auto engine = makeEngine (2, 2, wetOnly, n);
    // Right after makeEngine, both convolutions are laid out for the prepared 512-sample blocks.
    ASSERT_EQ (engine->earlyFilter.getBlockMode(), n);
    ASSERT_EQ (engine->postFilter.getBlockMode(), n);

    // 512 / 37 alternating: the first short block moves both to head mode, where they stay
    int changes = 0;
    int mode = n;
    // Lengths alternate 512, 37, 512, …; the condition start + n within the input keeps every
    // block whole.
    for (int start = 0, k = 0; start + n <= input.getNumSamples(); start += k % 2 == 0 ? n : 37, ++k)
    {
        const Signal32 out = engine->process (input.extractSection (start, k % 2 == 0 ? n : 37));
        // The two convolutions must never be in different modes after a block.
        ASSERT_EQ (engine->earlyFilter.getBlockMode(), engine->postFilter.getBlockMode());
        // Counts every change of mode. Exactly one change is expected, to the -1 that head mode
        // reports.
        changes += engine->earlyFilter.getBlockMode() != mode ? 1 : 0;
        mode = engine->earlyFilter.getBlockMode();
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < out.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (out.getChannel (c)[i]));
    }
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (mode, -1);

    // a reset prepares the block mode for the prepared length again
    engine->reset();
    EXPECT_EQ (engine->blockSize, n);
    EXPECT_EQ (engine->earlyFilter.getBlockMode(), n);
    EXPECT_EQ (engine->postFilter.getBlockMode(), n);

    // head mode convolves blocks of any length exactly: a stream that starts short matches
    // one of constant short blocks
    auto reference = makeEngine (2, 2, wetOnly, n);
    const Channels expected = render (*reference, input, 64);
    auto mixed = makeEngine (2, 2, wetOnly, n);
    // The first block of 37 moves the convolutions to head mode at once. From there, the mixed
    // lengths must match a constant 64-sample render within 1e-5 of its peak.
    const Channels out = render (*mixed, input, std::vector<int> { 37, n, n, 200, n });
    const float scale = peak (expected[0]);
    for (int c = 0; c < 2; ++c)
        for (size_t i = 0; i < expected[0].size(); ++i)
            ASSERT_NEAR (out[size_t (c)][i], expected[size_t (c)][i], 1e-5f * scale) << "channel " << c << ", sample " << i;
}

} // namespace orvel::audio::test
