/*
 * Binds a juce::Slider to one engine parameter and passes the user's edits to the host through the
 * processor. attachParameter stores the processor, the engine and both indices; until it has run,
 * valueChanged and the drag hooks do nothing. valueChanged maps the slider's value onto 0..1 over
 * the engine's current range, and the drag hooks bracket each drag as a host gesture on the same
 * public index, all three silent while the auto-parameter flag is off. getValueFromText strips one
 * accepted unit and keeps the current value for anything that is not a plain number.
 */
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
    // The public index is stored before the description check, so it is updated even when the
    // early return below leaves range and value alone.
    publicIndex = processor->findPublicParameterIndex (engineIndex);

    const auto* description = processor->findPublicParameter (engineIndex);
    if (description == nullptr)
        return;

    float minimum = 0.0f, maximum = 0.0f;
    engine->getParameterRange (engineIndex, minimum, maximum);
    setRange (minimum, maximum, description->step);
    // With dontSendNotification, valueChanged is not called, so showing the engine's value does
    // not report it back to the host as an edit.
    setValue (engine->getParameterValue (engineIndex), juce::dontSendNotification);
    setDoubleClickReturnValue (true, description->defaultValue);
}

void ParameterSlider::valueChanged()
{
    if (engine == nullptr || processor == nullptr || ! autoParameter)
        return;

    float minimum = 0.0f, maximum = 0.0f;
    // The range is read on every change rather than cached at attach time. Example: range
    // 20..20000 and value 10010 give offset 9990 and 9990 / 19980 = 0.5.
    engine->getParameterRange (engineIndex, minimum, maximum);

    // the offset in double on the slider's value, then single precision as hosts store it
    const float offset = (float) (getValue() - (double) minimum);
    const float normalised = offset / (maximum - minimum);

    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    processor->setParameterNotifyingHost (publicIndex, normalised);
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
}

namespace
{
    /** Digits with at most one decimal point and at least one digit, after an optional sign. */
    bool isPlainNumber (const juce::String& text)
    {
        auto digits = text.startsWithChar ('-') || text.startsWithChar ('+') ? text.substring (1) : text;
        return digits.containsAnyOf ("0123456789") && digits.containsOnly ("0123456789.")
               && digits.indexOfChar ('.') == digits.lastIndexOfChar ('.');
    }
} // namespace

double ParameterSlider::getValueFromText (const juce::String& text)
{
    auto number = text.trim();

    // Only the first matching unit in list order is stripped, once: "5 Hz" becomes "5". A unit
    // that ends with another unit must come before it in the list.
    for (const auto& unit : units)
    {
        if (number.endsWithIgnoreCase (unit))
        {
            number = number.dropLastCharacters (unit.length()).trimEnd();
            break;
        }
    }

    // JUCE would read the leading digits of anything, and nothing as 0
    if (! isPlainNumber (number))
        return getValue();

    return number.getDoubleValue();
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
