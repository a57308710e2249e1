/*
 * Defaults for an engine with no parameters: every index is out of range, any format pair is
 * accepted, latency is zero, and rebuild and reset have nothing to do.
 */
#include "reverb/BaseAudioProcessor.h"

#include <stdexcept>

namespace orvel::audio
{

bool BaseAudioProcessor::setFormat (const AudioFormat& input, const AudioFormat& output)
{
    inputFormat = input;
    outputFormat = output;
    return true;
}

void BaseAudioProcessor::getProcessingInfo (ProcessingInfo& info)
{
    info.blockLatency = 0;
    info.algorithmLatency = 0;
}

void BaseAudioProcessor::getParameterRange (int, float&, float&)
{
    throwBadParameterIndex();
}

float BaseAudioProcessor::getParameterValue (int)
{
    throwBadParameterIndex();
}

void BaseAudioProcessor::setParameterValue (int, float, bool)
{
    throwBadParameterIndex();
}

void BaseAudioProcessor::effectuateParameterChanges() {}

void BaseAudioProcessor::reset() {}

// The overrides call this too, so each bad index reports the same exception.
void BaseAudioProcessor::throwBadParameterIndex()
{
    throw std::out_of_range ("Parameter index");
}

} // namespace orvel::audio
