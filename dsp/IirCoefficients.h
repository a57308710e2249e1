#pragma once

#include <vector>

namespace orvel::audio
{

/** The coefficients of H(z) = (b0 + b1 z^-1 + ... + bN z^-N) / (a0 + a1 z^-1 + ... + aN z^-N).
    Both lists hold N + 1 values; a0 is not normalised but never 0. */
struct IirCoefficients
{
    std::vector<double> numerator;
    std::vector<double> denominator;

    /** Second-order low-pass, Q = 1/sqrt(2): gain 1 at DC, 1/sqrt(2) at the cut-off. */
    static IirCoefficients createLowPass (double cutoff, double sampleRate);

    /** Second-order high shelf with slope 1: gain 1 at DC and `gain` (linear, not dB) at
        the Nyquist frequency. */
    static IirCoefficients createHighShelf (double frequency, double gain, double sampleRate);

    /** First-order smoother y[n] = (1 - k) x[n] + k y[n-1]. */
    static IirCoefficients createSmoothing (double k);
};

} // namespace orvel::audio
