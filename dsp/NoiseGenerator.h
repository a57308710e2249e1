#pragma once

#include "dsp/Signal.h"

#include <cstdint>
#include <vector>

namespace orvel::audio
{

/** Seeded multichannel noise, Gaussian or uniform, with a common component that correlates
    the channels. The whole state is one 32-bit word, advanced in place by every draw: a
    generator given the word another one left behind continues that stream exactly. */
class NoiseGenerator
{
public:
    enum Distribution : std::int32_t
    {
        gaussian = 0,
        uniform = 1
    };

    /** One Gaussian channel of amplitude 1, uncorrelated, seeded from rand(). */
    NoiseGenerator();

    NoiseGenerator (int numChannels, Distribution distribution, float amplitude, float correlation);

    /** Takes the settings and a fresh seed from rand(). The amplitude is the standard
        deviation of the Gaussian case; the uniform case spans +-sqrt (3 amplitude). */
    void initialize (int numChannels, Distribution distribution, float amplitude, float correlation);

    /** The same with the given seed; rand() is left alone. */
    void initialize (int numChannels, Distribution distribution, float amplitude, float correlation,
                     unsigned int newSeed);

    void setSeed (unsigned int newSeed) noexcept { seed = newSeed; }
    unsigned int getSeed() const noexcept { return seed; }

    /** numSamples per channel; the null signal without channels. Each call draws numSamples
        values when the correlation is 1, and (channels + 1) numSamples values otherwise. */
    Signal32 generate (int numSamples);

    /** The same draws into the first numSamples of the generator's channels of `out`, which
        must have that many channels and samples. Allocates nothing once prepare has made room
        for the length. */
    void generate (const Signal32& out, int numSamples);

    /** Room for blocks of up to maxSamples; from the preparing thread. */
    void prepare (int maxSamples);

    int getNumChannels() const noexcept { return numChannels; }

private:
    void draw (float* dst, int n);
    /** The state after n values of draw, without computing them. */
    void skip (int n);

    /** The common component of the latest block. */
    std::vector<float> firstDraw;

    Distribution distribution = gaussian;
    std::int32_t numChannels = 1;
    std::uint32_t seed = 0;
    float amplitude = 1.0f;
    float halfRange = 0.0f;
    float correlation = 0.0f;
};

} // namespace orvel::audio
