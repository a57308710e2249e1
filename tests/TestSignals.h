#pragma once

#include "dsp/RandomStream.h"
#include "dsp/Signal.h"

#include <cstdint>

namespace orvel::audio::test
{

/** Uniform noise in [-amplitude, amplitude): the same signal for the same seed, its channels
    drawn one after another from one stream. Shared by the tests and the benchmarks. */
inline Signal32 uniformNoise (int channels, int length, std::uint32_t seed, float amplitude = 1.0f)
{
    Signal32 s (channels, length);
    for (int c = 0; c < channels; ++c)
        prim::randomUniform (s.getChannel (c), length, -amplitude, amplitude, seed);
    return s;
}

} // namespace orvel::audio::test
