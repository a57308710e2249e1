#include "plugin/BasePlugInProcessor.h"

#include <cmath>

int BasePlugInProcessor::getNumParameters()
{
    return parameters.size();
}

const juce::String BasePlugInProcessor::getParameterName (int index)
{
    if (auto* description = parameters[index])
        return description->name;

    return {};
}

juce::String BasePlugInProcessor::getParameterID (int index)
{
    if (auto* description = parameters[index])
        return description->name;

    return "Parameter" + juce::String (index);
}

float BasePlugInProcessor::getParameter (int index)
{
    auto* description = parameters[index];
    if (description == nullptr)
        return -1.0f;

    return toNormalised (*description, engine->getParameterValue (description->engineIndex));
}

void BasePlugInProcessor::setParameter (int index, float newValue)
{
    auto* description = parameters[index];
    if (description == nullptr || ! std::isfinite (newValue))
        return;

    const float value = fromNormalised (*description, newValue);

    // A cut-off rebuilds impulse responses for milliseconds, far more than an audio thread can
    // spare within a block: there the value is stored now and the rebuild runs elsewhere.
    if (mustNotWaitForRebuilds())
    {
        engine->setParameterValue (description->engineIndex, value, false);
        effectuationThread->requestEffectuation();
    }
    else
    {
        engine->setParameterValue (description->engineIndex, value, true);
    }

    notifyListeners (index);
}

const juce::String BasePlugInProcessor::getParameterText (int index)
{
    auto* description = parameters[index];
    if (description == nullptr)
        return {};

    float minimum = 0.0f, maximum = 0.0f;
    engine->getParameterRange (description->engineIndex, minimum, maximum);
    const float value = engine->getParameterValue (description->engineIndex);

    // a step as wide as the range marks a switch
    const juce::String text = description->step == maximum - minimum ? juce::String (value > 0.5f ? "On" : "Off")
                                                                      : juce::String (double (value), 2);

    // the C locale's "%.2f", whatever locale the host runs in
    return text + " " + description->label;
}

float BasePlugInProcessor::getParameterDefaultValue (int index)
{
    auto* description = parameters[index];
    if (description == nullptr)
        return 0.0f;

    return toNormalised (*description, description->defaultValue);
}

void BasePlugInProcessor::resetParameter (int index)
{
    auto* description = parameters[index];
    if (description == nullptr)
        return;

    setParameter (index, toNormalised (*description, description->defaultValue));
}

float BasePlugInProcessor::toNormalised (const ParameterDescription& description, float value)
{
    float minimum = 0.0f, maximum = 0.0f;
    engine->getParameterRange (description.engineIndex, minimum, maximum);
    return (value - minimum) / (maximum - minimum);
}

float BasePlugInProcessor::fromNormalised (const ParameterDescription& description, float normalised)
{
    float minimum = 0.0f, maximum = 0.0f;
    engine->getParameterRange (description.engineIndex, minimum, maximum);
    return ((maximum - minimum) * normalised) + minimum;
}

int BasePlugInProcessor::findPublicParameterIndex (int engineIndex) const
{
    for (int i = 0; i < parameters.size(); ++i)
        if (parameters.getUnchecked (i)->engineIndex == engineIndex)
            return i;

    return -1;
}

ParameterDescription* BasePlugInProcessor::findPublicParameter (int engineIndex) const
{
    return parameters[findPublicParameterIndex (engineIndex)];
}

void BasePlugInProcessor::addListener (Listener* listener)
{
    if (listener == nullptr)
        return;

    const juce::ScopedLock lock (listenerLock);
    listeners.addIfNotAlreadyThere (listener);
}

void BasePlugInProcessor::removeListener (Listener* listener)
{
    const juce::ScopedLock lock (listenerLock);
    listeners.removeFirstMatchingValue (listener);
}

void BasePlugInProcessor::notifyListeners (int index)
{
    // Held through the walk, so a listener that removes itself from another thread waits for the
    // call it is in; the lock is re-entrant for one that removes itself during its call.
    const juce::ScopedLock lock (listenerLock);

    int i = listeners.size() - 1;
    if (i < 0)
        return;

    listeners.getUnchecked (i)->parameterChanged (index);

    while (i > 0)
    {
        --i;

        // listeners removed during a call must not end the walk or be read past the end
        const int k = listeners.size();
        if (i >= k)
        {
            if (k == 0)
                break;
            i = k - 1;
        }

        listeners.getUnchecked (i)->parameterChanged (index);
    }
}

void BasePlugInProcessor::addListener (juce::AudioProcessorListener* listener)
{
    juce::AudioProcessor::addListener (listener);
    vst3Controllers.add (listener);
}

void BasePlugInProcessor::removeListener (juce::AudioProcessorListener* listener)
{
    vst3Controllers.remove (listener);
    juce::AudioProcessor::removeListener (listener);
}

void BasePlugInProcessor::notifyHostOfNewValues()
{
    if (wrapperType != wrapperType_VST3 || juce::MessageManager::existsAndIsCurrentThread())
    {
        sendNewValuesToHost();
        return;
    }

    // Off JUCE's message thread the VST3 controller would keep the values for a later block
    // and hand the program change to its own thread: both reach the host from elsewhere.
    if (processingThread.load() == juce::Thread::getCurrentThreadId())
        sendParameterValuesToHost();
    else if (! vst3Controllers.reload())
        sendNewValuesToHost();
}

void BasePlugInProcessor::sendNewValuesToHost()
{
    sendParameterValuesToHost();
    updateHostDisplay (ChangeDetails().withProgramChanged (true));
}

void BasePlugInProcessor::sendParameterValuesToHost()
{
    // hosts keep their own copy of every value, which only these messages update
    for (int i = 0; i < parameters.size(); ++i)
        sendParamChangeMessageToListeners (i, getParameter (i));
}

void BasePlugInProcessor::effectuateEngineChanges()
{
    if (mustNotWaitForRebuilds())
        effectuationThread->requestEffectuation();
    else
        engine->effectuateParameterChanges();
}

bool BasePlugInProcessor::mustNotWaitForRebuilds() const
{
    return ! isNonRealtime() && audioThreads.includesCurrentThread();
}

void BasePlugInProcessor::rememberAudioThread() noexcept
{
    audioThreads.remember();
}
