#include "reverb/Reverberation.h"

#include "dsp/Butterworth.h"
#include "dsp/FourierTransform.h"
#include "dsp/MathEx.h"
#include "dsp/NoiseGenerator.h"
#include "dsp/prim/MathConstants.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace orvel::audio
{

Signal32 Reverberation::getEqFrequencyResponse (int bins)
{
    if (bins < 1)
        return Signal32 (1, 0);

    // bin j of an N-point real transform, N = 2 (bins - 1)
    const double fs = inputFormat.sampleRate;
    const double transformSize = double (std::max (2 * bins - 2, 1));
    std::vector<float> frequencies (static_cast<size_t> (bins));
    for (int j = 0; j < bins; ++j)
        frequencies[size_t (j)] = float (double (j) * fs / transformSize);

    // a slope in dB per octave is an order of slope / 6
    Signal32 r = Butterworth::evaluateHighPassFilter (frequencies, load (LowCutOff), load (LowCutSlope) / 6.0f);
    r = r * Butterworth::evaluateLowShelfFilter (frequencies, load (LowShelfGain), load (LowShelfFrequency),
                                                 load (LowShelfSlope) / 6.0f);
    r = r * Butterworth::evaluateHighShelfFilter (frequencies, load (HighShelfGain), load (HighShelfFrequency),
                                                  load (HighShelfSlope) / 6.0f);
    r = r * Butterworth::evaluateLowPassFilter (frequencies, load (HighCutOff), load (HighCutSlope) / 6.0f);
    return r;
}

Signal32 Reverberation::createEqualizerImpulseResponse (int length)
{
    const int channels = std::max (inputFormat.numChannels, 0);
    if (length < 2)
        return Signal32 (channels, std::max (length, 0));

    const int half = length / 2;
    const Signal32 magnitude = (1.0f / float (length)) * getEqFrequencyResponse (half + 1);

    // a real, zero-phase spectrum: the inverse is even about sample 0
    FourierTransform transform;
    const Signal32 x = transform.inverseReal (magnitude.toComplex());

    // half a period round, so that the centre lies at sample length / 2
    Signal32 y (1, length);
    prim::copy (x.getChannel (0) + half, y.getChannel (0), length - half);
    prim::copy (x.getChannel (0), y.getChannel (0) + (length - half), half);

    if (channels == 0)
        return Signal32 (0, length);
    return y.createMultichannelSignal (channels);
}

Signal32 Reverberation::applyFilter (const Signal32& signal, const Signal32& filter)
{
    FirFilter convolution;
    return applyFilter (signal, filter, convolution);
}

/** The same with a convolution that the caller keeps for a set of signals with one channel
    count: built from the filter on first use and restarted from silence on every later one,
    so the filter's spectra are computed once for the whole set. */
Signal32 Reverberation::applyFilter (const Signal32& signal, const Signal32& filter, FirFilter& convolution)
{
    const int channels = signal.getNumChannels();
    const int n = signal.getNumSamples();
    const int taps = filter.getNumSamples();
    if (channels == 0 || n == 0 || taps == 0 || filter.getNumChannels() < channels)
        return signal.copy();

    if (convolution.getNumHeadTaps() == 0 && convolution.getNumPartitions() == 0)
        convolution.setImpulseResponse (filter.extractChannels (0, channels), -1);
    else
        convolution.reset();

    // room for the whole convolution, then the section aligned on the filter's centre
    const Signal32 padded = Signal32::concatenate (signal, Signal32 (channels, taps - 1));
    return convolution.process (padded).extractSection ((taps - 1) / 2, n);
}

Signal32 Reverberation::createDiffusion (int channels, float seconds)
{
    const double fs = inputFormat.sampleRate;
    const int length = int (double (seconds) * fs);
    const int size = MathEx::findNearestPowerOfTwo (2 * length);
    const int half = size / 2;
    const int bins = half + 1;
    if (channels <= 0 || size < 4)
        return Signal32 (std::max (channels, 0), std::max (half, 0));

    // a fixed seed: equal settings and formats give equal responses
    NoiseGenerator noise (channels, NoiseGenerator::gaussian, 1.0f, 0.0f);
    noise.setSeed (1);
    const Signal32 steps = noise.generate (bins);

    const Signal32 magnitude = getEqFrequencyResponse (bins);
    const float* m = magnitude.getChannel (0);

    ComplexSignal32 spectrum (channels, bins);
    constexpr float pi = float (prim::pi);
    for (int c = 0; c < channels; ++c)
    {
        const float* step = steps.getChannel (c);
        complex32* bin = spectrum.getChannel (c);

        // the linear phase j pi centres the response on size / 2; the random walk of the
        // phase across frequency spreads the arrivals around that centre
        float walk = 0.0f;
        for (int j = 0; j < bins; ++j)
        {
            walk += step[j];
            const float phi = float (j) * pi + walk;
            bin[j].re = m[j] * std::cos (phi);
            bin[j].im = m[j] * std::sin (phi);
        }
    }

    FourierTransform transform;
    const Signal32 x = transform.inverseReal (spectrum);

    // the middle half around the centre
    return (1.0f / float (size)) * x.extractSection (3 * size / 8, half);
}

void Reverberation::updatePostProcessor()
{
    const std::lock_guard<FairRecursiveMutex> building (builderLock);

    // Built and transformed without a lock (builderLock keeps the format and the other
    // builders away): the audio thread waits only for the installation.
    const Signal32 diffusion = createDiffusion (outputFormat.numChannels, 0.1f);

    // a response without channels or samples would leave the filter with nothing to convolve
    if (diffusion.getNumChannels() == 0 || diffusion.getNumSamples() == 0)
        return;

    int layoutBlockSize = 0;
    {
        const std::lock_guard<std::recursive_mutex> tail (tailLock);
        layoutBlockSize = blockSize;
    }
    FirFilter prepared (diffusion, layoutBlockSize);

    const std::lock_guard<std::recursive_mutex> tail (tailLock);
    postFilter.adoptResponses (prepared, blockSize);
}

} // namespace orvel::audio
