#pragma once

#include "reverb/BaseAudioProcessor.h"

#include <juce_core/juce_core.h>

/** One engine parameter as the host sees it. The processor owns the descriptions; the engine
    belongs to the processor. */
struct ParameterDescription
{
    orvel::audio::BaseAudioProcessor* engine = nullptr;
    int engineIndex = 0;
    juce::String name;
    /** Unit label appended to the text; may be empty. */
    juce::String label;
    /** Control interval in engine units; a step as wide as the whole range marks a switch. */
    float step = 0.0f;
    /** Default in engine units. */
    float defaultValue = 0.0f;
};
