#include "plugin/ParameterEffectuationThread.h"

ParameterEffectuationThread::ParameterEffectuationThread (orvel::audio::BaseAudioProcessor& engineToRebuild)
    : juce::Thread ("Halvane parameter changes"), engine (engineToRebuild)
{
    startThread();
}

ParameterEffectuationThread::~ParameterEffectuationThread()
{
    signalThreadShouldExit();
    notify();
    stopThread (-1);
}

void ParameterEffectuationThread::requestEffectuation() noexcept
{
    // The value stored by the caller is visible before the flag: the engine stores values
    // before it marks them.
    pending.store (true);
    notify();
}

void ParameterEffectuationThread::run()
{
    while (! threadShouldExit())
    {
        // The event stays signalled when a request came after the last exchange, so none is lost.
        wait (-1);

        while (pending.exchange (false) && ! threadShouldExit())
            engine.effectuateParameterChanges();
    }
}

//==============================================================================
void AudioThreadRegistry::remember() noexcept
{
    const auto thread = juce::Thread::getCurrentThreadId();
    for (auto& slot : threads)
    {
        auto known = slot.load (std::memory_order_relaxed);
        if (known == thread)
            return;

        // a thread that takes the free place first makes this one look further
        if (known == nullptr && (slot.compare_exchange_strong (known, thread) || known == thread))
            return;
    }
}

bool AudioThreadRegistry::includesCurrentThread() const noexcept
{
    const auto thread = juce::Thread::getCurrentThreadId();
    for (const auto& slot : threads)
    {
        const auto known = slot.load (std::memory_order_relaxed);
        if (known == thread)
            return true;
        if (known == nullptr)
            return false;
    }

    // more audio threads than places: any thread may be one of them
    return true;
}
