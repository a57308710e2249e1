/*
 * Holds one named set of engine values and moves it between program and engine: receiveSettings
 * reads the engine, sendSettings writes to it, and applySettings writes and then rebuilds.
 */
#include "plugin/PlugInProgram.h"

PlugInProgram::PlugInProgram (int parameterCount, const juce::String& programName)
    : numParameters (parameterCount), name (programName)
{
    // A negative count gives an empty list rather than failing.
    values.insertMultiple (0, 0.0f, juce::jmax (0, parameterCount));
}

void PlugInProgram::setParameter (int index, float value)
{
    values.set (index, value);
}

juce::String PlugInProgram::getName() const
{
    return name;
}

void PlugInProgram::setName (const juce::String& newName)
{
    name = newName;
}

void PlugInProgram::applySettings (orvel::audio::BaseAudioProcessor* engine, const juce::Array<int>* ignore) const
{
    sendSettings (engine, ignore);
    // One rebuild after every value is stored, so a program costs a single batch rather than one
    // rebuild per parameter.
    engine->effectuateParameterChanges();
}

void PlugInProgram::sendSettings (orvel::audio::BaseAudioProcessor* engine, const juce::Array<int>* ignore) const
{
    for (int i = 0; i < numParameters; ++i)
    {
        if (ignore != nullptr && ignore->contains (i))
            continue;

        // a program shorter than its count sends 0 for the missing values
        engine->setParameterValue (i, i < values.size() ? values.getUnchecked (i) : 0.0f, false);
    }
}

void PlugInProgram::receiveSettings (orvel::audio::BaseAudioProcessor* engine)
{
    for (int i = 0; i < numParameters; ++i)
        values.set (i, engine->getParameterValue (i));
}
