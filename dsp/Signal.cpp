/*
 * Float specialisations of Signal's copying, slicing, elementwise arithmetic, level and conversion
 * methods, together with a half-cosine ramp generator. Each method builds a fresh result, mostly
 * through forOverwrite, and fills every channel with one prim call per channel. Because of that
 * the result is valid only once all channels have been written, and no method changes its
 * operands. Methods that combine two signals take their shape from the left operand.
 */
#include "dsp/Signal.h"
#include "dsp/prim/MathConstants.h"

#include <cmath>

namespace orvel::audio
{

using FloatSignal = Signal<float>;

template <>
FloatSignal FloatSignal::copy() const
{
    // A null signal copies to a null signal, with no allocation.
    if (isNull())
        return {};

    FloatSignal result = FloatSignal::forOverwrite (getNumChannels(), getNumSamples());
    for (int c = 0; c < getNumChannels(); ++c)
        prim::copy (getChannel (c), result.getChannel (c), getNumSamples());
    return result;
}

template <>
FloatSignal FloatSignal::extractSection (int start, int length) const
{
    // Reads `length` samples from `start` in every channel; the caller keeps start + length within
    // the signal.
    FloatSignal result = FloatSignal::forOverwrite (getNumChannels(), length);
    for (int c = 0; c < getNumChannels(); ++c)
        prim::copy (getChannel (c) + start, result.getChannel (c), length);
    return result;
}

template <>
FloatSignal FloatSignal::extractChannels (int first, int count) const
{
    // Takes channels first through first + count - 1 into channels 0 through count - 1 of the
    // result.
    FloatSignal result = FloatSignal::forOverwrite (count, getNumSamples());
    for (int k = 0; k < count; ++k)
        prim::copy (getChannel (first + k), result.getChannel (k), getNumSamples());
    return result;
}

template <>
FloatSignal FloatSignal::createMultichannelSignal (int count) const
{
    // Every one of the count channels is a copy of channel 0.
    FloatSignal result = FloatSignal::forOverwrite (count, getNumSamples());
    for (int k = 0; k < count; ++k)
        prim::copy (getChannel (0), result.getChannel (k), getNumSamples());
    return result;
}

template <>
FloatSignal FloatSignal::bound (const FloatSignal& signal, float low, float high)
{
    FloatSignal result = FloatSignal::forOverwrite (signal.getNumChannels(), signal.getNumSamples());
    for (int c = 0; c < signal.getNumChannels(); ++c)
        prim::clamp (signal.getChannel (c), result.getChannel (c), signal.getNumSamples(), low, high);
    return result;
}

template <>
FloatSignal FloatSignal::concatenate (const FloatSignal& a, const FloatSignal& b)
{
    // The result has a's channel count, so b needs at least as many channels as a.
    const int na = a.getNumSamples();
    const int nb = b.getNumSamples();
    FloatSignal result = FloatSignal::forOverwrite (a.getNumChannels(), na + nb);
    for (int c = 0; c < a.getNumChannels(); ++c)
    {
        prim::copy (a.getChannel (c), result.getChannel (c), na);
        prim::copy (b.getChannel (c), result.getChannel (c) + na, nb);
    }
    return result;
}

/** A new signal of the left operand's shape, left[i] op right[i], in one pass per channel. */
template <typename Operation>
static FloatSignal combine (const FloatSignal& left, const FloatSignal& right, Operation op)
{
    // A null left operand gives a null result; right must have at least left's channels and
    // samples, since only left's shape is checked.
    if (left.isNull())
        return {};

    FloatSignal result = FloatSignal::forOverwrite (left.getNumChannels(), left.getNumSamples());
    for (int c = 0; c < result.getNumChannels(); ++c)
        op (left.getChannel (c), right.getChannel (c), result.getChannel (c), result.getNumSamples());
    return result;
}

template <>
FloatSignal FloatSignal::operator+ (const FloatSignal& other) const
{
    return combine (*this, other, [] (const float* a, const float* b, float* d, int n) { prim::add (a, b, d, n); });
}

template <>
FloatSignal FloatSignal::operator* (const FloatSignal& other) const
{
    return combine (*this, other, [] (const float* a, const float* b, float* d, int n) { prim::multiply (a, b, d, n); });
}

template <>
FloatSignal FloatSignal::operator- (FloatSignal other) const
{
    return combine (*this, other, [] (const float* a, const float* b, float* d, int n) { prim::subtract (a, b, d, n); });
}

FloatSignal operator* (float gain, const FloatSignal& signal)
{
    if (signal.isNull())
        return {};

    FloatSignal result = FloatSignal::forOverwrite (signal.getNumChannels(), signal.getNumSamples());
    for (int c = 0; c < result.getNumChannels(); ++c)
        prim::multiply (gain, signal.getChannel (c), result.getChannel (c), result.getNumSamples());
    return result;
}

std::vector<float> RealSignal<float>::getMaxLevels() const
{
    // Reserving first means the loop never reallocates.
    std::vector<float> levels;
    levels.reserve (size_t (getNumChannels()));
    for (int c = 0; c < getNumChannels(); ++c)
        levels.push_back (prim::maximum (getChannel (c), getNumSamples()));
    return levels;
}

Signal64 Signal32::toSignal64() const
{
    Signal64 result (getNumChannels(), getNumSamples());
    for (int c = 0; c < getNumChannels(); ++c)
        prim::convert (getChannel (c), result.getChannel (c), getNumSamples());
    return result;
}

ComplexSignal32 Signal32::toComplex() const
{
    ComplexSignal32 result (getNumChannels(), getNumSamples());
    for (int c = 0; c < getNumChannels(); ++c)
        prim::realToComplex (getChannel (c), result.getChannel (c), getNumSamples());
    return result;
}

Signal32 Signal64::toSignal32() const
{
    Signal32 result = Signal32::forOverwrite (getNumChannels(), getNumSamples());
    for (int c = 0; c < getNumChannels(); ++c)
        prim::convert (getChannel (c), result.getChannel (c), getNumSamples());
    return result;
}

Signal32 SignalGenerator<float>::generateSinusRamp (int numChannels, int numSamples, float from, float to)
{
    // `half` keeps its sign, while the tone below uses its magnitude, so the sign selects add or
    // subtract.
    const float half = (to - from) * 0.5f;

    // A ramp with no height (including a half-difference that underflows to 0) or of a single
    // sample is the constant `from`; so is a ramp without channels to hold the tone.
    if (half == 0.0f || numSamples <= 1 || numChannels <= 0)
        return Signal32 (numChannels, numSamples, from);

    const float magnitude = std::fabs (half);
    // Frequency 0.5 / N with phase pi gives -cos(pi k / N), half a cosine cycle over the N
    // samples.
    const float relativeFrequency = float (0.5 / double (numSamples));
    const float pi = float (prim::pi);

    Signal32 tone = Signal32::forOverwrite (numChannels, numSamples);
    prim::tone (tone.getChannel (0), numSamples, magnitude, relativeFrequency, pi);
    for (int c = 1; c < numChannels; ++c)
        prim::copy (tone.getChannel (0), tone.getChannel (c), numSamples);

    // The result is from + half * (1 - cos(pi k / N)): for from 0, to 2 and N 4 the samples are 0,
    // 0.293, 1 and 1.707, rising toward `to` without reaching it at the last sample.
    Signal32 result (numChannels, numSamples, from + half);
    for (int c = 0; c < numChannels; ++c)
    {
        // The tone has magnitude |half|; for a falling ramp it is subtracted, which gives the same
        // formula with a negative half.
        if (half > 0.0f)
            prim::add (tone.getChannel (c), result.getChannel (c), numSamples);
        else
            prim::subtract (tone.getChannel (c), result.getChannel (c), numSamples);
    }
    return result;
}

} // namespace orvel::audio
