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

/** Rebuilds an engine's derived state on a thread of its own ("Halvane parameter changes"),
    for callers that must not wait for it: a host that delivers automation on its audio thread
    would otherwise wait for impulse responses to be rebuilt within one block. Requests made
    while a rebuild runs are merged into one more rebuild.

    The thread rebuilds through the engine's effectuateParameterChanges, under the engine's
    builder lock, which serves rebuilders in the order they came. A rebuild that another thread
    (a host's, the editor's timer) starts while this one runs goes next, however much
    automation keeps arriving, and takes every change made before it: the thread's next turn
    finds only what changed since, or nothing. */
class ParameterEffectuationThread : private juce::Thread
{
public:
    /** Starts the thread; the processor's thread. The engine must outlive this object. */
    explicit ParameterEffectuationThread (orvel::audio::BaseAudioProcessor& engine);

    /** Stops the thread, waiting for a rebuild that is running; the processor's thread. */
    ~ParameterEffectuationThread() override;

    /** Marks a rebuild as wanted and wakes the thread. Any thread, the audio thread included;
        takes no lock that a rebuild holds and allocates nothing. */
    void requestEffectuation() noexcept;

private:
    void run() override;

    orvel::audio::BaseAudioProcessor& engine;
    std::atomic<bool> pending { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterEffectuationThread)
};
