#pragma once

#include "dsp/prim/RandomStream.h"
#include "dsp/Signal.h"
#include "dsp/prim/MathConstants.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace orvel::audio::test
{

/** Uniform values in [-1, 1) from the standard library's Mersenne twister: the same vector for
    the same seed, independent of the engine's own random streams. */
inline std::vector<float> randomVector (int n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> v (static_cast<size_t> (n));
    for (auto& x : v)
        x = dist (rng);
    return v;
}

/** Uniform noise in [-amplitude, amplitude): the same signal for the same seed, its channels
    drawn one after another from one stream. Shared by the tests and the benchmarks. */
inline Signal32 uniformNoise (int channels, int length, std::uint32_t seed, float amplitude = 1.0f)
{
    Signal32 s (channels, length);
    for (int c = 0; c < channels; ++c)
        prim::randomUniform (s.getChannel (c), length, -amplitude, amplitude, seed);
    return s;
}

/** A unit impulse at sample 0 of every channel. */
inline Signal32 impulse (int channels, int length)
{
    Signal32 signal (channels, length);
    for (int c = 0; c < channels; ++c)
        signal.getChannel (c)[0] = 1.0f;
    return signal;
}

/** A unit impulse at sample 0 of channel `hot`, silence in the other channels. */
inline Signal32 impulse (int channels, int hot, int length)
{
    Signal32 s (channels, length);
    s.getChannel (hot)[0] = 1.0f;
    return s;
}

/** A block whose samples count on from `first`, channel c offset by 1000 c: any shift, loss or
    swap of samples shows. */
inline Signal32 ramp (int channels, int n, float first)
{
    Signal32 s (channels, n);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            s.getChannel (c)[i] = first + float (i) + 1000.0f * float (c);
    return s;
}

/** One channel's samples, for comparing with EXPECT_EQ. */
inline std::vector<float> samples (const Signal32& s, int channel = 0)
{
    return std::vector<float> (s.getChannel (channel), s.getChannel (channel) + s.getNumSamples());
}

/** Uniform values in [-amplitude, amplitude) from the standard library's Mersenne twister,
    channel after channel. */
inline Signal32 randomSignal (int channels, int length, unsigned int seed, float amplitude)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-amplitude, amplitude);
    Signal32 signal (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            signal.getChannel (c)[i] = uniform (random);
    return signal;
}

/** Uniform values in [-0.5, 0.5) from a linear congruential generator, channel after channel. */
inline Signal32 congruentialNoise (int channels, int length, std::uint32_t seed)
{
    Signal32 s (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            s.getChannel (c)[i] = float (seed >> 8) / float (1u << 24) - 0.5f;
        }
    return s;
}

/** Cuts [0, length) into blocks whose lengths are taken in turn from `lengths` (the last block
    may be shorter) and calls block (start, n) for each, in order. */
template <typename BlockFunction>
void forEachBlock (int length, const std::vector<int>& lengths, BlockFunction&& block)
{
    for (int start = 0, k = 0; start < length; ++k)
    {
        const int n = std::min (lengths[size_t (k) % lengths.size()], length - start);
        block (start, n);
        start += n;
    }
}

/** The sum of squares of x[from .. to). */
inline double energy (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += double (x[i]) * double (x[i]);
    return sum;
}

/** The largest magnitude of x[from .. to) above `cutoff` Hz, in dB re full scale: x through a
    zero-phase high-pass (a Kaiser-windowed sinc of 1023 taps, 100 dB down below cutoff - 300 Hz),
    so what a click leaves above a low tone shows and the tone does not. Only samples whose
    filter span lies inside x count (511 on either side), so the ends of x make no click. */
inline double highBandPeakDb (const std::vector<float>& x, int from, int to, double sampleRate, double cutoff)
{
    constexpr int half = 511;
    constexpr double beta = 10.06;
    using prim::pi;
    const auto bessel0 = [] (double v) {
        double sum = 1.0, term = 1.0;
        for (int k = 1; k < 40; ++k)
        {
            term *= (v / (2.0 * k)) * (v / (2.0 * k));
            sum += term;
        }
        return sum;
    };

    // delta minus a windowed low-pass sinc
    std::vector<double> h (2 * half + 1);
    const double wc = 2.0 * cutoff / sampleRate;
    for (int j = -half; j <= half; ++j)
    {
        const double r = double (j) / half;
        const double window = bessel0 (beta * std::sqrt (1.0 - r * r)) / bessel0 (beta);
        const double lowPass = j == 0 ? wc : std::sin (pi * wc * j) / (pi * j);
        h[size_t (j + half)] = (j == 0 ? 1.0 : 0.0) - window * lowPass;
    }

    double peak = 0.0;
    const int n = int (x.size());
    for (int t = std::max (from, half); t < std::min (to, n - half); ++t)
    {
        double y = 0.0;
        for (int j = -half; j <= half; ++j)
            y += h[size_t (j + half)] * double (x[size_t (t - j)]);
        peak = std::max (peak, std::abs (y));
    }
    return 20.0 * std::log10 (std::max (peak, 1e-30));
}

} // namespace orvel::audio::test
