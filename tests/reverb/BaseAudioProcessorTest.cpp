/*
 * Tests what BaseAudioProcessor gives an engine that overrides only process. Such an engine has an
 * unprepared block size of -1, empty formats, zero latencies and no parameters, and its effectuate
 * and reset calls do nothing. setFormat stores whatever pair of formats it is given.
 */
#include "reverb/BaseAudioProcessor.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace orvel::audio;

namespace
{
    /** An engine that keeps every operation of the base but process. */
    struct PassThrough : BaseAudioProcessor
    {
        Signal32 process (const Signal32& input) override { return input; }
    };

    // Passes only when the call throws std::out_of_range with the message "Parameter index".
    // Returning normally adds a failure, and any other exception type escapes the catch and fails
    // the test.
    template <typename Call>
    void expectBadParameterIndex (Call&& call)
    {
        try
        {
            call();
            ADD_FAILURE() << "no exception";
        }
        catch (const std::out_of_range& e)
        {
            EXPECT_EQ (std::string (e.what()), "Parameter index");
        }
    }
} // namespace

TEST (BaseAudioProcessor, AnEngineWithoutItsOwnOperationsIsUnpreparedLatencyFreeAndParameterless)
{
    PassThrough engine;
    EXPECT_EQ (engine.maxBlockSize, -1);
    EXPECT_EQ (engine.inputFormat, AudioFormat());
    EXPECT_EQ (engine.outputFormat.numChannels, 0);

    ProcessingInfo info;
    // Both fields are filled with nonzero values first, so the zeros read back prove that
    // getProcessingInfo writes both of them.
    info.blockLatency = 7;
    info.algorithmLatency = 9;
    engine.getProcessingInfo (info);
    EXPECT_EQ (info.blockLatency, 0);
    EXPECT_EQ (info.algorithmLatency, 0);

    // The list includes 0, so no index is valid at all; negative and very large indices throw as
    // well.
    for (int index : { -1, 0, 1, 25, 1000 })
    {
        float minimum = 0.0f, maximum = 0.0f;
        expectBadParameterIndex ([&] { engine.getParameterRange (index, minimum, maximum); });
        expectBadParameterIndex ([&] { engine.getParameterValue (index); });
        expectBadParameterIndex ([&] { engine.setParameterValue (index, 0.5f, true); });
    }

    // Called repeatedly and in alternation, with only the absence of a throw or a crash checked.
    for (int i = 0; i < 3; ++i)
    {
        engine.effectuateParameterChanges();
        engine.reset();
    }
}

TEST (BaseAudioProcessor, SetFormatStoresBothFormatsWhole)
{
    PassThrough engine;

    AudioFormat input (1, 44100.0);
    AudioFormat output (2, 44100.0);
    // A non-default speaker on output channel 1 means that equality below holds only if the
    // speakers are stored along with the count and the rate.
    output.speakers[1] = SpeakerPosition (0.5f, -1.0f, 1.0f, SpeakerPosition::unassigned);

    EXPECT_TRUE (engine.setFormat (input, output));
    EXPECT_EQ (engine.inputFormat, input);
    EXPECT_EQ (engine.outputFormat, output);

    // the base accepts any pair, even one an engine could not render
    EXPECT_TRUE (engine.setFormat (AudioFormat (6, 96000.0), AudioFormat (3, 22050.0)));
    EXPECT_EQ (engine.inputFormat, AudioFormat (6, 96000.0));
    EXPECT_EQ (engine.outputFormat, AudioFormat (3, 22050.0));
}
