/*
 * Opens the reverberation engine's protected impulse-response builders and filters to tests
 * through a subclass, and adds helpers that scan a Signal32 for its peak magnitude, non-finite
 * samples, exact channel equality and silence. The probe passes the one format as both arguments
 * to setFormat, so builders can be called right after construction.
 */
#pragma once

#include "reverb/Reverberation.h"
#include "tests/TestSignals.h"

#include <cmath>
#include <vector>

namespace
{

using orvel::audio::test::impulse;

/** The engine with its impulse-response builders opened up. */
class ReflectionsProbe : public orvel::audio::Reverberation
{
public:
    using Reverberation::applyFilter;
    using Reverberation::createDiffusion;
    using Reverberation::createEarlyReflections;
    using Reverberation::createEnvelopedNoise;
    using Reverberation::createEqualizerImpulseResponse;
    using Reverberation::earlyFilter;
    using Reverberation::getEqFrequencyResponse;
    using Reverberation::postFilter;
    using Reverberation::updateEarlyReflections;
    using Reverberation::updatePostProcessor;

    explicit ReflectionsProbe (const orvel::audio::AudioFormat& format) { setFormat (format, format); }

    void set (int index, float value) { setParameterValue (index, value, false); }
};

inline float peakOf (const orvel::audio::Signal32& s)
{
    // Starting at zero makes a signal with no channels or samples report a peak of 0, which tests
    // read as no output.
    float peak = 0.0f;
    for (int c = 0; c < s.getNumChannels(); ++c)
        for (int i = 0; i < s.getNumSamples(); ++i)
            peak = std::max (peak, std::fabs (s.getChannel (c)[i]));
    return peak;
}

inline bool allFinite (const orvel::audio::Signal32& s)
{
    // Returns at the first NaN or infinity in any channel.
    for (int c = 0; c < s.getNumChannels(); ++c)
        for (int i = 0; i < s.getNumSamples(); ++i)
            if (! std::isfinite (s.getChannel (c)[i]))
                return false;
    return true;
}

inline bool channelsEqual (const orvel::audio::Signal32& a, int channelA, const orvel::audio::Signal32& b, int channelB)
{
    // Only lengths are checked; both channel indices must exist. Samples are compared exactly, so
    // any rounding difference counts as unequal.
    if (a.getNumSamples() != b.getNumSamples())
        return false;
    for (int i = 0; i < a.getNumSamples(); ++i)
        if (a.getChannel (channelA)[i] != b.getChannel (channelB)[i])
            return false;
    return true;
}

inline bool isSilent (const orvel::audio::Signal32& s, int channel)
{
    // A signal with zero samples counts as silent.
    for (int i = 0; i < s.getNumSamples(); ++i)
        if (s.getChannel (channel)[i] != 0.0f)
            return false;
    return true;
}

} // namespace
