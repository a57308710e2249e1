/*
 * Evaluates Butterworth magnitude curves by handing a per-frequency lambda to evaluate, which
 * writes one value per listed frequency into a single-channel block. Pass filters invert root,
 * shelves blend a linear gain with it; each high variant uses cutoff / f where its low twin uses f
 * / cutoff.
 */
#include "dsp/Butterworth.h"

#include "dsp/MathEx.h"

#include <cmath>
#include <cstdlib>

namespace orvel::audio
{

template <typename Curve>
static Signal32 evaluate (const std::vector<float>& frequencies, Curve curve)
{
    const int n = int (frequencies.size());
    Signal32 result (1, n);
    float* out = result.getChannel (0);
    for (int i = 0; i < n; ++i)
        out[i] = curve (frequencies[size_t (i)]);
    return result;
}

/** sqrt (ratio^(2n) + 1): the Butterworth magnitude at a frequency ratio is its inverse. */
static float root (float ratio, float order)
{
    return std::sqrt (std::pow (ratio, 2.0f * order) + 1.0f);
}

static float magnitude (float ratio, float order)
{
    // At the cut-off the ratio is 1, so root is sqrt(2) for any order and the magnitude about
    // 0.707, or -3 dB.
    return 1.0f / root (ratio, order);
}

static float shelf (float ratio, float gainDb, float order)
{
    const float g = MathEx::fromDecibel (std::fabs (gainDb));
    // e falls from g at ratio 0 towards 1 as the ratio grows; at the cut-off with g = 2 it is
    // 1/sqrt(2) + 1, about 1.71.
    const float e = (g - 1.0f) / root (ratio, order) + 1.0f;
    return gainDb > 0.0f ? e : 1.0f / e;
}

Signal32 Butterworth::evaluateLowPassFilter (const std::vector<float>& frequencies, float cutoff, float order)
{
    return evaluate (frequencies, [=] (float f) { return magnitude (f / cutoff, order); });
}

Signal32 Butterworth::evaluateHighPassFilter (const std::vector<float>& frequencies, float cutoff, float order)
{
    return evaluate (frequencies, [=] (float f) { return magnitude (cutoff / f, order); });
}

Signal32 Butterworth::evaluateLowShelfFilter (const std::vector<float>& frequencies, float gainDb, float cutoff, float order)
{
    return evaluate (frequencies, [=] (float f) { return shelf (f / cutoff, gainDb, order); });
}

Signal32 Butterworth::evaluateHighShelfFilter (const std::vector<float>& frequencies, float gainDb, float cutoff, float order)
{
    return evaluate (frequencies, [=] (float f) { return shelf (cutoff / f, gainDb, order); });
}

} // namespace orvel::audio
