#include "reverb/Reverberation.h"

#include "tests/TestSignals.h"
#include "dsp/MathEx.h"
#include "dsp/prim/MathConstants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <utility>
#include <vector>

namespace orvel::audio::test
{

using P = Reverberation::Parameter;

namespace
{
    constexpr double fs = 48000.0;
    using orvel::prim::pi;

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
        for (const auto& [index, value] : settings)
            engine->setParameterValue (index, value, false);
        EXPECT_TRUE (engine->setFormat (AudioFormat (inputs, fs), AudioFormat (outputs, fs)));
        engine->effectuateParameterChanges();
        engine->reset();
        return engine;
    }

    Signal32 noise (int channels, int length, unsigned int seed)
    {
        return test::randomSignal (channels, length, seed, 0.5f);
    }

    using Channels = std::vector<std::vector<float>>;

    /** Runs `input` through the engine in blocks of `blockLength` and joins the outputs. */
    Channels render (Reverberation& engine, const Signal32& input, int blockLength)
    {
        Channels out;
        for (int start = 0; start < input.getNumSamples(); start += blockLength)
        {
            const int n = std::min (blockLength, input.getNumSamples() - start);
            const Signal32 block = engine.process (input.extractSection (start, n));
            EXPECT_EQ (block.getNumSamples(), n);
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
        return -1;
    }

    const Settings wetOnly { { P::BypassDrySignal, 1.0f }, { P::ModulationDepth, 0.0f } };

    /** Runs `input` through the engine in blocks of the given lengths, repeated in turn. */
    Channels render (Reverberation& engine, const Signal32& input, const std::vector<int>& lengths)
    {
        Channels out (size_t (engine.outputFormat.numChannels));
        test::forEachBlock (input.getNumSamples(), lengths, [&] (int start, int n) {
            const Signal32 block = engine.process (input.extractSection (start, n));
            for (int c = 0; c < block.getNumChannels(); ++c)
                out[size_t (c)].insert (out[size_t (c)].end(), block.getChannel (c), block.getChannel (c) + n);
        });
        return out;
    }

    using test::energy;

    /** Every channel of `out` within 1e-5 of the peak of `expected`'s first channel. */
    void expectWithin100DbOfThePeak (const Channels& out, const Channels& expected)
    {
        const float scale = peak (expected[0]);
        ASSERT_GT (scale, 0.0f);
        ASSERT_EQ (out.size(), expected.size());
        for (size_t c = 0; c < expected.size(); ++c)
        {
            float worst = 0.0f;
            size_t at = 0;
            for (size_t i = 0; i < expected[c].size(); ++i)
                if (const float e = std::fabs (out[c][i] - expected[c][i]); e > worst)
                {
                    worst = e;
                    at = i;
                }
            EXPECT_LE (worst, 1e-5f * scale) << "channel " << c << ": off by " << 20.0 * std::log10 (worst / scale)
                                             << " dB re the peak at sample " << at;
        }
    }
} // namespace

TEST (ReverberationProcess, WithBothWetStagesBypassedTheOutputIsTheDryInputScaledFromTheFirstSample)
{
    for (const auto& [inputs, outputs] : { std::pair { 1, 1 }, { 2, 2 } })
    {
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

    engine->process (ones);
    // two changes between blocks make one ramp, from the last block's level to the latest
    engine->setParameterValue (P::DryLevel, -20.0f, false);
    engine->setParameterValue (P::DryLevel, -6.0f, false);
    const Signal32 ramp = engine->process (ones);
    const Signal32 held = engine->process (ones);

    const double a = 1.0;
    const double b = std::pow (10.0, -6.0 / 20.0);
    EXPECT_EQ (ramp.getChannel (0)[0], 1.0f);
    for (int k = 0; k < n; ++k)
    {
        const double expected = a + (b - a) * (1.0 - std::cos (pi * k / n)) / 2.0;
        ASSERT_NEAR (ramp.getChannel (0)[k], expected, 2e-6) << "sample " << k;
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
        const Channels out = render (*engine, test::impulse (1, 12000), 480);
        const int expected = 3520 + int (double (preDelayMs) * fs / 1000.0);

        EXPECT_EQ (firstAbove (out[0], 0.0f), expected) << preDelayMs << " ms";
    }
}

TEST (ReverberationProcess, APreDelayChangeCrossfadesOverOneBlockBetweenTheTwoDelays)
{
    const int n = 256;
    const int changeBlock = 20; // well inside the tail
    const Signal32 input = noise (2, 40 * n, 2);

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
            double expected = i < changeBlock * n ? fromBefore[size_t (c)][k] : fromAfter[size_t (c)][k];
            if (inBlock >= 0 && inBlock < n)
            {
                const double r = (1.0 - std::cos (pi * inBlock / n)) / 2.0;
                expected = (1.0 - r) * fromBefore[size_t (c)][k] + r * fromAfter[size_t (c)][k];
            }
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
    ASSERT_GT (scale, 0.0f);
    for (size_t i = 0; i < mono[0].size(); ++i)
    {
        ASSERT_EQ (mono[0][i], mono[1][i]) << "sample " << i;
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
        engine->process (noise (1, n, 4));

        int processed = 0;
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
        EXPECT_EQ (still.getChannel (0)[n / 2], 2.5e-6f);

        // a loud block of negative samples ends it at once: the magnitude counts, not the sign;
        // the dry level ramps from where the last processed block left it
        const Signal32 loud (1, n, -0.5f);
        const Signal32 out = engine->process (loud);
        EXPECT_NEAR (out.getChannel (0)[0], -0.5f * MathEx::fromDecibel (-6.0f), 1e-6f);
        EXPECT_NEAR (out.getChannel (0)[n - 1], -0.5f * MathEx::fromDecibel (-20.0f), 1e-4f);
    }
}

TEST (ReverberationProcess, ConstantBlockSizesAllGiveTheSameOutput)
{
    const Signal32 input = noise (2, 24000, 5);
    const Settings settings { { P::ModulationDepth, 0.0f }, { P::PreDelay, 12.0f }, { P::StereoSpread, 60.0f } };

    auto reference = makeEngine (2, 2, settings);
    const Channels expected = render (*reference, input, 64);
    const float scale = peak (expected[0]);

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
            auto engine = makeEngine (inputs, outputs, { { P::BypassDrySignal, 1.0f } });
            const Channels out = render (*engine, noise (inputs, 14400, 6), 256);
            ASSERT_EQ (int (out.size()), outputs);

            const AudioFormat format (outputs, fs);
            for (int c = 0; c < outputs; ++c)
            {
                const auto& channel = out[size_t (c)];
                ASSERT_EQ (channel.size(), size_t (14400));
                for (float v : channel)
                    ASSERT_TRUE (std::isfinite (v)) << inputs << " in, " << outputs << " out, channel " << c;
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
        EXPECT_EQ (interrupted->blockSize, n);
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
        const int plantAt = input.getNumSamples() - after - silenceLength - burstLength;
        Channels out = render (*engine, input.extractSection (0, plantAt), n);
        if (magnitude == none)
        {
            // the newest sample of one line of the second channel
            auto& delayLine = engine->line[1][5];
            const float nan = std::numeric_limits<float>::quiet_NaN();
            delayLine.write (&nan, 1);
        }
        const Channels rest = render (*engine, input.extractSection (plantAt, input.getNumSamples() - plantAt), n);

        for (int c = 0; c < 2; ++c)
        {
            out[size_t (c)].insert (out[size_t (c)].end(), rest[size_t (c)].begin(), rest[size_t (c)].end());
            for (size_t i = 0; i < out[size_t (c)].size(); ++i)
                ASSERT_TRUE (std::isfinite (out[size_t (c)][i])) << magnitude << ", channel " << c << ", sample " << i;

            const size_t start = out[size_t (c)].size() - size_t (after);
            const size_t window = size_t (0.1 * fs);
            // up to the last whole block: a short one would restart the wet paths
            for (size_t from = 0; from + window <= size_t (after - n); from += window)
            {
                const double ratio = energy (out[size_t (c)], start + from, start + from + window)
                                     / energy (expected[size_t (c)], from, from + window);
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
    second->setParameterValue (P::ModulationRate, 0.5f, true);
    second->setParameterValue (P::ModulationRate, 3.0f, true);
    const Channels out = render (*second, input, 512);

    for (int c = 0; c < 2; ++c)
        for (size_t i = 0; i < expected[0].size(); ++i)
            ASSERT_EQ (out[size_t (c)][i], expected[size_t (c)][i]) << "channel " << c << ", sample " << i;

    // and the modulation is at work in them
    auto unmodulated = makeEngine (2, 2, { { P::ModulationDepth, 0.0f } });
    EXPECT_NE (render (*unmodulated, input, 512), expected);
}

TEST (ReverberationProcess, AHostPreparingMoreChannelsAfterAutomationGetsTheOutputOfAFreshEngine)
{
    // What a host does to a new instance: automation while it is mono and prepared for long
    // blocks (the modulated delay's history grows for the deepest setting), then a stereo
    // prepare for shorter blocks. The added channel must get room for what the first one
    // has; the sanitizer builds stop at a write past it.
    struct Case
    {
        const char* name;
        int preparedBefore;
        float depthBefore;
        float rateBefore;
    };
    const Case cases[] = {
        { "deeper modulation before", 64, 100.0f, 0.1f },
        { "longer prepared length before", 4096, 20.0f, 1.0f },
    };
    const Settings settings { { P::ModulationDepth, 20.0f }, { P::ModulationRate, 1.0f } };
    const Signal32 input = noise (2, 64 * 40, 23);

    auto fresh = makeEngine (2, 2, settings, 64);
    const Channels expected = render (*fresh, input, 64);

    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto engine = makeEngine (1, 1, settings, c.preparedBefore);
        engine->setParameterValue (P::ModulationRate, c.rateBefore, true);
        engine->setParameterValue (P::ModulationDepth, c.depthBefore, true);
        render (*engine, noise (1, 2 * c.preparedBefore, 24), c.preparedBefore);
        for (const auto& [index, value] : settings)
            engine->setParameterValue (index, value, true);

        engine->maxBlockSize = 64;
        ASSERT_TRUE (engine->setFormat (AudioFormat (2, fs), AudioFormat (2, fs)));
        engine->reset();
        const Channels out = render (*engine, input, 64);

        ASSERT_EQ (out.size(), expected.size());
        for (size_t ch = 0; ch < expected.size(); ++ch)
            for (size_t i = 0; i < expected[ch].size(); ++i)
                ASSERT_EQ (out[ch][i], expected[ch][i]) << "channel " << ch << ", sample " << i;
    }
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
    const float corners[] = { 1.0f, 2.0f, 4.0f, 8.0f };
    for (int j = 0; j < 4; ++j)
        tail.getChannel (j)[0] = corners[j];
    const Signal32 up = engine.upMixSignal (tail);
    const float h = std::sqrt (0.5f);
    const float expected[] = { 1.0f, 2.0f, h * (1.0f + 2.0f), 4.0f, 8.0f, h * (1.0f + 4.0f), h * (2.0f + 8.0f) };
    ASSERT_EQ (up.getNumChannels(), 7);
    for (int c = 0; c < 7; ++c)
        EXPECT_NEAR (up.getChannel (c)[0], expected[c], 1e-6f) << "speaker " << c;
}

/** How a host splits a stream: `prefix` once, then `repeat` in turn to the end. */
struct Split
{
    const char* name;
    int prepared;
    std::vector<int> prefix;
    std::vector<int> repeat;

    std::vector<int> lengths (int total) const
    {
        std::vector<int> out;
        int sum = 0;
        for (size_t k = 0; sum < total; ++k)
        {
            const int n = k < prefix.size() ? prefix[k] : repeat[(k - prefix.size()) % repeat.size()];
            out.push_back (n);
            sum += n;
        }
        return out;
    }
};

std::vector<int> then (std::vector<int> a, const std::vector<int>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

std::vector<int> randomLengths (int count, int maximum, unsigned int seed)
{
    std::mt19937 random (seed);
    std::uniform_int_distribution<int> length (0, maximum);
    std::vector<int> out;
    for (int k = 0; k < count; ++k)
        out.push_back (length (random));
    return out;
}

/** The block patterns hosts send: short blocks at loop ends and automation points, empty and
    single-sample blocks, anything up to the prepared length, and blocks that leave it. */
const std::vector<Split> hostSplits {
    { "one 100-sample block among 256s", 256, { 256, 256, 256, 256, 256, 256, 256, 256, 256, 256, 100 }, { 256 } },
    { "one 1-sample block among 512s", 512, { 512, 512, 512, 512, 512, 1 }, { 512 } },
    { "300 + 212 in place of every third 512", 512, {}, { 512, 512, 300, 212 } },
    { "empty blocks in between", 512, {}, { 0, 512, 0, 0, 300, 212, 0, 512 } },
    { "a stretch of single samples", 256, then (std::vector<int> (12, 256), std::vector<int> (2000, 1)), { 256 } },
    { "7-sample blocks under 2048", 2048, then ({ 2048, 2048 }, std::vector<int> (600, 7)), { 2048 } },
    { "random lengths up to 1024", 1024, {}, randomLengths (200, 1024, 5) },
    { "random lengths, 480 prepared", 480, {}, randomLengths (200, 480, 6) },
    { "constant 64 under 512", 512, {}, { 64 } },
};

TEST (ReverberationProcess, TheOutputDoesNotDependOnHowTheHostSplitsTheSignal)
{
    const Signal32 input = noise (2, 30720, 11); // whole blocks of every prepared length

    // Noise, a silence longer than the hold, noise again: each split would start the hold at
    // another sample, and what resumes may not show where. The modulation's noise would run
    // on from another point, and so, without it, would the rounding in the feedback loop of
    // a long low-frequency decay from the state the tail left behind.
    auto resuming = [] (double silence, int after) {
        return Signal32::concatenate (Signal32::concatenate (noise (2, 12288, 13), Signal32 (2, int (silence * fs))),
                                      noise (2, after, 14));
    };
    const Signal32 resumed = resuming (1.5, 12288);    // the hold is 2 x 0.2 s
    const Signal32 resumedLong = resuming (2.5, 24576); // 2 x 1 s

    struct Case
    {
        const char* name;
        Settings settings;
        const Signal32& input;
    };
    const Case cases[] = {
        { "without modulation", wetOnly, input },
        { "with modulation: its noise does not follow the blocks either", { { P::BypassDrySignal, 1.0f } }, input },
        { "with modulation, resuming after a silence longer than the hold",
          { { P::BypassDrySignal, 1.0f }, { P::ReverbTime, 0.2f }, { P::ModulationDepth, 50.0f } },
          resumed },
        { "a long low-frequency decay without modulation, resuming after the hold",
          { { P::BypassDrySignal, 1.0f }, { P::BypassEarlyReflections, 1.0f }, { P::ReverbTime, 1.0f },
            { P::LowDecayRatio, 80.0f }, { P::ModulationDepth, 0.0f } },
          resumedLong },
    };

    for (const Split& split : hostSplits)
    {
        SCOPED_TRACE (split.name);
        for (const Case& test : cases)
        {
            SCOPED_TRACE (test.name);
            // the reference: constant blocks of the prepared length
            auto reference = makeEngine (2, 2, test.settings, split.prepared);
            const Channels expected = render (*reference, test.input, split.prepared);
            auto engine = makeEngine (2, 2, test.settings, split.prepared);
            const Channels out = render (*engine, test.input, split.lengths (test.input.getNumSamples()));
            EXPECT_EQ (engine->earlyFilter.getBlockMode(), reference->earlyFilter.getBlockMode());
            EXPECT_EQ (engine->postFilter.getBlockMode(), reference->postFilter.getBlockMode());

            expectWithin100DbOfThePeak (out, expected);
        }
    }
}

TEST (ReverberationProcess, ANewBlockLengthNeverLaysTheConvolutionsOutAgain)
{
    // the prepared layout serves every length; only a new preparation changes it
    const int n = 512;
    auto engine = makeEngine (2, 2, wetOnly, n);
    const Signal32 input = noise (2, 8000, 12);
    render (*engine, input, std::vector<int> { 37, 0, n, 1, 200, 1000 });
    EXPECT_EQ (engine->blockSize, n);
    EXPECT_EQ (engine->earlyFilter.getBlockMode(), n);
    EXPECT_EQ (engine->postFilter.getBlockMode(), n);

    engine->maxBlockSize = 1024;
    engine->reset();
    EXPECT_EQ (engine->blockSize, 1024);
    EXPECT_EQ (engine->earlyFilter.getBlockMode(), 1024);
    EXPECT_EQ (engine->postFilter.getBlockMode(), 1024);
}

TEST (ReverberationProcess, AChangeOfResponseOnASustainedToneLeavesNoClick)
{
    // A 440 Hz tone at -6 dBFS until the reverberation is steady, then a change that installs
    // new impulse responses (and for the reverb time new feedback gains) between two blocks;
    // what the change leaves above 3 kHz must stay below -80 dBFS, as before the change.
    struct Case
    {
        const char* name;
        int prepared;
        Settings before, after;
    };
    const Case cases[] = {
        { "low cut-off 10 to 1000 Hz", 512, { { P::LowCutOff, 10.0f } }, { { P::LowCutOff, 1000.0f } } },
        { "low cut-off 10 to 1000 Hz, 480 prepared", 480, { { P::LowCutOff, 10.0f } }, { { P::LowCutOff, 1000.0f } } },
        { "high cut-off 8 kHz to 2 kHz", 256, {}, { { P::HighCutOff, 2000.0f } } },
        { "reverb time 2 s to 0.4 s", 512, {}, { { P::ReverbTime, 0.4f } } },
        { "reflection pattern and levels", 1024, {}, { { P::ReflectionPattern, 5.0f }, { P::EarlyReflectionsLevel, -3.0f },
                                                      { P::LowShelfGain, 6.0f } } },
    };

    const int total = int (3.0 * fs);
    const int changeAt = int (2.0 * fs);
    Signal32 tone (1, total);
    for (int i = 0; i < total; ++i)
        tone.getChannel (0)[i] = 0.5f * float (std::sin (2.0 * pi * 440.0 * i / fs));

    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto engine = makeEngine (1, 1, c.before, c.prepared);
        std::vector<float> out;
        for (int start = 0; start < total;)
        {
            const int n = std::min (c.prepared, total - start);
            if (start >= changeAt && start < changeAt + n)
            {
                for (const auto& [index, value] : c.after)
                    engine->setParameterValue (index, value, false);
                engine->effectuateParameterChanges();
            }
            const Signal32 block = engine->process (tone.extractSection (start, n));
            out.insert (out.end(), block.getChannel (0), block.getChannel (0) + n);
            start += n;
        }

        // the measuring filter reaches 511 samples either side: "before" ends clear of the change
        const double before = test::highBandPeakDb (out, int (1.5 * fs), changeAt - 512, fs, 3000.0);
        const double after = test::highBandPeakDb (out, changeAt, total, fs, 3000.0);
        EXPECT_LT (before, -80.0);
        EXPECT_LT (after, -80.0) << "above 3 kHz before the change: " << before << " dBFS";
    }
}

TEST (ReverberationProcess, AChangeMadeOverSilenceSoundsFromTheFirstSampleAsIfMadeBefore)
{
    // An engine that has heard only silence takes new settings between two blocks, a second
    // change while the first would still fade, or just before the sound starts: with nothing
    // to fade from, its impulse response must be that of an engine set up so from the start.
    struct Case
    {
        const char* name;
        int prepared;
        Settings first, second;
        int silentBlocksAfter;
    };
    const Settings plate { { P::ReverbTime, 3.29f }, { P::LowCutOff, 100.0f }, { P::ReflectionPattern, 5.0f } };
    const Case cases[] = {
        { "three changes just before the sound", 512, plate, {}, 0 },
        { "a change during the fade of another", 512, { { P::ReverbTime, 0.4f } }, plate, 1 },
        { "head mode, 480 prepared", 480, plate, {}, 0 },
        { "head mode, a change during the fade of another", 100, { { P::HighCutOff, 2000.0f } }, plate, 0 },
    };

    const Signal32 sound = test::impulse (2, int (0.5 * fs));
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        Settings all = wetOnly;
        for (const Settings* change : { &c.first, &c.second })
            all.insert (all.end(), change->begin(), change->end());

        // as many silent samples through each before the sound
        const int silentBlocks = 2 + c.silentBlocksAfter;
        auto reference = makeEngine (2, 2, all, c.prepared);
        render (*reference, Signal32 (2, silentBlocks * c.prepared), c.prepared);
        const Channels expected = render (*reference, sound, c.prepared);

        auto engine = makeEngine (2, 2, wetOnly, c.prepared);
        render (*engine, Signal32 (2, c.prepared), c.prepared);
        for (const Settings* change : { &c.first, &c.second })
        {
            for (const auto& [index, value] : *change)
                engine->setParameterValue (index, value, false);
            engine->effectuateParameterChanges();
            render (*engine, Signal32 (2, c.prepared / 2), c.prepared);
        }
        render (*engine, Signal32 (2, c.silentBlocksAfter * c.prepared), c.prepared);
        const Channels out = render (*engine, sound, c.prepared);

        expectWithin100DbOfThePeak (out, expected);
    }
}

TEST (ReverberationProcess, AnySequenceOfFormatsLengthsResetsAndValuesGivesBlocksOfTheOutputShapeWithFiniteSamples)
{
    // Seeded random sequences of what a host and its automation may do, in any order; the
    // sanitizer builds run this too, where a read or write past a buffer ends the test.
    const int prepared[] = { -1, 1, 7, 64, 256, 1024 };
    const double rates[] = { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
    constexpr float infinity = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();

    for (unsigned seed = 1; seed <= 6; ++seed)
    {
        std::mt19937 random (seed);
        const auto below = [&] (int n) { return int (random() % unsigned (n)); };
        const auto pick = [&] (const auto& table) { return table[below (int (std::size (table)))]; };
        std::ostringstream steps; // what led to a failure

        Reverberation engine;
        for (int step = 0; step < 60; ++step)
        {
            const int action = below (10);
            if (action == 0)
            {
                // the maximum is set before the format, as the shell prepares; a pair of rates
                // is refused and keeps the last format
                engine.maxBlockSize = pick (prepared);
                const double rate = pick (rates);
                const double outputRate = below (4) == 0 ? pick (rates) : rate;
                const int inputs = 1 + below (8);
                const int outputs = 1 + below (8);
                engine.setFormat (AudioFormat (inputs, rate), AudioFormat (outputs, outputRate));
                steps << " format " << inputs << "@" << rate << "->" << outputs << "@" << outputRate << " max "
                      << engine.maxBlockSize << ";";
                if (below (2) == 0)
                    continue;
            }
            if (action <= 1)
            {
                engine.reset();
                steps << " reset;";
                continue;
            }
            if (action <= 4)
            {
                const int index = below (P::numParameters);
                float minimum = 0.0f, maximum = 0.0f;
                engine.getParameterRange (index, minimum, maximum);
                const float values[] = { std::uniform_real_distribution<float> (minimum, maximum) (random),
                                         minimum, maximum, minimum - 1000.0f, maximum + 1000.0f,
                                         nan, infinity, -infinity };
                const float value = pick (values);
                const bool effectuate = below (2) == 0;
                engine.setParameterValue (index, value, effectuate);
                steps << " set " << index << " " << value << (effectuate ? " effectuated;" : ";");
                if (below (3) == 0)
                {
                    engine.effectuateParameterChanges();
                    steps << " effectuate;";
                }
                continue;
            }

            // any length up to the prepared maximum; mono, stereo or the format's channels
            const int most = engine.maxBlockSize > 0 ? engine.maxBlockSize : 4096;
            const int n = below (4) == 0 ? most : below (most + 1);
            const int channelChoices[] = { 1, 2, engine.inputFormat.numChannels, 1 + below (8) };
            const int channels = pick (channelChoices);
            Signal32 input = noise (channels, n, seed * 1000u + unsigned (step));
            if (n > 0 && below (8) == 0)
                input.getChannel (0)[below (n)] = below (2) == 0 ? nan : 1.0e30f;
            steps << " block " << channels << "x" << n << ";";

            const Signal32 out = engine.process (input);
            ASSERT_EQ (out.getNumChannels(), engine.outputFormat.numChannels) << "seed " << seed << ":" << steps.str();
            ASSERT_EQ (out.getNumSamples(), n) << "seed " << seed << ":" << steps.str();
            for (int c = 0; c < out.getNumChannels(); ++c)
                for (int i = 0; i < n; ++i)
                    ASSERT_TRUE (std::isfinite (out.getChannel (c)[i]))
                        << "seed " << seed << ", channel " << c << ", sample " << i << ":" << steps.str();
        }
    }
}

} // namespace orvel::audio::test
