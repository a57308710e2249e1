#pragma once

#include "reverb/BaseAudioProcessor.h"

#include <juce_core/juce_core.h>

#include <atomic>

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
