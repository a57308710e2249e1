#pragma once

#include "plugin/HalvaneAudioProcessor.h"
#include "reverb/Reverberation.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

/** The real engine, recording what the processor asks of it. Values set from the test's own
    thread are recorded; effectuations are counted wherever they run. */
class RecordingReverberation : public orvel::audio::Reverberation
{
public:
    struct Set
    {
        int index;
        float value;
        bool effectuate;
    };

    std::vector<Set> sets;
    std::atomic<int> effectuations { 0 };
    std::atomic<juce::Thread::ThreadID> lastEffectuationThread { nullptr };
    juce::WaitableEvent effectuated;

    void setParameterValue (int index, float value, bool effectuate) override
    {
        sets.push_back ({ index, value, effectuate });
        Reverberation::setParameterValue (index, value, effectuate);
    }

    /** Called on the rebuilding thread before each rebuild, holding the builder lock. */
    std::function<void()> whileRebuilding;

    void effectuateParameterChanges() override
    {
        {
            const Turn building (builderLock);
            rebuildThreads.push_back (juce::Thread::getCurrentThreadId());
            if (whileRebuilding)
                whileRebuilding();
            Reverberation::effectuateParameterChanges();
        }
        lastEffectuationThread = juce::Thread::getCurrentThreadId();
        ++effectuations;
        effectuated.signal();
    }

    /** The longest block process was handed; the audio thread's. */
    int longestBlock = 0;

    orvel::audio::Signal32 process (const orvel::audio::Signal32& input) override
    {
        longestBlock = std::max (longestBlock, input.getNumSamples());
        return Reverberation::process (input);
    }

    /** The thread of every effectuation since forgetCalls, in the order they took the builder lock. */
    std::vector<juce::Thread::ThreadID> getRebuildThreads()
    {
        const Turn building (builderLock);
        return rebuildThreads;
    }

    /** Threads waiting for the builder lock now. */
    int getNumWaitingToRebuild() const { return builderLock.getNumWaiting(); }

    void forgetCalls()
    {
        {
            const Turn building (builderLock);
            rebuildThreads.clear();
        }
        sets.clear();
        effectuations = 0;
        effectuated.reset();
    }

    std::vector<float> getAllValues()
    {
        std::vector<float> values;
        for (int i = 0; i < Parameter::numParameters; ++i)
            values.push_back (getParameterValue (i));
        return values;
    }

private:
    using Turn = std::lock_guard<orvel::audio::FairRecursiveMutex>;

    std::vector<juce::Thread::ThreadID> rebuildThreads; // under builderLock
};

/** The product on a recording engine, with a clock the test sets. */
class TestHalvane : public HalvaneAudioProcessor
{
public:
    TestHalvane() : TestHalvane (new RecordingReverberation()) {}

    RecordingReverberation& getEngine() { return recorder; }

    /** Milliseconds as the 200 ms rule reads them. */
    std::uint32_t now = 1000000;

    std::uint32_t getMillisecondCounter() const override { return now; }

    using BasePlugInProcessor::lastSetStateTime;

private:
    explicit TestHalvane (RecordingReverberation* engineToOwn) : HalvaneAudioProcessor (engineToOwn), recorder (*engineToOwn)
    {
        recorder.forgetCalls();
    }

    RecordingReverberation& recorder;
};

/** Records every notification, in order, into a log shared by several listeners. */
struct LoggingListener : public BasePlugInProcessor::Listener
{
    struct Entry
    {
        const LoggingListener* listener;
        int index;

        bool operator== (const Entry& other) const { return listener == other.listener && index == other.index; }
    };

    explicit LoggingListener (std::vector<Entry>& logToUse) : log (logToUse) {}

    void parameterChanged (int index) override
    {
        log.push_back ({ this, index });
        if (onCall)
            onCall();
    }

    std::vector<Entry>& log;
    std::function<void()> onCall;
};

/** A LoggingListener with a log of its own, registered with a processor for as long as this
    object lives: removed again even when a failed assertion ends the test early. */
struct ScopedLoggingListener
{
    explicit ScopedLoggingListener (BasePlugInProcessor& processorToWatch) : processor (processorToWatch)
    {
        processor.addListener (&listener);
    }

    ~ScopedLoggingListener() { processor.removeListener (&listener); }

    ScopedLoggingListener (const ScopedLoggingListener&) = delete;
    ScopedLoggingListener& operator= (const ScopedLoggingListener&) = delete;

    BasePlugInProcessor& processor;
    std::vector<LoggingListener::Entry> log;
    LoggingListener listener { log };
};
