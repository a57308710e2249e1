/*
 * Tests the plug-in shell around a scripted TestEngine whose block and algorithm latencies, gain
 * and calls the tests set and read. runStream feeds a numbered stereo stream through processBlock
 * in blocks of uneven length, and expectDelayedInput checks the output sample by sample. The
 * shell's reported latency must be the sum of both latencies, with the block latency held as
 * queued samples and the output delayed by exactly the sum. Further tests cover latency changes,
 * empty blocks, denormal flushing, the order of preparation, fixed host answers and loading the
 * translation file.
 */
#include "TestEngine.h"

#include "plugin/PlugInBundle.h"

#include <gtest/gtest.h>

#include <vector>

using orvel::audio::AudioFormat;
using orvel::audio::SpeakerPosition;

namespace
{
    constexpr double sampleRate = 48000.0;

    /** Stereo input: channel 0 counts up from 1, channel 1 down from -1, so no input sample is 0
        and any shift or swap shows. */
    float inputSample (int channel, int k)
    {
        // Channel 0 sample 0 is 1, channel 1 sample 4 is -5.
        return channel == 0 ? float (k + 1) : -float (k + 1);
    }

    /** Feeds the stream [0, total) through the shell in blocks whose lengths cycle through
        `sizes`, starting at stream position `start`; returns what the host got, per channel. */
    std::vector<std::vector<float>> runStream (TestShell& shell, int start, int total, const std::vector<int>& sizes)
    {
        std::vector<std::vector<float>> out (2);
        juce::MidiBuffer midi;
        // Index into sizes; taken modulo its length so the block lengths repeat.
        size_t next = 0;

        for (int k = start; k < total;)
        {
            // The last block is cut to end at total: 50 samples in blocks of 16 run as 16, 16, 16,
            // 2.
            const int n = std::min (sizes[next++ % sizes.size()], total - k);
            juce::AudioBuffer<float> buffer (2, n);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (c, i, inputSample (c, k + i));

            // The shell writes its output over the input in the same buffer, so it is read back
            // from there.
            shell.processBlock (buffer, midi);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    out[size_t (c)].push_back (buffer.getSample (c, i));
            k += n;
        }
        return out;
    }

    /** Checks that out holds the input from `start` on, scaled and delayed by `delay`, silence
        before it. */
    void expectDelayedInput (const std::vector<std::vector<float>>& out, int start, int delay, float gain)
    {
        for (int c = 0; c < 2; ++c)
            for (size_t i = 0; i < out[size_t (c)].size(); ++i)
            {
                const int k = int (i);
                // For stream position start + k the expected input is start + k - delay: with
                // start 0, delay 3 and k 5, channel 0 expects 3 × gain.
                const float expected = k < delay ? 0.0f : inputSample (c, start + k - delay) * gain;
                // ASSERT stops at the first wrong sample rather than reporting every shifted one
                // after it.
                ASSERT_EQ (out[size_t (c)][i], expected) << "channel " << c << ", sample " << start + k;
            }
    }

    // block lengths that are no multiples of each other, some above and some below the latencies
    const std::vector<int> unevenBlocks { 7, 64, 13, 1, 100, 31, 3 };
} // namespace

TEST (BasePlugInProcessor, ReportsTheSumOfBothLatenciesAndDelaysTheEngineOutputByExactlyThat)
{
    struct Case
    {
        int blockLatency, algorithmLatency;
        float gain;
        int prepared = 128; // below it, longer buffers reach the engine in pieces
    };

    // Prepared sizes of 16 and 1 are smaller than some blocks, so those blocks reach the engine in
    // pieces.
    for (const auto& c : { Case { 0, 0, 0.5f }, Case { 1, 0, 1.0f }, Case { 37, 0, 0.5f }, Case { 250, 0, 2.0f },
                           Case { 0, 5, 1.0f }, Case { 37, 11, 0.5f }, Case { 37, 11, 0.5f, 16 },
                           Case { 0, 0, 2.0f, 1 } })
    {
        SCOPED_TRACE (testing::Message() << "block latency " << c.blockLatency << ", algorithm latency "
                                         << c.algorithmLatency << ", prepared for " << c.prepared);

        auto* engine = new TestEngine();
        engine->blockLatency = c.blockLatency;
        engine->algorithmLatency = c.algorithmLatency;
        engine->gain = c.gain;
        TestShell shell (engine);
        shell.prepareToPlay (sampleRate, c.prepared);

        EXPECT_EQ (shell.getLatencySamples(), c.blockLatency + c.algorithmLatency);
        // Right after preparation the queue already holds the block latency, which is why the
        // output starts with that much silence.
        EXPECT_EQ (shell.getNumQueued(), c.blockLatency);

        const auto out = runStream (shell, 0, 1500, unevenBlocks);
        expectDelayedInput (out, 0, c.blockLatency + c.algorithmLatency, c.gain);
        // No piece handed to the engine may exceed the size the shell was prepared for.
        EXPECT_LE (engine->longestBlock, c.prepared);

        // each block takes what it pushes, so the queue holds the latency between blocks, and
        // stays empty without one
        EXPECT_EQ (shell.getNumQueued(), c.blockLatency);
    }
}

TEST (BasePlugInProcessor, ABlockLatencyChangeIsReportedAndRestartsTheOutputWithThatMuchSilence)
{
    for (const auto& change : { std::pair { 40, 3 }, std::pair { 3, 40 }, std::pair { 25, 0 }, std::pair { 0, 9 } })
    {
        SCOPED_TRACE (testing::Message() << "from " << change.first << " to " << change.second);

        auto* engine = new TestEngine();
        engine->blockLatency = change.first;
        engine->algorithmLatency = 2;
        TestShell shell (engine);
        shell.prepareToPlay (sampleRate, 128);

        // Before the change the output lags by the old block latency plus the algorithm latency of
        // 2.
        expectDelayedInput (runStream (shell, 0, 500, unevenBlocks), 0, change.first + 2, 1.0f);

        // whatever was queued is dropped; the engine's own delay line runs on
        engine->blockLatency = change.second;
        const auto after = runStream (shell, 500, 1200, { 13, 64, 5 });

        EXPECT_EQ (shell.getLatencySamples(), change.second + 2);
        EXPECT_EQ (shell.getNumQueued(), change.second);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 700; ++i)
            {
                // After the change the output restarts with change.second zeros, then input
                // delayed by change.second + 2: from 40 to 3, sample 503 carries input 498.
                const float expected = i < change.second ? 0.0f : inputSample (c, 500 + i - change.second - 2);
                ASSERT_EQ (after[size_t (c)][size_t (i)], expected) << "channel " << c << ", sample " << 500 + i;
            }
    }
}

TEST (BasePlugInProcessor, AnAlgorithmLatencyChangeIsReportedWithoutDisturbingTheOutput)
{
    auto* engine = new TestEngine();
    engine->blockLatency = 20;
    TestShell shell (engine);
    shell.prepareToPlay (sampleRate, 128);
    const auto before = runStream (shell, 0, 300, unevenBlocks);

    engine->algorithmLatency = 6; // only reported: the engine's delay line stays as it was
    const auto after = runStream (shell, 300, 700, unevenBlocks);

    EXPECT_EQ (shell.getLatencySamples(), 26);
    expectDelayedInput (before, 0, 20, 1.0f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 400; ++i)
            ASSERT_EQ (after[size_t (c)][size_t (i)], inputSample (c, 300 + i - 20));
}

TEST (BasePlugInProcessor, AZeroLengthBlockTouchesNothing)
{
    auto* engine = new TestEngine();
    engine->blockLatency = 10;
    TestShell shell (engine);
    shell.prepareToPlay (sampleRate, 64);
    // 16, 16, 16 and 2 samples, so the engine has been asked for its latency before the empty
    // block.
    runStream (shell, 0, 50, { 16 });

    const int infoCalls = engine->numInfoCalls;
    const int processCalls = engine->numProcessCalls;
    engine->blockLatency = 4; // would be picked up by any block that asks the engine

    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    shell.processBlock (empty, midi);

    EXPECT_EQ (engine->numInfoCalls, infoCalls);
    EXPECT_EQ (engine->numProcessCalls, processCalls);
    // The old 10 shows the empty block never asked the engine for its new block latency.
    EXPECT_EQ (shell.getLatencySamples(), 10);
    EXPECT_EQ (shell.getNumQueued(), 10);
}

TEST (BasePlugInProcessor, FlushesDenormalsForTheDurationOfEveryBlockOnly)
{
    // If flushing were already on outside blocks, the checks below could not tell the block's own
    // setting from the thread's.
    ASSERT_FALSE (TestEngine::resultsAreFlushed()) << "this test needs denormals enabled outside blocks";
    ASSERT_FALSE (TestEngine::inputsAreFlushed());

    auto* engine = new TestEngine();
    TestShell shell (engine);
    shell.prepareToPlay (sampleRate, 64);
    runStream (shell, 0, 64, { 64 });

    // The engine records both modes while it processes; after the block both must be off again.
    EXPECT_TRUE (engine->flushToZeroInProcess);
    EXPECT_TRUE (engine->denormalsAreZeroInProcess);
    EXPECT_FALSE (TestEngine::resultsAreFlushed());
    EXPECT_FALSE (TestEngine::inputsAreFlushed());
}

TEST (BasePlugInProcessor, PreparationWritesTheBlockSizeThenSetsTheFormatsThenResets)
{
    auto* engine = new TestEngine();
    TestShell shell (engine);
    // -1 shows that no block size has been written before preparation.
    EXPECT_EQ (engine->maxBlockSize, -1);

    shell.prepareToPlay (44100.0, 333);

    // The engine saw 333 when setFormat ran, so the size is written first, and its single reset
    // came after setFormat.
    EXPECT_EQ (engine->maxBlockSizeAtSetFormat, 333);
    EXPECT_TRUE (engine->resetAfterSetFormat);
    EXPECT_EQ (engine->numResets, 1);
    EXPECT_EQ (engine->inputFormat, AudioFormat (2, 44100.0));
    EXPECT_EQ (engine->outputFormat, AudioFormat (2, 44100.0));
}

TEST (BasePlugInProcessor, ReportsItsNameChannelsAndFixedAnswersToTheHost)
{
    auto* engine = new TestEngine();
    TestShell shell (engine);

    EXPECT_EQ (shell.getName(), "Orvel Digital Halvane");
    EXPECT_EQ (shell.getTotalNumInputChannels(), 2);
    EXPECT_EQ (shell.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (shell.getInputChannelName (0), "1");
    EXPECT_EQ (shell.getInputChannelName (1), "2");
    EXPECT_EQ (shell.getOutputChannelName (1), "2");
    // Channel names are the 1-based index as text, even for indices past the two channels.
    EXPECT_EQ (shell.getOutputChannelName (9), "10");
    EXPECT_TRUE (shell.isInputChannelStereoPair (0));
    EXPECT_TRUE (shell.isOutputChannelStereoPair (1));
    EXPECT_FALSE (shell.acceptsMidi());
    EXPECT_FALSE (shell.producesMidi());
    EXPECT_FALSE (shell.silenceInProducesSilenceOut());
    EXPECT_EQ (shell.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (shell.getLatencySamples(), 0);
    EXPECT_EQ (shell.getProcessor(), engine);
}

TEST (BasePlugInProcessor, InstallsTheTranslationFileOfItsBundleForTheDisplayLanguage)
{
    // the test program stands where a plug-in binary would: its folder is the bundle
    const juce::String shortName ("ShellTranslationTest");
    // The path is built from the bundle root, the short name and the current display language, the
    // same way the shell looks for it.
    const juce::File file (PlugInBundle::getTranslationFilePath (PlugInBundle::getCurrentBundleRoot(), shortName,
                                                                 PlugInBundle::getDisplayLanguage()));

    struct Cleanup
    {
        juce::File contents;
        bool existed;
        // Clears the mappings so later tests start untranslated, and removes the created folders
        // only if they did not exist before.
        ~Cleanup()
        {
            juce::LocalisedStrings::setCurrentMappings (nullptr);
            if (! existed)
                contents.deleteRecursively();
        }
    } cleanup { file.getParentDirectory().getParentDirectory(), file.getParentDirectory().getParentDirectory().exists() };

    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithText ("language: Test\n\"Reverb level\" = \"Hallpegel\"\n"));

    TestShell shell (new TestEngine(), shortName);
    // The file is deleted at once, so the translation must have been read while the shell was
    // being built.
    file.deleteFile();

    ASSERT_NE (juce::LocalisedStrings::getCurrentMappings(), nullptr);
    EXPECT_EQ (juce::translate ("Reverb level"), "Hallpegel");
    // A string the file does not list comes back unchanged.
    EXPECT_EQ (juce::translate ("Dry level"), "Dry level");
}

TEST (BasePlugInProcessor, InstallsNothingWithoutATranslationFile)
{
    TestShell shell (new TestEngine(), "NoSuchProduct");

    // Holds only if no earlier test left mappings installed, which the cleanup above ensures.
    EXPECT_EQ (juce::LocalisedStrings::getCurrentMappings(), nullptr);
    EXPECT_EQ (juce::translate ("Reverb level"), "Reverb level");
}
