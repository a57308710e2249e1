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
