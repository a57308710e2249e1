/*
 * Tests how the processor turns the host's bus layouts and speaker names into the engine's input
 * and output formats. One test switches the bus layout and reads the formats the engine gets on
 * the next preparation. One checks speakerIdToPosition against a table of names, in any letter
 * case. One checks that arrangementToFormat splits an arrangement string on single blanks and
 * falls back to the default layout when the name count does not match the channel count.
 */
#include "TestEngine.h"

#include <gtest/gtest.h>

#include <vector>

using orvel::audio::AudioFormat;
using orvel::audio::SpeakerPosition;

namespace
{
    constexpr double sampleRate = 48000.0;
} // namespace

TEST (BasePlugInProcessor, TakesTheSpeakersFromTheHostsBusLayout)
{
    using juce::AudioChannelSet;

    auto* engine = new TestEngine();
    TestShell shell (engine);

    juce::AudioProcessor::BusesLayout surround;
    surround.inputBuses.add (AudioChannelSet::channelSetWithChannels ({ AudioChannelSet::leftSurround,
                                                                        AudioChannelSet::rightSurround }));
    surround.outputBuses.add (AudioChannelSet::stereo());
    ASSERT_TRUE (shell.setBusesLayout (surround));
    // The engine's formats are read only after prepareToPlay, so each layout change is followed by
    // a new preparation.
    shell.prepareToPlay (sampleRate, 64);

    // Left and right surround map to the same positions as the names "Ls" and "Rs" in the table
    // below.
    EXPECT_EQ (engine->inputFormat.speakers,
               (std::vector<SpeakerPosition> { { -1.0f, -1.0f, 0.0f, 0 }, { 1.0f, -1.0f, 0.0f, 0 } }));
    // A stereo output bus gives the default two-channel format, the same value AudioFormat builds
    // for two channels.
    EXPECT_EQ (engine->outputFormat, AudioFormat (2, sampleRate));

    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (AudioChannelSet::mono());
    mono.outputBuses.add (AudioChannelSet::mono());
    ASSERT_TRUE (shell.setBusesLayout (mono));
    shell.prepareToPlay (sampleRate, 64);

    // the bus calls mono "C": one full-range speaker in front, the default mono layout
    EXPECT_EQ (engine->inputFormat, AudioFormat (1, sampleRate));
    EXPECT_EQ (engine->outputFormat, AudioFormat (1, sampleRate));
    // The mono bus gives the same position as the name "C" in the table below.
    EXPECT_EQ (engine->inputFormat.speakers[0], SpeakerPosition (0.0f, 1.0f, 0.0f, 0));
}

TEST (BasePlugInProcessor, SpeakerNamesMatchTheTableIgnoringCase)
{
    struct Case
    {
        const char* name;
        SpeakerPosition position;
    };

    const Case cases[] = {
        { "M", { 0, 1, 0, 1 } },      { "L", { -1, 1, 0, 0 } },     { "R", { 1, 1, 0, 0 } },
        { "C", { 0, 1, 0, 0 } },      { "Ls", { -1, -1, 0, 0 } },   { "Rs", { 1, -1, 0, 0 } },
        { "Lc", { -0.5f, 1, 0, 0 } }, { "Rc", { 0.5f, 1, 0, 0 } },  { "S", { 0, 0, 0, 0 } },
        { "Cs", { 0, 0, 0, 0 } },     { "Sl", { -1, 0, 0, 0 } },    { "Sr", { 1, 0, 0, 0 } },
        { "Tm", { 0, 0, 1, 0 } },     { "Tfl", { -1, 1, 1, 0 } },   { "Tfc", { 0, 0, 1, 0 } },
        { "Tfr", { 1, 1, 1, 0 } },    { "Trl", { -1, -1, 1, 0 } },  { "Trc", { 0, -1, 1, 0 } },
        { "Trr", { 1, -1, 1, 0 } },   { "Lfe", { 0, 1, 0, 2 } },    { "Lfe1", { -1, 1, 0, 2 } },
        { "Lfe2", { 1, 1, 0, 2 } },
        // letter case does not matter
        { "lfe", { 0, 1, 0, 2 } },    { "LFE", { 0, 1, 0, 2 } },    { "tFc", { 0, 0, 1, 0 } },
        { "m", { 0, 1, 0, 1 } },
        // outside the table: unassigned at the origin
        { "X", { 0, 0, 0, 3 } },      { "", { 0, 0, 0, 3 } },       { "Lfe3", { 0, 0, 0, 3 } },
        { "L ", { 0, 0, 0, 3 } },     { "Lrs", { 0, 0, 0, 3 } },
    };

    for (const auto& c : cases)
    {
        // Each case is checked as a whole position; the message prints its parts because
        // SpeakerPosition has no printer here.
        const auto p = BasePlugInProcessor::speakerIdToPosition (c.name);
        EXPECT_EQ (p, c.position) << '"' << c.name << "\" gave (" << p.x << ", " << p.y << ", " << p.z << ") kind " << p.kind;
        // The fourth coordinate is -1 for every name, whether it is in the table or not.
        EXPECT_EQ (p.w, -1.0f);
    }
}

TEST (BasePlugInProcessor, AnArrangementNamesEveryChannelOrFallsBackToTheDefaultLayout)
{
    const SpeakerPosition left { -1, 1, 0, 0 }, right { 1, 1, 0, 0 };

    struct Case
    {
        const char* arrangement;
        int numChannels;
        std::vector<SpeakerPosition> speakers;
    };

    // An unknown name only leaves its own channel unassigned. The default layout comes back when
    // the split yields a name count other than the channel count: "L R " gives three names for two
    // channels. An empty arrangement on one channel gives the front-center mono position.
    const Case cases[] = {
        { "L R", 2, { left, right } },
        { "l r", 2, { left, right } },
        { "Ls Rs", 2, { { -1, -1, 0, 0 }, { 1, -1, 0, 0 } } },
        { "Lc Rc", 2, { { -0.5f, 1, 0, 0 }, { 0.5f, 1, 0, 0 } } },
        { "L X", 2, { left, { 0, 0, 0, 3 } } },
        { "M", 1, { { 0, 1, 0, 1 } } },
        // a trailing or doubled blank adds an empty name; too many or too few names: default
        { "L R ", 2, AudioFormat (2, sampleRate).speakers },
        { "L  R", 2, AudioFormat (2, sampleRate).speakers },
        { "", 2, AudioFormat (2, sampleRate).speakers },
        { "L R C", 2, AudioFormat (2, sampleRate).speakers },
        { "", 1, { { 0, 1, 0, 0 } } },
    };

    for (const auto& c : cases)
    {
        const auto format = BasePlugInProcessor::arrangementToFormat (c.arrangement, c.numChannels, sampleRate);
        // The channel count and sample rate come through unchanged whatever the arrangement gives.
        EXPECT_EQ (format.numChannels, c.numChannels) << '"' << c.arrangement << '"';
        EXPECT_EQ (format.sampleRate, sampleRate) << '"' << c.arrangement << '"';
        EXPECT_EQ (format.speakers, c.speakers) << '"' << c.arrangement << '"';
    }
}
