#include "editor/ParameterSlider.h"

#include "plugin/BasePlugInProcessor.h"
#include "reverb/BaseAudioProcessor.h"

ParameterSlider::ParameterSlider (const juce::String& name) : juce::Slider (name) {}

ParameterSlider::~ParameterSlider() = default;

void ParameterSlider::attachParameter (BasePlugInProcessor* newProcessor, orvel::audio::BaseAudioProcessor* newEngine,
                                       int newEngineIndex)
{
    processor = newProcessor;
    engine = newEngine;
    engineIndex = newEngineIndex;
    publicIndex = processor->findPublicParameterIndex (engineIndex);

    const auto* description = processor->findPublicParameter (engineIndex);
    if (description == nullptr)
        return;

    float minimum = 0.0f, maximum = 0.0f;
    engine->getParameterRange (engineIndex, minimum, maximum);
    setRange (minimum, maximum, description->step);
    setValue (engine->getParameterValue (engineIndex), juce::dontSendNotification);
    setDoubleClickReturnValue (true, description->defaultValue);
}

void ParameterSlider::valueChanged()
{
    if (engine == nullptr || processor == nullptr || ! autoParameter)
        return;

    float minimum = 0.0f, maximum = 0.0f;
    engine->getParameterRange (engineIndex, minimum, maximum);

    // the offset in double on the slider's value, then single precision as hosts store it
    const float offset = (float) (getValue() - (double) minimum);
    const float normalised = offset / (maximum - minimum);

    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    processor->setParameterNotifyingHost (publicIndex, normalised);
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
}

void ParameterSlider::startedDragging()
{
    if (processor != nullptr && autoParameter)
    {
        JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
        processor->beginParameterChangeGesture (publicIndex);
        JUCE_END_IGNORE_WARNINGS_GCC_LIKE
    }
}

void ParameterSlider::stoppedDragging()
{
    if (processor != nullptr && autoParameter)
    {
        JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
        processor->endParameterChangeGesture (publicIndex);
        JUCE_END_IGNORE_WARNINGS_GCC_LIKE
    }
}
