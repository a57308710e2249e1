/*
 * Builds biquad and one-pole coefficient sets, not normalised, from a frequency, a gain or a
 * smoothing factor, in the numerator-then-denominator layout that IirCoefficients describes.
 */
#include "dsp/IirCoefficients.h"

#include <cmath>

namespace orvel::audio
{

static constexpr double twoPi = 6.283185307179586;

IirCoefficients IirCoefficients::createLowPass (double cutoff, double sampleRate)
{
    const double w = twoPi * cutoff / sampleRate;
    const double s = std::sin (w);
    const double c = std::cos (w);
    // This is the bandwidth term sin(w) / (2Q) with Q = 1/sqrt(2).
    const double alpha = s * std::sqrt (2.0) * 0.5;

    return { { (1.0 - c) / 2.0, 1.0 - c, (1.0 - c) / 2.0 },
             { 1.0 + alpha, -2.0 * c, 1.0 - alpha } };
}

IirCoefficients IirCoefficients::createHighShelf (double frequency, double gain, double sampleRate)
{
    const double w = twoPi * frequency / sampleRate;
    const double s = std::sin (w);
    const double c = std::cos (w);
    const double alpha = s * std::sqrt (2.0) * 0.5;
    const double A = std::sqrt (gain);
    const double r = 2.0 * std::sqrt (A) * alpha;

    return { { A * ((A + 1.0) + (A - 1.0) * c + r),
               -2.0 * A * ((A - 1.0) + (A + 1.0) * c),
               A * ((A + 1.0) + (A - 1.0) * c - r) },
             { (A + 1.0) - (A - 1.0) * c + r,
               2.0 * ((A - 1.0) - (A + 1.0) * c),
               (A + 1.0) - (A - 1.0) * c - r } };
}

IirCoefficients IirCoefficients::createSmoothing (double k)
{
    // Order 1 with k = 0.9: a unit step gives 0.1, then 0.19, then 0.271, climbing toward 1.
    return { { 1.0 - k, 0.0 }, { 1.0, -k } };
}

} // namespace orvel::audio
