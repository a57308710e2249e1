#include "reverb/Reverberation.h"

namespace orvel::audio
{

// Block processing is not in yet: every block comes back as silence in the output format.

Signal32 Reverberation::process (const Signal32& input)
{
    return Signal32 (outputFormat.numChannels, input.getNumSamples());
}

Signal32 Reverberation::downMixSignal (const Signal32& input)
{
    return Signal32 (tailChannels, input.getNumSamples());
}

Signal32 Reverberation::upMixSignal (const Signal32& tail)
{
    return Signal32 (outputFormat.numChannels, tail.getNumSamples());
}

Signal32 Reverberation::convertChannelFormat (const Signal32& input)
{
    return Signal32 (outputFormat.numChannels, input.getNumSamples());
}

Signal32 Reverberation::applyStereoSpread (const Signal32& input, float)
{
    return input;
}

Signal32 Reverberation::applySmoothScaling (float, float, const Signal32& input)
{
    return input;
}

} // namespace orvel::audio
