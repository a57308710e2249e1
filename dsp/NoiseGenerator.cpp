#include "dsp/NoiseGenerator.h"

#include "dsp/prim/Primitives.h"
#include "dsp/prim/RandomStream.h"

#include <algorithm>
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

void NoiseGenerator::skip (int n)
{
    if (distribution == uniform)
        prim::skipUniform (n, seed);
    else
        prim::skipGaussian (n, seed);
}

Signal32 NoiseGenerator::generate (int numSamples)
{
    if (numChannels <= 0)
        return {};

    const int n = numSamples > 0 ? numSamples : 0;
    Signal32 out (numChannels, n);
    generate (out, n);
    return out;
}

void NoiseGenerator::prepare (int maxSamples)
{
    if (firstDraw.size() < size_t (std::max (maxSamples, 0)))
        firstDraw.resize (size_t (maxSamples));
}

void NoiseGenerator::generate (const Signal32& out, int numSamples)
{
    const int n = numSamples;
    if (numChannels <= 0 || n <= 0)
        return;

    // With correlation 0 the common component is unused: the stream only moves past it, so
    // that every setting consumes the same count of values per call.
    if (correlation == 0.0f)
    {
        skip (n);
        // The channels' values follow each other in the stream, so a short block draws them
        // all at once: one pass instead of one per channel.
        constexpr int batchLength = 64;
        if (n <= batchLength / numChannels)
        {
            alignas (64) float batch[batchLength];
            draw (batch, numChannels * n);
            for (int i = 0; i < numChannels; ++i)
                std::copy_n (batch + i * n, n, out.getChannel (i));
            return;
        }
        for (int i = 0; i < numChannels; ++i)
            draw (out.getChannel (i), n);
        return;
    }

    draw (out.getChannel (0), n);

    if (correlation == 1.0f)
    {
        for (int c = 1; c < numChannels; ++c)
            prim::copy (out.getChannel (0), out.getChannel (c), n);
        return;
    }

    prepare (n);
    prim::copy (out.getChannel (0), firstDraw.data(), n);
    const float* first = firstDraw.data();
    const float c = correlation;
    const float s = float (std::sqrt (1.0 - double (c) * double (c)));

    for (int i = 0; i < numChannels; ++i)
    {
        float* channel = out.getChannel (i);
        draw (channel, n);
        for (int k = 0; k < n; ++k)
            channel[k] = s * channel[k] + c * first[k];
    }
}

} // namespace orvel::audio
