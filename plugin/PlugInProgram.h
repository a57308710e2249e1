#pragma once

#include "reverb/BaseAudioProcessor.h"

#include <juce_core/juce_core.h>

/** A named set of values for all engine parameters, in engine units, by engine index. */
class PlugInProgram
{
public:
    /** All values start at 0. */
    PlugInProgram (int numParameters, const juce::String& name);

    /** The index lies in 0 .. numParameters - 1. */
    void setParameter (int index, float value);

    juce::String getName() const;
    void setName (const juce::String& newName);

    /** Sends every value whose engine index is not on the ignore list (null: none ignored), then
        has the engine rebuild once, also when nothing was sent. */
    void applySettings (orvel::audio::BaseAudioProcessor* engine, const juce::Array<int>* ignore) const;

    /** The first half of applySettings: the values are sent without a rebuild, for callers that
        leave the rebuild to another thread. */
    void sendSettings (orvel::audio::BaseAudioProcessor* engine, const juce::Array<int>* ignore) const;

    /** Copies the engine's current values into the program. */
    void receiveSettings (orvel::audio::BaseAudioProcessor* engine);

    juce::Array<float> values;
    int numParameters = 0;
    juce::String name;
};
