/*
 * Checks that the plug-in's output does not depend on how the host cuts the audio into buffers.
 * mediumHall builds a prepared TestHalvane on program 0, and render feeds one input through
 * processBlock in the given lengths, appending each processed buffer to a per-channel output. The
 * first test compares constant buffers of the prepared length with irregular ones, to a tolerance
 * scaled by the reference's peak, with modulation off and on. The second feeds buffers longer than
 * prepared and requires exactly the samples of that audio sent in pieces no longer than the
 * prepared length.
 */
#include "RecordingReverberation.h"
#include "tests/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

using orvel::audio::Reverberation;
using P = Reverberation::Parameter;

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
    constexpr double sampleRate = 48000.0;

    /** "Medium hall", a program whose tail is modulated, prepared for `maxBlock`, wet only
        (what a dropout takes away), its modulation on or off. */
    std::unique_ptr<TestHalvane> mediumHall (int maxBlock, bool modulation)
    {
        auto processor = std::make_unique<TestHalvane>();
        processor->setCurrentProgram (0);
        // The dry bypass is turned on before preparation, so the comparison sees the wet signal
        // alone.
        processor->getEngine().setParameterValue (P::BypassDrySignal, 1.0f, true);
        if (! modulation)
            processor->getEngine().setParameterValue (P::ModulationDepth, 0.0f, true);
        processor->setPlayConfigDetails (2, 2, sampleRate, maxBlock);
        processor->prepareToPlay (sampleRate, maxBlock);
        return processor;
    }

    /** The input through processBlock in buffers of the given lengths, taken in turn. */
    std::vector<std::vector<float>> render (juce::AudioProcessor& processor, const orvel::audio::Signal32& input,
                                            const std::vector<int>& lengths)
    {
        // One vector per channel; each grows by n samples per block until it holds the whole
        // rendering.
        std::vector<std::vector<float>> out (2);
        juce::MidiBuffer midi;
        orvel::audio::test::forEachBlock (input.getNumSamples(), lengths, [&] (int start, int n) {
            // A fresh buffer of exactly n samples, so processBlock sees the host's length as it
            // is, including a length of 0.
            juce::AudioBuffer<float> buffer (2, n);
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, input.getChannel (c) + start, n);
            // processBlock works in place: what is read back from the buffer afterwards is the
            // output.
            processor.processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                out[size_t (c)].insert (out[size_t (c)].end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + n);
        });
        return out;
    }
} // namespace

TEST (HostBlockSplit, ProcessBlockGivesTheSameOutputWhateverBufferSizesTheHostSends)
{
    struct Case
    {
        const char* name;
        int maxBlock;
        std::vector<int> lengths;
    };
    // A fixed seed, so the 100 random lengths are the same on every run.
    std::mt19937 random (3);
    // 0 is included, so empty buffers occur; 2048 is the largest, equal to that case's prepared
    // length.
    std::uniform_int_distribution<int> upTo2048 (0, 2048);
    std::vector<int> randomLengths;
    for (int k = 0; k < 100; ++k)
        randomLengths.push_back (upTo2048 (random));

    const Case cases[] = {
        { "a 100-sample buffer now and then", 256, { 256, 256, 256, 100, 156, 256 } },
        { "single samples and empty buffers", 512, { 512, 1, 0, 511, 512, 0 } },
        { "random sizes up to the maximum", 2048, randomLengths },
    };
    // 30720 samples on two channels; every case renders the same input.
    const orvel::audio::Signal32 input = orvel::audio::test::uniformNoise (2, 2048 * 15, 21, 0.5f);

    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        for (const bool modulation : { false, true })
        {
            SCOPED_TRACE (modulation ? "with modulation" : "without modulation");

            // the constant-buffer output up to float rounding
            auto reference = mediumHall (c.maxBlock, modulation);
            // The reference sends every block at the prepared length.
            const auto expected = render (*reference, input, { c.maxBlock });
            auto split = mediumHall (c.maxBlock, modulation);
            const auto out = render (*split, input, c.lengths);

            // Peak of the reference's first channel; the tolerance is 1e-5 of it, e.g. a peak of
            // 0.8 allows a difference of 8e-6.
            float scale = 0.0f;
            for (float v : expected[0])
                scale = std::max (scale, std::abs (v));
            // A silent reference would make the tolerance zero and the comparison say nothing.
            ASSERT_GT (scale, 0.0f);
            for (int ch = 0; ch < 2; ++ch)
            {
                float worst = 0.0f;
                for (size_t i = 0; i < expected[0].size(); ++i)
                    worst = std::max (worst, std::abs (out[size_t (ch)][i] - expected[size_t (ch)][i]));
                EXPECT_LE (worst, 1e-5f * scale) << "channel " << ch;
            }
        }
    }
}

TEST (HostBlockSplit, ABufferLongerThanPreparedGivesTheOutputOfThatAudioInPreparedLengths)
{
    // Some hosts exceed the prepared length in offline bounces. "Medium hall" modulates, so a
    // different cut of the audio would show.
    struct Case
    {
        int maxBlock;
        std::vector<int> hostLengths;
    };
    const Case cases[] = {
        { 256, { 1000, 256, 3000, 7, 257 } },
        { 7, { 4096, 1, 8, 700 } },
    };
    const orvel::audio::Signal32 input = orvel::audio::test::uniformNoise (2, 24000, 9, 0.5f);

    for (const Case& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "prepared for " << c.maxBlock);

        // the pieces the shell is to cut each host buffer into, as a host would send them
        std::vector<int> pieces;
        // Repeats the host lengths until they cover the input and cuts each into prepared-length
        // pieces plus a remainder: with 256 prepared, 1000 gives 256, 256, 256, 232 and 257 gives
        // 256, 1.
        for (int total = 0; total < input.getNumSamples();)
            for (const int length : c.hostLengths)
            {
                for (int done = 0; done < length; done += c.maxBlock)
                    pieces.push_back (std::min (c.maxBlock, length - done));
                total += length;
            }

        // Unlike mediumHall, program 0 stays as it is: dry signal and modulation included.
        auto prepare = [&] {
            auto processor = std::make_unique<TestHalvane>();
            processor->setCurrentProgram (0);
            processor->setPlayConfigDetails (2, 2, sampleRate, c.maxBlock);
            processor->prepareToPlay (sampleRate, c.maxBlock);
            return processor;
        };
        auto reference = prepare();
        // Without modulation a different cut of the audio might give the same samples and the test
        // would prove nothing.
        ASSERT_GT (reference->getEngine().getParameterValue (P::ModulationDepth), 0.0f);
        const auto expected = render (*reference, input, pieces);
        auto processor = prepare();
        // The same audio in the host's own lengths, some longer than prepared.
        const auto out = render (*processor, input, c.hostLengths);

        // The longest block the engine was handed must not exceed the prepared length.
        EXPECT_LE (processor->getEngine().longestBlock, c.maxBlock);
        ASSERT_EQ (out.size(), expected.size());
        for (size_t ch = 0; ch < out.size(); ++ch)
        {
            ASSERT_EQ (out[ch].size(), size_t (input.getNumSamples()));
            for (size_t i = 0; i < out[ch].size(); ++i)
            {
                ASSERT_TRUE (std::isfinite (out[ch][i])) << "channel " << ch << ", sample " << i;
                // Exact equality, not a tolerance, since both processors should hand the engine
                // identical pieces.
                ASSERT_EQ (out[ch][i], expected[ch][i]) << "channel " << ch << ", sample " << i;
            }
        }
    }
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
