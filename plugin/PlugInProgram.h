#pragma once

#include <juce_core/juce_core.h>

/** A named set of values for all engine parameters, in engine units, by engine index. */
class PlugInProgram
{
public:
    /** All values start at 0. */
    PlugInProgram (int numParameters, const juce::String& name);

    juce::Array<float> values;
    int numParameters = 0;
    juce::String name;
};
