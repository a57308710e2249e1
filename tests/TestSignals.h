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
