#pragma once

#include "reverb/BaseAudioProcessor.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>

/** The threads that have processed a processor's audio, so that a call can tell whether it
    comes from one of them and must hand its rebuild to ParameterEffectuationThread. Hosts may
    use several audio threads. Lock-free: both calls are safe on any thread at any time. */
class AudioThreadRegistry
{
public:
    /** Notes the calling thread; the audio thread calls this in every block. Allocates nothing. */
    void remember() noexcept;

    /** True on a thread that was remembered, and on every thread once more threads were
        remembered than there are places. */
    bool includesCurrentThread() const noexcept;

private:
    std::array<std::atomic<juce::Thread::ThreadID>, 16> threads {};
};

/** Rebuilds an engine's derived state on a thread of its own, for callers that must not wait
    for it: a host that delivers automation on its audio thread would otherwise wait for impulse
    responses to be rebuilt within one block. Requests made while a rebuild runs are merged into
    one more rebuild. */
class ParameterEffectuationThread : private juce::Thread
{
public:
    /** Starts the thread. The engine must outlive this object. */
    explicit ParameterEffectuationThread (orvel::audio::BaseAudioProcessor& engine);

    /** Stops the thread, waiting for a rebuild that is running. */
    ~ParameterEffectuationThread() override;

    /** Marks a rebuild as wanted and wakes the thread; takes no lock that a rebuild holds. */
    void requestEffectuation() noexcept;

private:
    void run() override;

    orvel::audio::BaseAudioProcessor& engine;
    std::atomic<bool> pending { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterEffectuationThread)
};
