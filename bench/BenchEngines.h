#pragma once

#include "reverb/Reverberation.h"

#include <utility>
#include <vector>

namespace orvel::bench
{

using P = audio::Reverberation::Parameter;
using Settings = std::vector<std::pair<int, float>>;

/** The factory's first program, in engine units. */
inline const Settings mediumHall {
    { P::DryLevel, 0.0f },          { P::ReverbLevel, -6.0f },          { P::ReverbTime, 2.4f },
    { P::LowDecayRatio, 110.0f },   { P::CrossoverFrequency, 500.0f },  { P::DampingFrequency, 11500.0f },
    { P::PreDelay, 0.0f },          { P::RoomSize, 40.0f },             { P::StereoSpread, 100.0f },
    { P::ModulationRate, 1.0f },    { P::ModulationDepth, 30.0f },      { P::EarlyReflectionsLevel, -6.0f },
    { P::ReflectionPattern, 2.0f }, { P::LowCutOff, 10.0f },            { P::LowCutSlope, 24.0f },
    { P::LowShelfFrequency, 125.0f }, { P::LowShelfGain, 5.0f },        { P::LowShelfSlope, 12.0f },
    { P::HighShelfFrequency, 1050.0f }, { P::HighShelfGain, 0.0f },     { P::HighShelfSlope, 12.0f },
    { P::HighCutOff, 10000.0f },    { P::HighCutSlope, 6.0f },
};

/** A stereo engine as the shell prepares it; the silence counter is opened up so a benchmark
    can keep a decaying tail from turning into the pass-through. */
class Engine : public audio::Reverberation
{
public:
    Engine (const Settings& settings, int blockLength, double sampleRate = 48000.0)
    {
        maxBlockSize = blockLength;
        for (const auto& [index, value] : settings)
            setParameterValue (index, value, false);
        const audio::AudioFormat stereo (2, sampleRate);
        setFormat (stereo, stereo);
        effectuateParameterChanges();
        reset();
    }

    void keepProcessing() { silentSamples = 0; }
};

} // namespace orvel::bench
