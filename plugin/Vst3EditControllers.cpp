#include "plugin/Vst3EditControllers.h"

#include <pluginterfaces/vst/ivsteditcontroller.h>

void Vst3EditControllers::add (juce::AudioProcessorListener* listener)
{
    // JUCE's controller derives from both; the wrapper hands it over as a listener only
    auto* controller = dynamic_cast<Steinberg::Vst::IEditController*> (listener);
    if (controller == nullptr)
        return;

    const juce::ScopedLock scoped (lock);
    for (const auto& entry : entries)
        if (entry.listener == listener)
            return;

    entries.add ({ listener, controller });
}

void Vst3EditControllers::remove (juce::AudioProcessorListener* listener)
{
    // by address: a listener may leave from its destructor, where a cast no longer finds the controller
    const juce::ScopedLock scoped (lock);
    entries.removeIf ([listener] (const Entry& entry) { return entry.listener == listener; });
}

bool Vst3EditControllers::reload()
{
    const juce::ScopedLock scoped (lock);

    // JUCE's controller reads no stream here: it sets each of its values from the processor,
    // the program included, and calls the host's restartComponent (kParamValuesChanged).
    for (const auto& entry : entries)
        entry.controller->setComponentState (nullptr);

    return ! entries.isEmpty();
}
