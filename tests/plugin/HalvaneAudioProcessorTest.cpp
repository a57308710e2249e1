/*
 * Tests the plug-in's processor through TestHalvane, whose engine records every parameter set,
 * every effectuation and the threads of its rebuilds, and whose `now` sets the time the processor
 * sees. The tests cover the five programs and their ignore lists, the refusal of program changes
 * soon after a restore, what the host is told through the listener interface and on which thread,
 * the supported bus layouts, the factory, which thread rebuilds after a change from the audio
 * thread or the host's thread, offline renders that repeat exactly, and leaving the process locale
 * untouched. forgetCalls clears the engine's record so that only the step under test is counted.
 */
#include "RecordingReverberation.h"
#include "plugin/PlugInBundle.h"
#include "tests/ScopedEnvironment.h"
#include "tests/TestSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <langinfo.h>
#include <locale.h>
#include <memory>
#include <string>
#include <thread>

using orvel::audio::Reverberation;
using P = Reverberation::Parameter;

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
    /** What a host learns through the framework's listener interface. */
    struct HostListener : public juce::AudioProcessorListener
    {
        // Every notified public index and value, in the order they came.
        std::vector<std::pair<int, float>> values;
        // Counts only the notifications flagged as a program change.
        int programChanges = 0;

        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
        {
            values.push_back ({ index, value });
        }

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            if (details.programChanged)
                ++programChanges;
        }
    };

    void processOneBlock (juce::AudioProcessor& processor)
    {
        // Stereo, 256 samples, silent but for one impulse at the start of the first channel.
        juce::AudioBuffer<float> buffer (2, 256);
        buffer.clear();
        buffer.setSample (0, 0, 1.0f);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    }
} // namespace

TEST (HalvaneAudioProcessor, StartsOnMediumHallWithTheEngineHoldingItsValues)
{
    TestHalvane processor;
    auto& engine = processor.getEngine();

    EXPECT_EQ (processor.getName(), "Orvel Digital Halvane");
    EXPECT_EQ (processor.getNumPrograms(), 5);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getCurrentPresetName(), "Medium hall");

    const char* names[] = { "Medium hall", "Studio A", "Gold plate", "Medium chamber", "Large gothic cathedral" };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (processor.getProgramName (i), names[i]);

    EXPECT_EQ (engine.getParameterValue (P::ReverbLevel), -6.0f);
    EXPECT_EQ (engine.getParameterValue (P::RoomSize), 40.0f);
    EXPECT_EQ (engine.getParameterValue (P::ReflectionPattern), 2.0f);
    // The default of public parameter 1 is 0.5, while the LV2 test below expects Medium hall's
    // reverb level of -6 to reach the host as (-6 + 48) / 66, about 0.636.
    EXPECT_EQ (processor.getParameterDefaultValue (1), 0.5f);

    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
}

TEST (HalvaneAudioProcessor, EachProgramSetsAllTwentySixValuesAndSwitchesTheBypassesOff)
{
    struct Case
    {
        int program;
        std::vector<std::pair<int, float>> values; // a sample of the program's table
    };

    const Case cases[] = {
        { 0, { { P::LowDecayRatio, 110.0f }, { P::EarlyReflectionsLevel, -6.0f }, { P::HighShelfFrequency, 1050.0f },
               { P::HighCutOff, 10000.0f } } },
        { 1, { { P::ReverbLevel, -12.0f }, { P::ModulationRate, 2.0f }, { P::ReflectionPattern, 0.0f },
               { P::HighShelfGain, -6.0f }, { P::HighCutSlope, 12.0f } } },
        { 2, { { P::ReverbTime, 1.4f }, { P::RoomSize, 10.0f }, { P::LowCutSlope, 10.5f }, { P::LowShelfGain, -3.3f },
               { P::HighCutOff, 4935.0f } } },
        { 3, { { P::ReverbTime, 1.5f }, { P::DampingFrequency, 12920.0f }, { P::ReflectionPattern, 4.0f },
               { P::HighShelfFrequency, 5000.0f }, { P::HighCutSlope, 5.85f } } },
        { 4, { { P::ReverbTime, 6.5f }, { P::ModulationDepth, 50.0f }, { P::LowCutOff, 15.0f },
               { P::HighShelfGain, -4.2f }, { P::HighCutSlope, 6.15f } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.program);
        TestHalvane processor;
        auto& engine = processor.getEngine();
        // Every bypass is turned on first, so the checks at the end show that the program switched
        // them off.
        for (int i = P::BypassDrySignal; i <= P::BypassEarlyReflections; ++i)
            engine.setParameterValue (i, 1.0f, false);
        // Only the sets and effectuations of the program change itself are counted.
        engine.forgetCalls();

        processor.setCurrentProgram (c.program);

        EXPECT_EQ (processor.getCurrentProgram(), c.program);
        EXPECT_EQ (processor.getCurrentPresetName(), processor.getProgramName (c.program));
        // One set per engine parameter and then a single effectuation for them all.
        ASSERT_EQ (engine.sets.size(), size_t (P::numParameters));
        EXPECT_EQ (engine.effectuations, 1);

        for (const auto& value : c.values)
            EXPECT_EQ (engine.getParameterValue (value.first), value.second) << "engine index " << value.first;
        for (int i = P::BypassDrySignal; i <= P::BypassEarlyReflections; ++i)
            EXPECT_EQ (engine.getParameterValue (i), 0.0f);
    }
}

TEST (HalvaneAudioProcessor, AProgramChangeWithAnIgnoreListKeepsThoseEngineParameters)
{
    TestHalvane processor;
    auto& engine = processor.getEngine();
    const int kept[] = { P::DryLevel, P::ReverbLevel, P::ReverbTime, P::LowCutOff, P::HighCutOff, P::BypassDrySignal,
                         P::BypassLateReverb };
    const float userValues[] = { -3.0f, -20.0f, 4.0f, 50.0f, 6000.0f, 1.0f, 1.0f };
    for (int k = 0; k < 7; ++k)
        engine.setParameterValue (kept[k], userValues[k], false);
    // Not in the ignore list, so the program's value of 0 replaces it.
    engine.setParameterValue (P::BypassEarlyReflections, 1.0f, false);
    engine.forgetCalls();

    ScopedLoggingListener logged (processor);

    // Seven indices to ignore; the checks below expect the seven values set above to survive.
    processor.setCurrentProgram (1, { 0, 1, 23, 24, 2, 13, 21 });

    for (int k = 0; k < 7; ++k)
        EXPECT_EQ (engine.getParameterValue (kept[k]), userValues[k]) << "engine index " << kept[k];
    EXPECT_EQ (engine.getParameterValue (P::RoomSize), 20.0f);
    EXPECT_EQ (engine.getParameterValue (P::EarlyReflectionsLevel), 8.0f);
    EXPECT_EQ (engine.getParameterValue (P::BypassEarlyReflections), 0.0f);
    // 19 sets: all 26 engine parameters but the seven kept.
    EXPECT_EQ (engine.sets.size(), 19u);
    EXPECT_EQ (engine.effectuations, 1);
    EXPECT_EQ (processor.getCurrentPresetName(), "Studio A");
    EXPECT_EQ (logged.log, (std::vector<LoggingListener::Entry> { { &logged.listener, -1 } }));

}

TEST (HalvaneAudioProcessor, RefusesAProgramChangeWithin200MillisecondsOfARestore)
{
    struct Case
    {
        std::uint32_t restoredAt;
        std::uint32_t changedAt;
        bool applied;
    };

    // Refused while fewer than 200 counts have passed and applied at exactly 200. The differences
    // are taken modulo 2^32: 99 - 0xffffff9c is 199 and 100 - 0xffffff9c is 200.
    const Case cases[] = {
        { 5000, 5000, false },
        { 5000, 5150, false },
        { 5000, 5199, false },
        { 5000, 5200, true },
        { 5000, 5250, true },
        // the counter wraps around between the two
        { 0xffffff9cu, 99, false },
        { 0xffffff9cu, 100, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.restoredAt << " -> " << c.changedAt);
        TestHalvane processor;
        juce::MemoryBlock state;
        // The state of a fresh processor on program 0, restored at the case's time.
        processor.getStateInformation (state);

        processor.now = c.restoredAt;
        processor.setStateInformation (state.getData(), int (state.getSize()));
        processor.getEngine().forgetCalls();

        ScopedLoggingListener logged (processor);

        processor.now = c.changedAt;
        processor.setCurrentProgram (4);

        EXPECT_EQ (processor.getCurrentProgram(), c.applied ? 4 : 0);
        EXPECT_EQ (processor.getCurrentPresetName(), c.applied ? "Large gothic cathedral" : "Medium hall");
        // 2.4 is Medium hall's reverb time, still in force when the change is refused; 6.5 is the
        // cathedral's.
        EXPECT_EQ (processor.getEngine().getParameterValue (P::ReverbTime), c.applied ? 6.5f : 2.4f);
        EXPECT_EQ (processor.getEngine().effectuations, c.applied ? 1 : 0);
        // A refused change notifies the logged listener of nothing.
        EXPECT_EQ (logged.log.size(), c.applied ? 1u : 0u);
    }
}

TEST (HalvaneAudioProcessor, ProgramIndicesOutsideTheListAreIgnored)
{
    TestHalvane processor;
    processor.setCurrentProgram (2);
    processor.getEngine().forgetCalls();
    const auto before = processor.getEngine().getAllValues();

    // -1, the first index past the five programs, and one far beyond: none may select, rename or
    // name anything.
    for (int index : { -1, 5, 1000 })
    {
        processor.setCurrentProgram (index);
        processor.setCurrentProgram (index, { 0 });
        processor.changeProgramName (index, "Renamed");
        // An index outside the list has an empty name.
        EXPECT_EQ (processor.getProgramName (index), "");
    }

    EXPECT_EQ (processor.getCurrentProgram(), 2);
    EXPECT_EQ (processor.getCurrentPresetName(), "Gold plate");
    EXPECT_EQ (processor.getEngine().getAllValues(), before);
    EXPECT_EQ (processor.getEngine().effectuations, 0);
    for (int i = 0; i < processor.getNumPrograms(); ++i)
        EXPECT_NE (processor.getProgramName (i), "Renamed");
}

TEST (HalvaneAudioProcessor, ARenamedProgramGivesItsNewNameOnlyWhenSelectedAgain)
{
    TestHalvane processor;
    processor.changeProgramName (0, "My hall");

    EXPECT_EQ (processor.getProgramName (0), "My hall");
    // Renaming the current program leaves the name in use alone until it is selected again.
    EXPECT_EQ (processor.getCurrentPresetName(), "Medium hall");

    processor.setCurrentProgram (0);
    EXPECT_EQ (processor.getCurrentPresetName(), "My hall");
}

TEST (HalvaneAudioProcessor, TellsTheHostEveryPublicValueAfterAProgramChange)
{
    TestHalvane processor;
    HostListener host;
    processor.addListener (&host);

    processor.setCurrentProgram (3);

    // All seven public parameters, in index order, each with the value getParameter now returns.
    ASSERT_EQ (host.values.size(), 7u);
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ (host.values[size_t (i)].first, i);
        EXPECT_EQ (host.values[size_t (i)].second, processor.getParameter (i));
    }
    EXPECT_EQ (host.programChanges, 1);

    // a refused change tells the host nothing
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    // A change straight after this restore is refused, as in the timing test, so the listener must
    // stay empty.
    processor.setStateInformation (state.getData(), int (state.getSize()));
    // Assigning a new listener clears the record without removing it from the processor.
    host = HostListener();
    processor.setCurrentProgram (1);
    EXPECT_TRUE (host.values.empty());
    EXPECT_EQ (host.programChanges, 0);

    processor.removeListener (&host);
}

TEST (HalvaneAudioProcessor, AnLv2HostLearnsTheStartingProgramsValuesAtTheFirstPreparation)
{
    // an LV2 host starts from the description's defaults and hears values only from the plug-in
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
    TestHalvane processor;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    HostListener host;
    processor.addListener (&host);

    processor.setPlayConfigDetails (2, 2, 48000.0, 256);
    processor.prepareToPlay (48000.0, 256);

    ASSERT_EQ (host.values.size(), 7u);
    // Medium hall's reverb level of -6 on a normalised scale starting at -48 and 66 wide: 42 / 66.
    EXPECT_EQ (host.values[1], std::make_pair (1, (-6.0f + 48.0f) / 66.0f));

    // A second preparation sends nothing new: the values go out only at the first.
    processor.prepareToPlay (48000.0, 256);
    EXPECT_EQ (host.values.size(), 7u);
    processor.removeListener (&host);
}

TEST (HalvaneAudioProcessor, AVst3ProgramChangeOffTheMessageThreadTellsTheHostOnTheCallingThreadAndLeavesNothingForLater)
{
    // on Linux with no editor open, JUCE's message thread in a VST3 is a private one, not the host's
    juce::WaitableEvent loopRunning;
    // Makes this thread JUCE's message thread and runs its loop, so the test's own thread is not
    // the message thread.
    std::thread messageThread ([&]
    {
        auto* manager = juce::MessageManager::getInstance();
        manager->setCurrentThreadAsMessageThread();
        loopRunning.signal();
        manager->runDispatchLoop();
    });
    // Waits at most 10 seconds for the loop to start.
    ASSERT_TRUE (loopRunning.wait (10000));

    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
        TestHalvane processor;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

        struct : HostListener
        {
            std::atomic<int> callsElsewhere { 0 };
            // Set when the listener is built, so it holds the test's thread, where
            // setCurrentProgram is called.
            const std::thread::id hostThread = std::this_thread::get_id();

            void audioProcessorParameterChanged (juce::AudioProcessor* p, int index, float value) override
            {
                if (std::this_thread::get_id() != hostThread)
                    ++callsElsewhere;
                else
                    HostListener::audioProcessorParameterChanged (p, index, value);
            }

            void audioProcessorChanged (juce::AudioProcessor* p, const ChangeDetails& details) override
            {
                if (std::this_thread::get_id() != hostThread)
                    ++callsElsewhere;
                else
                    HostListener::audioProcessorChanged (p, details);
            }
        } host;
        processor.addListener (&host);

        processor.setCurrentProgram (3);

        // no ASSERT here: the message thread must be stopped and joined whatever happens
        EXPECT_EQ (host.values.size(), 7u);
        if (host.values.size() == 7u)
        {
            // The third value, Medium chamber's reverb time of 1.5 normalised over a range from
            // 0.1 that is 31.9 wide, about 0.0439.
            EXPECT_EQ (host.values[2], std::make_pair (2, (1.5f - 0.1f) / 31.9f));
        }
        EXPECT_EQ (host.programChanges, 1);

        // whatever was posted to the message thread before this has run once this has
        juce::WaitableEvent drained;
        // The message queue runs in order, so once this call has signalled, anything posted before
        // it has run.
        juce::MessageManager::callAsync ([&drained] { drained.signal(); });
        EXPECT_TRUE (drained.wait (10000));
        // No notification reached the listener from the message thread, even late.
        EXPECT_EQ (host.callsElsewhere.load(), 0);
        EXPECT_EQ (host.values.size(), 7u);
        processor.removeListener (&host);
    }

    // The loop is stopped and its thread joined before the manager is deleted, so the thread no
    // longer uses it.
    juce::MessageManager::getInstance()->stopDispatchLoop();
    messageThread.join();
    juce::MessageManager::deleteInstance();
}

TEST (HalvaneAudioProcessor, AcceptsOnlyMonoToMonoAndStereoToStereo)
{
    using juce::AudioChannelSet;
    TestHalvane processor;

    struct Case
    {
        AudioChannelSet input, output;
        bool supported;
    };

    const Case cases[] = {
        { AudioChannelSet::mono(), AudioChannelSet::mono(), true },
        { AudioChannelSet::stereo(), AudioChannelSet::stereo(), true },
        { AudioChannelSet::mono(), AudioChannelSet::stereo(), false },
        { AudioChannelSet::stereo(), AudioChannelSet::mono(), false },
        { AudioChannelSet::create5point1(), AudioChannelSet::create5point1(), false },
        { AudioChannelSet::disabled(), AudioChannelSet::disabled(), false },
    };

    for (const auto& c : cases)
    {
        // One input bus and one output bus per layout.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.supported)
            << c.input.getDescription() << " -> " << c.output.getDescription();
    }
}

TEST (HalvaneAudioProcessor, TheFactoryBuildsTheProductOnTheRealEngine)
{
    // the factory sets up the primitives on its thread, flushing denormals there for good
    std::unique_ptr<juce::AudioProcessor> processor;
    // Built on a thread of its own, which ends before the processor is used here.
    std::thread creator ([&] { processor.reset (createPluginFilter()); });
    creator.join();
    auto* product = dynamic_cast<HalvaneAudioProcessor*> (processor.get());
    ASSERT_NE (product, nullptr);
    // getProcessor gives the real Reverberation, not the recording engine that TestHalvane uses.
    EXPECT_NE (dynamic_cast<Reverberation*> (product->getProcessor()), nullptr);
    EXPECT_EQ (product->getCurrentPresetName(), "Medium hall");

    processor->setPlayConfigDetails (2, 2, 48000.0, 256);
    processor->prepareToPlay (48000.0, 256);
    EXPECT_EQ (processor->getLatencySamples(), 0);
}

TEST (HalvaneAudioProcessor, AnAudioThreadsChangeLeavesTheRebuildToAnotherThread)
{
    struct Case
    {
        const char* what;
        std::function<void (TestHalvane&)> change;
        int engineIndex;
        float value;
    };

    const Case cases[] = {
        { "a cut-off", [] (TestHalvane& p) { p.setParameter (4, 0.5f); }, P::HighCutOff, 200.0f + 24800.0f * 0.5f },
        { "a program", [] (TestHalvane& p) { p.setCurrentProgram (4); }, P::RoomSize, 45.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TestHalvane processor;
        auto& engine = processor.getEngine();
        processor.setPlayConfigDetails (2, 2, 48000.0, 256);
        processor.prepareToPlay (48000.0, 256);

        // Written by the audio thread and read only after it has been joined.
        juce::Thread::ThreadID audioThread = nullptr;
        std::thread audio ([&]
        {
            audioThread = juce::Thread::getCurrentThreadId();
            processOneBlock (processor);
            // The first block comes before forgetting, so the thread processes audio before the
            // change.
            engine.forgetCalls();

            c.change (processor);

            // stored at once, rebuilt elsewhere
            EXPECT_EQ (engine.getParameterValue (c.engineIndex), c.value);
            // No set asks the engine to rebuild on the audio thread.
            for (const auto& set : engine.sets)
                EXPECT_FALSE (set.effectuate);
            processOneBlock (processor);
        });
        audio.join();

        // Waits up to 10 seconds for the rebuild on another thread.
        ASSERT_TRUE (engine.effectuated.wait (10000));
        EXPECT_NE (engine.lastEffectuationThread.load(), audioThread);

        // the same thread rendering offline may wait for the rebuild
        processor.setNonRealtime (true);
        std::thread offline ([&]
        {
            processOneBlock (processor);
            engine.forgetCalls();
            c.change (processor);
            EXPECT_EQ (engine.effectuations, 1);
            EXPECT_EQ (engine.lastEffectuationThread.load(), juce::Thread::getCurrentThreadId());
        });
        offline.join();
    }
}

TEST (HalvaneAudioProcessor, ARebuildOnAHostsThreadWaitsOnlyForTheWorkersRebuildInProgress)
{
    // Automation on the audio thread keeps the worker asking for one rebuild after another; a
    // restore on the host's thread that came while one ran goes next, the worker after it.
    TestHalvane processor;
    auto& engine = processor.getEngine();
    processor.setPlayConfigDetails (2, 2, 48000.0, 256);
    processor.prepareToPlay (48000.0, 256);
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    std::promise<void> workerInside, releaseWorker, automated, finished;
    auto inside = workerInside.get_future();
    auto released = releaseWorker.get_future();
    std::atomic<bool> held { false };
    // Only the first rebuild is held: exchange lets just one caller signal and wait for the
    // release.
    engine.whileRebuilding = [&] {
        if (! held.exchange (true))
        {
            workerInside.set_value();
            released.wait();
        }
    };

    juce::Thread::ThreadID audioThread = nullptr;
    std::thread audio ([&] {
        audioThread = juce::Thread::getCurrentThreadId();
        processOneBlock (processor);
        // Automation on the audio thread, which has the worker start a rebuild that the hook
        // holds.
        processor.setParameter (4, 0.5f);
        inside.wait();
        processor.setParameter (4, 0.6f); // the worker wants another rebuild as soon as it is out
        automated.set_value();

        // alive to the end, so that the host's thread cannot take over its thread id
        finished.get_future().wait();
    });
    // The host's thread starts only after both automations, so its restore comes while the first
    // rebuild is held.
    automated.get_future().wait();

    juce::Thread::ThreadID hostThread = nullptr;
    std::thread host ([&] {
        hostThread = juce::Thread::getCurrentThreadId();
        processor.setStateInformation (saved.getData(), int (saved.getSize()));
    });

    // Polls with a yield and gives up after 30 seconds, returning false.
    const auto waitUntil = [] (auto condition) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (30);
        while (! condition())
        {
            if (std::chrono::steady_clock::now() > giveUp)
                return false;
            std::this_thread::yield();
        }
        return true;
    };
    // The host's restore waits for the held rebuild, seen as one thread waiting.
    const bool hostWaited = waitUntil ([&] { return engine.getNumWaitingToRebuild() == 1; });
    releaseWorker.set_value();
    host.join();
    finished.set_value();
    audio.join();
    // Checked only after every thread has been joined, so no thread outlives a failed assertion.
    ASSERT_TRUE (hostWaited);
    // At least three rebuilds: the held one, the host's and the worker's next.
    ASSERT_TRUE (waitUntil ([&] { return engine.getRebuildThreads().size() >= 3; }));

    const auto order = engine.getRebuildThreads();
    const auto worker = order[0];
    EXPECT_NE (worker, audioThread);
    EXPECT_NE (worker, hostThread);
    // The host's rebuild goes before the worker's second.
    EXPECT_EQ (order[1], hostThread);
    EXPECT_EQ (order[2], worker);
}

TEST (HalvaneAudioProcessor, AnOfflineRenderAfterAProgramChangeIsTheSameEveryTime)
{
    // A fresh processor runs silent blocks in real time on an audio thread; the program
    // changes there (the worker rebuilds) or after the host has gone offline (rebuilt at once);
    // then a second of noise renders offline. Between runs the C runtime's generator is seeded
    // otherwise, as hosts do. Every run gives the same samples.
    const int n = 512;
    const int cathedral = 4; // the program with the deepest modulation
    // The noise uses its own seeded generator, unaffected by the C runtime's seeds below.
    juce::Random random (5);
    juce::AudioBuffer<float> noise (2, 48000);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample (c, i, random.nextFloat() - 0.5f);

    auto renderOnce = [&] (bool changeWhileRealtime, unsigned int runtimeSeed)
    {
        // A different seed for the C runtime's generator on every run.
        std::srand (runtimeSeed);
        TestHalvane processor;
        processor.setPlayConfigDetails (2, 2, 48000.0, n);
        processor.prepareToPlay (48000.0, n);

        std::vector<float> out;
        std::thread audio ([&]
        {
            juce::MidiBuffer midi;
            juce::AudioBuffer<float> block (2, n);
            // Eight silent real-time blocks before the program change.
            for (int b = 0; b < 8; ++b)
            {
                block.clear();
                processor.processBlock (block, midi);
            }

            // The change comes either before the host goes offline, left to the worker, or after
            // it, done at once.
            if (changeWhileRealtime)
                processor.setCurrentProgram (cathedral);
            processor.setNonRealtime (true);
            if (! changeWhileRealtime)
                processor.setCurrentProgram (cathedral);

            // Only whole blocks: 93 of 512 samples, 47616 in all, so the last 384 samples of noise
            // are not rendered.
            for (int start = 0; start + n <= noise.getNumSamples(); start += n)
            {
                for (int c = 0; c < 2; ++c)
                    block.copyFrom (c, 0, noise, c, start, n);
                processor.processBlock (block, midi);
                for (int c = 0; c < 2; ++c)
                    out.insert (out.end(), block.getReadPointer (c), block.getReadPointer (c) + n);
            }
        });
        audio.join();
        return out;
    };

    // The reference changes the program offline, with seed 1.
    const auto expected = renderOnce (false, 1);
    const struct { bool changeWhileRealtime; unsigned int runtimeSeed; } runs[] = { { false, 2 }, { true, 3 }, { true, 4 } };
    for (const auto& run : runs)
    {
        const auto out = renderOnce (run.changeWhileRealtime, run.runtimeSeed);
        ASSERT_EQ (out.size(), expected.size());
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ (out[i], expected[i]) << (run.changeWhileRealtime ? "changed in real time" : "changed offline")
                                            << ", value " << i;
    }
}

TEST (HalvaneAudioProcessor, CreatingItLeavesTheHostsLocaleAlone)
{
    // a German locale made for this test, whose decimal separator is a comma
    const auto folder = juce::File::createTempFile ("locales");
    ASSERT_TRUE (folder.createDirectory());
    // Deletes the folder on every way out, a skip or failed assertion included.
    struct Cleanup
    {
        juce::File folder;
        ~Cleanup() { folder.deleteRecursively(); }
    } cleanup { folder };

    juce::ChildProcess localedef;
    juce::String log;
    // Compiles de_DE into the temporary folder; its output explains a skip.
    if (localedef.start (juce::StringArray { "localedef", "-i", "de_DE", "-f", "UTF-8",
                                             folder.getChildFile ("de_DE.UTF-8").getFullPathName() }))
        log = localedef.readAllProcessOutput();

    // The environment names the German locale through LANG alone, with LC_ALL, LC_MESSAGES and
    // LC_NUMERIC unset.
    ScopedEnvironment environment ({ { "LOCPATH", folder.getFullPathName().toRawUTF8() }, { "LANG", "de_DE.UTF-8" },
                                     { "LC_ALL", nullptr }, { "LC_MESSAGES", nullptr }, { "LC_NUMERIC", nullptr } });
    // An empty name takes the locale from the environment, so this tests whether it can be loaded.
    const locale_t german = newlocale (LC_ALL_MASK, "", locale_t (0));
    if (german == locale_t (0))
        GTEST_SKIP() << "localedef could not make de_DE.UTF-8 (the package locales holds its sources): " << log;
    const std::string separator = nl_langinfo_l (RADIXCHAR, german);
    freelocale (german);
    // A comma as separator confirms the German locale is in force, so a switch to it would show
    // below.
    ASSERT_EQ (separator, ",");
    // The process locale is still "C" before the processor is created.
    ASSERT_STREQ (std::setlocale (LC_ALL, nullptr), "C");

    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    // The display language still follows LANG.
    EXPECT_EQ (PlugInBundle::getDisplayLanguage(), "de-DE");

    EXPECT_STREQ (std::setlocale (LC_ALL, nullptr), "C");
    char text[16];
    // After creation the process locale is still "C": printing and parsing use a point.
    std::snprintf (text, sizeof (text), "%.2f", 0.5);
    EXPECT_STREQ (text, "0.50");
    EXPECT_EQ (std::strtod ("0.75", nullptr), 0.75);
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
