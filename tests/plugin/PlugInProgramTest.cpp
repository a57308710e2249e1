/*
 * Checks that a program sends its stored values to a recording engine in index order, skips
 * indices on an ignore list, and asks for one rebuild per batch. It also checks that the program
 * copies the engine's values in and that it keeps its name. Each ignore-list case uses a fresh
 * RecordingReverberation, so the recorded sets and the effectuation count belong to that single
 * applySettings call.
 */
#include "RecordingReverberation.h"

#include <gtest/gtest.h>

using P = orvel::audio::Reverberation::Parameter;

TEST (PlugInProgram, AppliesEveryValueNotOnTheIgnoreListThenRebuildsOnce)
{
    PlugInProgram program (P::numParameters, "All ones");
    // Index i holds i + 0.5, so each recorded value names its own index: index 13 carries 13.5,
    // and a value sent to the wrong index cannot match.
    for (int i = 0; i < P::numParameters; ++i)
        program.setParameter (i, float (i) + 0.5f);

    const juce::Array<int> publicIndices { 0, 1, 2, 13, 21, 23, 24 };
    const juce::Array<int> everything = [] {
        juce::Array<int> all;
        for (int i = 0; i < P::numParameters; ++i)
            all.add (i);
        return all;
    }();

    struct Case
    {
        const char* what;
        const juce::Array<int>* ignore;
    };

    // A null list ignores nothing. The public indices leave the other indices to be sent. Every
    // index leaves no set at all, which checks that the rebuild still happens once on an empty
    // batch.
    for (const auto& c : { Case { "no list", nullptr }, Case { "the public indices", &publicIndices },
                           Case { "every index", &everything } })
    {
        SCOPED_TRACE (c.what);
        RecordingReverberation engine;
        program.applySettings (&engine, c.ignore);

        // Built the same way the program is expected to filter, so the order of expected indices
        // is ascending, as the engine's record must be.
        std::vector<int> expectedIndices;
        for (int i = 0; i < P::numParameters; ++i)
            if (c.ignore == nullptr || ! c.ignore->contains (i))
                expectedIndices.push_back (i);

        // Asserted rather than expected, so that the indexed comparisons below never read past
        // either vector.
        ASSERT_EQ (engine.sets.size(), expectedIndices.size());
        for (size_t k = 0; k < engine.sets.size(); ++k)
        {
            EXPECT_EQ (engine.sets[k].index, expectedIndices[k]);
            EXPECT_EQ (engine.sets[k].value, float (expectedIndices[k]) + 0.5f);
            // No single set may rebuild by itself; the one rebuild of the batch is counted
            // separately in effectuations.
            EXPECT_FALSE (engine.sets[k].effectuate);
        }

        // one rebuild for the batch, also when nothing was sent
        EXPECT_EQ (engine.effectuations, 1);
    }
}

TEST (PlugInProgram, ReceivesTheEnginesValuesAndSendsZeroForValuesItLacks)
{
    RecordingReverberation engine;
    engine.setParameterValue (P::RoomSize, 77.0f, false);

    PlugInProgram program (P::numParameters, "Copy");
    // A new program holds numParameters zeros, compared as a whole array.
    EXPECT_EQ (program.values, juce::Array<float> (std::vector<float> (P::numParameters, 0.0f).data(), P::numParameters));

    program.receiveSettings (&engine);
    EXPECT_EQ (program.values[P::RoomSize], 77.0f);
    // ReverbLevel and HighCutOff were never set, so these are the values the engine holds from
    // construction, and receiveSettings must copy them too.
    EXPECT_EQ (program.values[P::ReverbLevel], -15.0f);
    EXPECT_EQ (program.values[P::HighCutOff], 8000.0f);

    // a program whose count claims more values than it holds
    program.values.removeLast();
    // Clears the sets recorded by setParameterValue and receiveSettings, so that only this
    // applySettings call is counted.
    engine.forgetCalls();
    program.applySettings (&engine, nullptr);
    // The parameter count still decides how many sets go out: all numParameters of them, although
    // the values array is one short.
    ASSERT_EQ (engine.sets.size(), size_t (P::numParameters));
    // The last index, whose value was removed, receives 0 rather than being skipped.
    EXPECT_EQ (engine.sets.back().index, P::BypassEarlyReflections);
    EXPECT_EQ (engine.sets.back().value, 0.0f);
}

TEST (PlugInProgram, KeepsItsName)
{
    PlugInProgram program (3, "Before");
    EXPECT_EQ (program.getName(), "Before");
    program.setName ("After");
    EXPECT_EQ (program.getName(), "After");
}
