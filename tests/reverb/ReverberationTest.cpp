/*
 * Google Test cases for a reverberation engine, covering its parameter table, how set values are
 * clamped, rounded and switched, which audio formats it accepts, its pre-delay, deferred rebuilds
 * and its behaviour under threads. Most tests use ReverberationProbe to read internal state:
 * formats, tail channel count, delay line lengths, feedback gains, dirty flags and the builder
 * lock. The order of calls matters. A set with false updates feedback gains at once but only
 * raises dirty flags for line rebuilds. effectuateParameterChanges, or a later set with true, then
 * clears those flags and refills the lines. setFormat either accepts, rebuilding and clearing the
 * tail, or refuses and keeps every earlier setting.
 */
#include "ReverberationProbe.h"

#include "dsp/MathEx.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace orvel::audio::test
{

using P = Reverberation::Parameter;

namespace
{
    // One expected row per parameter, giving the range and default the engine must report for that
    // index.
    struct ParameterRow
    {
        int index;
        float minimum;
        float maximum;
        float defaultValue;
    };

    // The first test asserts that this table holds exactly numParameters rows, so a new parameter
    // needs a row here. Rows match by index, so their order does not matter.
    const ParameterRow parameterTable[] = {
        { P::DryLevel, -48.0f, 18.0f, 0.0f },
        { P::ReverbLevel, -48.0f, 18.0f, -15.0f },
        { P::ReverbTime, 0.1f, 32.0f, 2.0f },
        { P::LowDecayRatio, 20.0f, 200.0f, 100.0f },
        { P::CrossoverFrequency, 50.0f, 20000.0f, 250.0f },
        { P::DampingFrequency, 1000.0f, 20000.0f, 12000.0f },
        { P::PreDelay, 0.0f, 500.0f, 0.0f },
        { P::RoomSize, 0.0f, 100.0f, 30.0f },
        { P::StereoSpread, 0.0f, 100.0f, 100.0f },
        { P::ModulationRate, 0.1f, 5.0f, 1.0f },
        { P::ModulationDepth, 0.0f, 100.0f, 20.0f },
        { P::EarlyReflectionsLevel, -48.0f, 18.0f, 0.0f },
        { P::ReflectionPattern, 0.0f, 10.0f, 2.0f },
        { P::LowCutOff, 1.0f, 5000.0f, 10.0f },
        { P::LowCutSlope, 3.0f, 24.0f, 24.0f },
        { P::LowShelfFrequency, 20.0f, 20000.0f, 200.0f },
        { P::LowShelfGain, -12.0f, 12.0f, 0.0f },
        { P::LowShelfSlope, 3.0f, 24.0f, 12.0f },
        { P::HighShelfFrequency, 20.0f, 20000.0f, 2000.0f },
        { P::HighShelfGain, -12.0f, 12.0f, 0.0f },
        { P::HighShelfSlope, 3.0f, 24.0f, 12.0f },
        { P::HighCutOff, 200.0f, 25000.0f, 8000.0f },
        { P::HighCutSlope, 3.0f, 24.0f, 6.0f },
        { P::BypassDrySignal, 0.0f, 1.0f, 0.0f },
        { P::BypassLateReverb, 0.0f, 1.0f, 0.0f },
        { P::BypassEarlyReflections, 0.0f, 1.0f, 0.0f },
    };

    // Snapshot of every parameter value in index order, compared as a whole vector to show that
    // nothing changed.
    std::vector<float> allValues (Reverberation& engine)
    {
        std::vector<float> values;
        for (int i = 0; i < P::numParameters; ++i)
            values.push_back (engine.getParameterValue (i));
        return values;
    }

    // Maps room size 0..100 to a line length factor 1..5. For example, 30 gives 2.2 and 80 gives 1
    // + 4 * 0.8 = 4.2.
    float roomScale (float roomSize)
    {
        return 1.0f + 4.0f * roomSize / 100.0f;
    }

    // Takes the format by value, so the caller's copy is untouched. Used to build formats that
    // differ from a plain one only in their speaker list.
    AudioFormat withSpeakers (AudioFormat format, std::vector<SpeakerPosition> speakers)
    {
        format.speakers = std::move (speakers);
        return format;
    }
} // namespace

TEST (Reverberation, NewEngineIsPreparedForMonoAt48kHzWithEveryDefault)
{
    ReverberationProbe engine;

    // Catches a table that has fallen out of step with the parameter count before the per-row
    // checks run.
    ASSERT_EQ (std::size (parameterTable), size_t (P::numParameters));
    for (const auto& row : parameterTable)
    {
        // Starts from -1, which no row uses as a minimum or maximum, so an output that
        // getParameterRange leaves unwritten fails the check.
        float minimum = -1.0f, maximum = -1.0f;
        engine.getParameterRange (row.index, minimum, maximum);
        EXPECT_EQ (minimum, row.minimum) << "index " << row.index;
        EXPECT_EQ (maximum, row.maximum) << "index " << row.index;
        EXPECT_EQ (engine.getParameterValue (row.index), row.defaultValue) << "index " << row.index;
    }

    EXPECT_EQ (engine.inputFormat, AudioFormat (1, 48000.0));
    EXPECT_EQ (engine.outputFormat, AudioFormat (1, 48000.0));
    EXPECT_EQ (engine.tailChannels, 1);
    EXPECT_FALSE (engine.mixRequired);
    // The block size stays -1 until setFormat copies maxBlockSize in.
    EXPECT_EQ (engine.blockSize, -1);
    // 24000 samples is half a second at 48 kHz, matching the 500 ms top of the PreDelay range.
    EXPECT_EQ (engine.preDelay.maxDelay, 24000);
    EXPECT_EQ (engine.lineLength (0, 0), 3520);

    // Starts at 7 and 9 so the zeros expected below show that getProcessingInfo wrote both fields.
    ProcessingInfo info { 7, 9 };
    engine.getProcessingInfo (info);
    EXPECT_EQ (info.blockLatency, 0);
    EXPECT_EQ (info.algorithmLatency, 0);
}

TEST (Reverberation, SetValuesAreClampedRoundedAndSwitchedAboveOneHalf)
{
    constexpr float infinity = std::numeric_limits<float>::infinity();
    struct Case
    {
        int index;
        float value;
        float stored;
    };
    // ReflectionPattern rounds to a whole number, with 3.49 giving 3 and 3.5 giving 4, and is held
    // to 0..10. Finite and infinite values outside a range land on its nearer end. A bypass switch
    // stores 1 only above one half, so 0.5 stores 0 and 0.51 stores 1.
    const Case cases[] = {
        { P::ReflectionPattern, 3.49f, 3.0f },
        { P::ReflectionPattern, 3.5f, 4.0f },
        { P::ReflectionPattern, 10.7f, 10.0f },
        { P::ReflectionPattern, -1.0f, 0.0f },
        { P::ReverbTime, 100.0f, 32.0f },
        { P::ReverbTime, 0.0f, 0.1f },
        { P::ReverbTime, infinity, 32.0f },
        { P::ReverbTime, -infinity, 0.1f },
        { P::DryLevel, -60.0f, -48.0f },
        { P::HighCutOff, 30000.0f, 25000.0f },
        { P::PreDelay, 123.25f, 123.25f },
        { P::BypassDrySignal, 0.5f, 0.0f },
        { P::BypassDrySignal, 0.51f, 1.0f },
        { P::BypassLateReverb, infinity, 1.0f },
        { P::BypassEarlyReflections, -infinity, 0.0f },
    };

    for (const auto& c : cases)
    {
        // A fresh engine per case, so one case's stored value cannot leak into the next.
        Reverberation engine;
        engine.setParameterValue (c.index, c.value, false);
        EXPECT_EQ (engine.getParameterValue (c.index), c.stored) << "index " << c.index << ", value " << c.value;
    }
}

TEST (Reverberation, NaNValueLeavesEveryParameterAsItWas)
{
    Reverberation engine;
    // Moves three values off their defaults first, so a NaN that reset a parameter to its default
    // would still be caught.
    engine.setParameterValue (P::ReverbTime, 5.0f, false);
    engine.setParameterValue (P::ReflectionPattern, 7.0f, false);
    engine.setParameterValue (P::BypassLateReverb, 1.0f, false);
    const auto before = allValues (engine);

    for (int index = 0; index < P::numParameters; ++index)
        engine.setParameterValue (index, std::numeric_limits<float>::quiet_NaN(), true);

    EXPECT_EQ (allValues (engine), before);
}

TEST (Reverberation, BadParameterIndexThrowsAndChangesNothing)
{
    // Covers one below the first index, one past the last and a value far out.
    for (int bad : { -1, int (P::numParameters), 1000 })
    {
        ReverberationProbe engine;
        engine.setParameterValue (P::RoomSize, 80.0f, false); // a rebuild waits for effectuation
        const auto before = allValues (engine);
        const int lengthBefore = engine.lineLength (0, 0);

        // Passes only if the call throws std::out_of_range whose message mentions the parameter
        // index. Any other exception type escapes the lambda and fails the test, and no exception
        // at all adds a failure.
        const auto expectIndexError = [] (auto call)
        {
            try
            {
                call();
                ADD_FAILURE() << "no exception";
            }
            catch (const std::out_of_range& e)
            {
                EXPECT_NE (std::string (e.what()).find ("Parameter index"), std::string::npos);
            }
        };

        // The sentinels show that a throwing getParameterRange writes neither output.
        float minimum = 1.5f, maximum = 2.5f;
        expectIndexError ([&] { engine.getParameterRange (bad, minimum, maximum); });
        expectIndexError ([&] { engine.getParameterValue (bad); });
        expectIndexError ([&] { engine.setParameterValue (bad, 3.0f, true); });
        // NaN is normally ignored, but with a bad index the call must still throw.
        expectIndexError ([&] { engine.setParameterValue (bad, std::numeric_limits<float>::quiet_NaN(), true); });

        EXPECT_EQ (minimum, 1.5f);
        EXPECT_EQ (maximum, 2.5f);
        EXPECT_EQ (allValues (engine), before);
        // The room size change from the top of the loop is still pending, so the throwing set with
        // true must not have run the rebuild. The unchanged line length checks the same thing.
        EXPECT_TRUE (engine.sizeDirty.load()) << "a throwing call must not effectuate";
        EXPECT_EQ (engine.lineLength (0, 0), lengthBefore);
    }
}

TEST (Reverberation, FormatsChooseTailChannelsAndMixing)
{
    const AudioFormat mono (1, 48000.0), stereo (2, 48000.0), three (3, 48000.0), six (6, 48000.0);
    // Same channel count and rate as stereo, but with explicit speaker positions, so a speaker
    // difference alone is what requires mixing here.
    const AudioFormat otherStereo = withSpeakers (stereo, { SpeakerPosition (-0.5f, 1.0f, 0.0f, 0),
                                                            SpeakerPosition (0.5f, 1.0f, 0.0f, 0) });
    struct Case
    {
        const char* name;
        AudioFormat input, output;
        bool mixRequired;
        int tailChannels;
    };
    // As the cases show, mixing is required whenever input and output formats differ, and also for
    // six channels to six. The tail gets one channel for mono output, two for stereo and four for
    // three or six output channels.
    const Case cases[] = {
        { "mono to mono", mono, mono, false, 1 },
        { "stereo to stereo", stereo, stereo, false, 2 },
        { "mono to stereo", mono, stereo, true, 2 },
        { "stereo to mono", stereo, mono, true, 1 },
        { "stereo to moved speakers", stereo, otherStereo, true, 2 },
        { "six to six", six, six, true, 4 },
        { "stereo to three", stereo, three, true, 4 },
    };

    for (const auto& c : cases)
    {
        ReverberationProbe engine;
        // setFormat copies this into blockSize on success.
        engine.maxBlockSize = 512;
        ASSERT_TRUE (engine.setFormat (c.input, c.output)) << c.name;
        EXPECT_EQ (engine.mixRequired, c.mixRequired) << c.name;
        EXPECT_EQ (engine.tailChannels, c.tailChannels) << c.name;
        EXPECT_EQ (engine.blockSize, 512) << c.name;
        EXPECT_EQ (engine.inputFormat, c.input) << c.name;
        EXPECT_EQ (engine.outputFormat, c.output) << c.name;
        // Every tail channel must get a non-empty first line.
        for (int ch = 0; ch < c.tailChannels; ++ch)
            EXPECT_GT (engine.lineLength (ch, 0), 0) << c.name;
    }
}

TEST (Reverberation, UnusableFormatIsRefusedAndTheLastAcceptedOneStays)
{
    const AudioFormat stereo (2, 44100.0);
    const AudioFormat noChannels (0, 44100.0);
    const AudioFormat missingSpeaker = withSpeakers (stereo, { SpeakerPosition (0.0f, 1.0f, 0.0f, 0) });
    struct Case
    {
        const char* name;
        AudioFormat input, output;
    };
    // The rate too low case sits just under 30 Hz, the lowest rate accepted at the end of this
    // test. The last case gives two speakers fewer than two channels, with one position.
    const Case cases[] = {
        { "different rates", stereo, AudioFormat (2, 48000.0) },
        { "no input channels", noChannels, stereo },
        { "no output channels", stereo, noChannels },
        { "negative channel count", AudioFormat (-2, 44100.0), stereo },
        { "rate 0", AudioFormat (2, 0.0), AudioFormat (2, 0.0) },
        { "negative rate", AudioFormat (2, -44100.0), AudioFormat (2, -44100.0) },
        { "rate NaN", AudioFormat (2, std::nan ("")), AudioFormat (2, std::nan ("")) },
        { "infinite rate", AudioFormat (2, HUGE_VAL), AudioFormat (2, HUGE_VAL) },
        { "rate too low for one sample of the shortest line", AudioFormat (2, 29.0), AudioFormat (2, 29.0) },
        { "rate too high for the sample counters", AudioFormat (2, 1.0e10), AudioFormat (2, 1.0e10) },
        { "speaker list shorter than the channels", missingSpeaker, stereo },
    };

    for (const auto& c : cases)
    {
        ReverberationProbe engine;
        engine.maxBlockSize = 256;
        // The accepted format uses block size 256. Raising maxBlockSize to 1024 afterwards means a
        // refused call that still copied the block size would show 1024.
        ASSERT_TRUE (engine.setFormat (stereo, stereo));
        const int length = engine.lineLength (1, 15);

        engine.maxBlockSize = 1024;
        EXPECT_FALSE (engine.setFormat (c.input, c.output)) << c.name;
        EXPECT_EQ (engine.inputFormat, stereo) << c.name;
        EXPECT_EQ (engine.outputFormat, stereo) << c.name;
        EXPECT_EQ (engine.tailChannels, 2) << c.name;
        EXPECT_EQ (engine.blockSize, 256) << c.name;
        EXPECT_EQ (engine.lineLength (1, 15), length) << c.name;
        // 22050 samples is half a second at 44.1 kHz, so the pre-delay keeps the accepted rate.
        EXPECT_EQ (engine.preDelay.maxDelay, 22050) << c.name;

        // rebuilds still work on the accepted format
        engine.setParameterValue (P::RoomSize, 0.0f, true);
        EXPECT_EQ (engine.lineLength (0, 0), int (44100.0 * double (engine.delayTime[0]))) << c.name;
        for (int l = 0; l < Reverberation::numLines; ++l)
            EXPECT_TRUE (std::isfinite (engine.feedbackGain[l])) << c.name;
    }

    // the lowest usable rate still gives one sample in the shortest line
    ReverberationProbe lowest;
    ASSERT_TRUE (lowest.setFormat (AudioFormat (1, 30.0), AudioFormat (1, 30.0)));
    lowest.setParameterValue (P::RoomSize, 0.0f, true);
    EXPECT_EQ (lowest.lineLength (0, 0), 1);
}

TEST (Reverberation, PreDelayMovesItsTargetAndRestartsOnANewRate)
{
    ReverberationProbe engine;
    engine.setParameterValue (P::PreDelay, 100.0f, false);
    // 100 ms at 48 kHz is 4800 samples. The current delay stays 0 and crossfades toward that
    // target.
    EXPECT_EQ (engine.preDelay.targetDelay, 4800);
    EXPECT_EQ (engine.preDelay.currentDelay, 0) << "at an unchanged rate the delay crossfades to the target";
    EXPECT_EQ (engine.preDelay.maxDelay, 24000);

    // The new rate reconverts the stored 100 ms to 9600 samples and raises the maximum to 48000.
    // The current delay jumps straight to the target instead of crossfading.
    ASSERT_TRUE (engine.setFormat (AudioFormat (1, 96000.0), AudioFormat (1, 96000.0)));
    EXPECT_EQ (engine.preDelay.maxDelay, 48000);
    EXPECT_EQ (engine.preDelay.targetDelay, 9600);
    EXPECT_EQ (engine.preDelay.currentDelay, 9600);
    EXPECT_EQ (engine.preDelay.channels, 0);

    ASSERT_TRUE (engine.setFormat (AudioFormat (1, 44100.0), AudioFormat (1, 44100.0)));
    // Half a second at 44.1 kHz.
    EXPECT_EQ (engine.preDelay.maxDelay, 22050);
}

TEST (Reverberation, RoomSizeRefillsTheLinesOnlyWhenEffectuated)
{
    ReverberationProbe engine;
    // One channel of 100 samples holding a unit impulse at sample 0. Running it through
    // processTail leaves energy in the lines.
    Signal32 impulse (1, 100);
    impulse.getChannel (0)[0] = 1.0f;
    engine.processTail (impulse);
    ASSERT_GT (engine.lineEnergy(), 0.0);

    engine.setParameterValue (P::RoomSize, 80.0f, false);
    // Without effectuation the lines keep their length and content.
    EXPECT_EQ (engine.lineLength (0, 0), 3520) << "lines wait for the effectuation";
    EXPECT_GT (engine.lineEnergy(), 0.0);
    EXPECT_EQ (engine.feedbackGain[0], 0.25f * MathEx::reverbTimeToGain (2.0f, roomScale (80.0f) * engine.delayTime[0]))
        << "gains follow the room size at once";

    // Dirty flags accumulate: the earlier room size change stays pending while the pattern marks
    // the early part.
    engine.setParameterValue (P::ReflectionPattern, 5.0f, false);
    EXPECT_TRUE (engine.sizeDirty.load());
    EXPECT_TRUE (engine.earlyDirty.load());

    engine.effectuateParameterChanges();
    EXPECT_FALSE (engine.sizeDirty.load());
    EXPECT_FALSE (engine.earlyDirty.load());
    EXPECT_EQ (engine.lineLength (0, 0), int (double (roomScale (80.0f) * engine.delayTime[0]) * 48000.0));
    EXPECT_EQ (engine.lineEnergy(), 0.0);

    // a format set again restarts the tail as well
    engine.processTail (impulse);
    ASSERT_GT (engine.lineEnergy(), 0.0);
    // Setting the very same formats again still clears the tail.
    ASSERT_TRUE (engine.setFormat (engine.inputFormat, engine.outputFormat));
    EXPECT_EQ (engine.lineEnergy(), 0.0);
}

TEST (Reverberation, EqualiserChangesMarkBothImpulseResponsesAndEffectuationClearsThem)
{
    ReverberationProbe engine;
    // An equaliser change marks both the early and post parts as dirty but leaves the line sizes
    // alone.
    engine.setParameterValue (P::HighCutOff, 5000.0f, false);
    EXPECT_TRUE (engine.earlyDirty.load());
    EXPECT_TRUE (engine.postDirty.load());
    EXPECT_FALSE (engine.sizeDirty.load());

    // A set with true effectuates every pending change, including ones from other parameters.
    engine.setParameterValue (P::LowShelfGain, 3.0f, true);
    EXPECT_FALSE (engine.earlyDirty.load());
    EXPECT_FALSE (engine.postDirty.load());
}

TEST (Reverberation, ConcurrentRebuildsInstallTheLastValueSet)
{
    // Two threads change the reverb time at the same moment; whichever value is stored last,
    // the installed gains must be computed from it, never an older value installed late.
    ReverberationProbe engine;
    const auto expectedGain = [&engine]
    {
        const float t = roomScale (30.0f) * engine.delayTime[15];
        return 0.25f * MathEx::reverbTimeToGain (engine.getParameterValue (P::ReverbTime), t);
    };

    for (int round = 0; round < 300; ++round)
    {
        // Each thread counts itself in, then spins until both have arrived, so the two sets start
        // as close together as possible.
        std::atomic<int> ready { 0 };
        std::vector<std::thread> threads;
        // One value rises from 0.5 and the other falls from 30, so the pair differs in every
        // round.
        for (const float value : { 0.5f + 0.01f * float (round), 30.0f - 0.01f * float (round) })
        {
            threads.emplace_back ([&engine, &ready, value]
            {
                ready.fetch_add (1);
                while (ready.load() < 2)
                    std::this_thread::yield();
                engine.setParameterValue (P::ReverbTime, value, false);
            });
        }
        for (auto& t : threads)
            t.join();

        // Stops at the first round whose installed gain does not match the last stored value.
        ASSERT_EQ (engine.feedbackGain[15], expectedGain()) << "round " << round;
    }
}

TEST (Reverberation, SettingAValueNeverWaitsForARebuildInProgress)
{
    // A host may set values on its audio thread while another thread rebuilds impulse
    // responses under the builder lock; the immediate part of a change must not wait for it.
    ReverberationProbe engine;
    // held tells the main thread that the rebuilder owns the lock; release lets the rebuilder drop
    // it.
    std::promise<void> release;
    std::promise<void> held;
    std::thread rebuilder ([&engine, &held, gate = release.get_future()]
    {
        // Holds builderLock until the gate fires.
        const std::lock_guard<FairRecursiveMutex> building (engine.builderLock);
        held.set_value();
        gate.wait();
    });
    // Waiting here ensures the setter runs entirely while the lock is held.
    held.get_future().wait();

    // Sets every parameter to its maximum with false, so only the immediate part of each change
    // runs.
    auto setter = std::async (std::launch::async, [&engine]
    {
        for (int index = 0; index < Reverberation::Parameter::numParameters; ++index)
        {
            float minimum = 0.0f, maximum = 0.0f;
            engine.getParameterRange (index, minimum, maximum);
            engine.setParameterValue (index, maximum, false);
        }
    });
    // generous: a setter that waits for the lock never finishes while it is held
    const bool finished = setter.wait_for (std::chrono::seconds (20)) == std::future_status::ready;
    // Releases the lock and joins even when the setter is stuck, so no thread outlives the engine.
    release.set_value();
    rebuilder.join();
    // Lets a late setter finish before the engine goes out of scope.
    setter.wait();
    EXPECT_TRUE (finished);
    // The top of the ReverbTime range must be stored, showing that the last set took effect.
    EXPECT_EQ (engine.getParameterValue (P::ReverbTime), 32.0f);
}

} // namespace orvel::audio::test
