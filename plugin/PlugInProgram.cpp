#include "plugin/PlugInProgram.h"

PlugInProgram::PlugInProgram (int parameterCount, const juce::String& programName)
    : numParameters (parameterCount), name (programName)
{
    values.insertMultiple (0, 0.0f, juce::jmax (0, parameterCount));
}
