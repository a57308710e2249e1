#pragma once

#include "dsp/Signal.h"

#include <vector>

namespace orvel::audio
{

/** Magnitude curves of Butterworth type, evaluated at a list of frequencies in Hz: one
    channel, one value per frequency, in the list's order. The order need not be whole: a
    slope of s dB per octave is the order s / 6. Single precision throughout. */
struct Butterworth
{
    static Signal32 evaluateLowPassFilter (const std::vector<float>& frequencies, float cutoff, float order);
    static Signal32 evaluateHighPassFilter (const std::vector<float>& frequencies, float cutoff, float order);

    /** Rises to the gain at DC (a cut mirrors it: 1/gain at DC) and tends to 1 far above the
        cut-off. */
    static Signal32 evaluateLowShelfFilter (const std::vector<float>& frequencies, float gainDb, float cutoff, float order);

    /** The low shelf mirrored: the gain is reached towards high frequencies. */
    static Signal32 evaluateHighShelfFilter (const std::vector<float>& frequencies, float gainDb, float cutoff, float order);
};

} // namespace orvel::audio
