#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

// halvane_render run as a user runs it: a program, its arguments and the files it writes.
namespace
{
struct Run
{
    int exitCode = -1;
    juce::String output;
};

Run runRender (const juce::StringArray& arguments)
{
    juce::StringArray command { HALVANE_RENDER_PATH };
    command.addArray (arguments);
    juce::ChildProcess process;
    Run run;
    if (! process.start (command))
        return run;
    run.output = process.readAllProcessOutput();
    if (process.waitForProcessToFinish (120000))
        run.exitCode = int (process.getExitCode());
    return run;
}

/** The largest magnitude over all channels in [start, end). */
float peak (const juce::AudioBuffer<float>& b, int start, int end)
{
    float p = 0.0f;
    for (int c = 0; c < b.getNumChannels(); ++c)
        p = std::max (p, b.getMagnitude (c, start, end - start));
    return p;
}
} // namespace

TEST (RenderTool, AnswersHelpWithItsUsageWithoutLoadingAnything)
{
    for (const char* flag : { "--help", "-h" })
    {
        const auto run = runRender ({ flag });
        EXPECT_EQ (run.exitCode, 0) << flag;
        EXPECT_TRUE (run.output.startsWith ("usage:")) << run.output;
        EXPECT_FALSE (run.output.contains ("cannot load")) << run.output;
    }
    // with a plug-in named before it too
    const auto run = runRender ({ bundleFor ("VST3").getFullPathName(), "--help" });
    EXPECT_EQ (run.exitCode, 0);
    EXPECT_TRUE (run.output.startsWith ("usage:")) << run.output;
}

TEST (RenderTool, WritesFloatSamplesAndTheTailUntilItFallsBelowTheFloor)
{
    juce::TemporaryFile in (".wav"), out (".wav");

    // a burst louder than full scale, then a little silence: the dry path at 0 dB passes it on
    juce::AudioBuffer<float> input (2, int (0.25 * sampleRate));
    input.clear();
    juce::Random random (7);
    for (int i = 0; i < int (0.05 * sampleRate); ++i)
        for (int c = 0; c < 2; ++c)
            input.setSample (c, i, 1.5f * (random.nextFloat() * 2.0f - 1.0f));
    input.setSample (0, 0, 2.0f);
    juce::String error;
    ASSERT_TRUE (halvane::host::writeWav (in.getFile(), input, sampleRate, error)) << error;

    const auto run = runRender ({ bundleFor ("VST3").getFullPathName(), in.getFile().getFullPathName(), out.getFile().getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (out.getFile()));
    ASSERT_NE (reader, nullptr);
    EXPECT_TRUE (reader->usesFloatingPointData);
    EXPECT_EQ (reader->bitsPerSample, 32u);

    juce::AudioBuffer<float> output;
    double rate = 0.0;
    ASSERT_TRUE (halvane::host::readWav (out.getFile(), output, rate, error)) << error;
    EXPECT_EQ (rate, sampleRate);
    EXPECT_NEAR (output.getSample (0, 0), 2.0f, 2e-3); // not clipped

    // the tail goes on well after the input, ends in the quiet stretch and stops well before
    // the limit ("Medium hall" decays by 60 dB in 2.4 s)
    const halvane::host::TailRule rule;
    const int length = output.getNumSamples();
    const int quiet = int (rule.quietSeconds * sampleRate);
    const auto floor = juce::Decibels::decibelsToGain (float (rule.floorDb));
    ASSERT_GT (length, input.getNumSamples() + int (1.0 * sampleRate));
    EXPECT_LT (length, input.getNumSamples() + int (10.0 * sampleRate));
    EXPECT_GT (peak (output, input.getNumSamples(), input.getNumSamples() + int (0.5 * sampleRate)), 1000.0f * floor);
    EXPECT_LT (peak (output, length - quiet, length), floor);
    EXPECT_GE (peak (output, length - quiet - 2048, length - quiet), floor); // no longer than needed
}
