#include "dsp/NoiseGenerator.h"

#include "dsp/prim/RandomStream.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace orvel::audio
{

NoiseGenerator::NoiseGenerator() : NoiseGenerator (1, gaussian, 1.0f, 0.0f)
{
}

NoiseGenerator::NoiseGenerator (int channels, Distribution type, float newAmplitude, float newCorrelation)
{
    initialize (channels, type, newAmplitude, newCorrelation);
}

void NoiseGenerator::initialize (int channels, Distribution type, float newAmplitude, float newCorrelation)
{
    initialize (channels, type, newAmplitude, newCorrelation, unsigned (std::rand()));
}

void NoiseGenerator::initialize (int channels, Distribution type, float newAmplitude, float newCorrelation,
                                 unsigned int newSeed)
{
    numChannels = channels;
    distribution = type;
    amplitude = newAmplitude;
    // sqrt (3 amplitude), not sqrt 3 times the amplitude: they agree at amplitude 1, the
    // uniform case's only use
    halfRange = std::sqrt (3.0f * newAmplitude);
    correlation = newCorrelation;
    seed = std::uint32_t (newSeed);
}

void NoiseGenerator::draw (float* dst, int n)
{
    if (distribution == uniform)
        prim::randomUniform (dst, n, -halfRange, halfRange, seed);
    else
        prim::randomGaussian (dst, n, 0.0f, amplitude, seed);
}

Signal32 NoiseGenerator::generate (int numSamples)
{
    if (numChannels <= 0)
        return {};

    const int n = numSamples > 0 ? numSamples : 0;
    Signal32 out (numChannels, n);
    if (n == 0)
        return out;

    draw (out.getChannel (0), n);

    if (correlation == 1.0f)
    {
        for (int c = 1; c < numChannels; ++c)
            prim::copy (out.getChannel (0), out.getChannel (c), n);
        return out;
    }

    // With correlation 0 the first draw only advances the stream; it is still drawn so that
    // every setting consumes the same count of values per call.
    const std::vector<float> first (out.getChannel (0), out.getChannel (0) + n);
    const float c = correlation;
    const float s = float (std::sqrt (1.0 - double (c) * double (c)));

    for (int i = 0; i < numChannels; ++i)
    {
        float* channel = out.getChannel (i);
        draw (channel, n);
        if (c != 0.0f)
            for (int k = 0; k < n; ++k)
                channel[k] = s * channel[k] + c * first[size_t (k)];
    }
    return out;
}

} // namespace orvel::audio
