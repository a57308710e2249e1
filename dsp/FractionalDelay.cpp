#include "dsp/FractionalDelay.h"

#include "dsp/prim/Primitives.h"
#include "dsp/prim/MathConstants.h"

#include <algorithm>
#include <cmath>

namespace orvel::audio
{

using prim::pi;

namespace
{
    /** One channel's output: sample j read at (j + (m[j] depth + delay) rate) factor from the
        window of last + 1 samples, by linear interpolation. Rounding in the buffer length and
        the position can put the read on the last sample (or past it): that sample alone is the
        output there, as it is at f = 1 from the one before; NaN and negative positions read
        the first. No branch per sample, so the loop vectorises with gathered reads. */
    template <bool modulated>
    [[gnu::always_inline]] inline void readWindow (const float* __restrict window, int last, const float* __restrict m,
                                                   float depth, float delay, float sampleRate, float factor,
                                                   float* __restrict dst, int n)
    {
        // The position is the sample's own index (times the oversampling, exact) plus the
        // delay's whole and fractional parts: rounded as a sum, the fraction would depend on
        // where the sample lies in its block, and so on how the host splits its blocks.
        const int step = int (factor);
        for (int j = 0; j < n; ++j)
        {
            float t = (modulated ? m[j] : 0.0f) * depth;
            t = t + delay;
            t = t * sampleRate;
            const float w = t * factor;
            const float whole = std::floor (w);
            int i = j * step + int (whole);
            float f = w - whole;
            // before the window: its first sample; at or past its end: its last
            f = i < 0 ? 0.0f : f;
            i = i < 0 ? 0 : i;
            f = i >= last ? 1.0f : f;
            i = i >= last ? last - 1 : i;
            dst[j] = (1.0f - f) * window[i] + f * window[i + 1];
        }
    }

    /** The 15-tap kernel r (reversed) over the input at twice its rate, zeros between the
        samples: x holds the seven samples before the block, then its n; dst gets 2 n. Only the
        taps that meet a sample are summed, grouped as a direct convolution over every tap
        groups them, so the values are the same. */
    ORVEL_VECTOR_CLONES
    void interpolateTwice (const float* __restrict r, const float* __restrict x, float* __restrict dst, int n)
    {
        for (int k = 0; k < n; ++k)
        {
            const float* p = x + k;
            float even = (r[0] * p[0] + r[2] * p[1]) + (r[4] * p[2] + r[6] * p[3]);
            even = even + (r[8] * p[4] + r[10] * p[5]);
            even = even + r[12] * p[6];
            even = even + r[14] * p[7];
            float odd = (r[1] * p[1] + r[3] * p[2]) + (r[5] * p[3] + r[7] * p[4]);
            odd = odd + (r[9] * p[5] + r[11] * p[6]);
            odd = odd + r[13] * p[7];
            dst[2 * k] = even;
            dst[2 * k + 1] = odd;
        }
    }

    ORVEL_VECTOR_CLONES
    void readModulated (const float* window, int last, const float* m, float depth, float delay, float sampleRate,
                        float factor, float* dst, int n)
    {
        readWindow<true> (window, last, m, depth, delay, sampleRate, factor, dst, n);
    }

    ORVEL_VECTOR_CLONES
    void readSteady (const float* window, int last, float depth, float delay, float sampleRate, float factor,
                     float* dst, int n)
    {
        readWindow<false> (window, last, nullptr, depth, delay, sampleRate, factor, dst, n);
    }
} // namespace

FractionalDelay::FractionalDelay() = default;
FractionalDelay::~FractionalDelay() = default;

void FractionalDelay::ChannelBuffers::assign (int numChannels, size_t samples)
{
    buffers.resize (size_t (std::max (numChannels, 0)));
    for (auto& buffer : buffers)
        buffer.assign (samples, 0.0f);
    samplesPerChannel = samples;
}

void FractionalDelay::ChannelBuffers::fit (int numChannels, size_t samples)
{
    if (buffers.size() < size_t (std::max (numChannels, 0)))
        buffers.resize (size_t (numChannels));
    samplesPerChannel = std::max (samplesPerChannel, samples);
    for (auto& buffer : buffers)
        if (buffer.size() < samplesPerChannel)
            buffer.resize (samplesPerChannel);
}

void FractionalDelay::setFormat (int numChannels, float newSampleRate)
{
    channels = numChannels;
    sampleRate = newSampleRate;

    if (modulationType == noiseModulation)
        noiseFilter.setFilter (channels, IirCoefficients::createLowPass (rate, sampleRate));

    updateSincFilter();
}

void FractionalDelay::updateSincFilter()
{
    if (channels <= 0)
        return;

    Signal32 kernel (1, sincLength);
    float* taps = kernel.getChannel (0);
    const int centre = sincLength / 2;

    for (int i = 0; i < sincLength; ++i)
    {
        const int m = centre - i;
        const float x = float (double (float (m) * (1.0f / float (oversampling))) * pi);
        if (x == 0.0f)
        {
            taps[i] = 1.0f;
            continue;
        }

        // a Hann window whose zero end points lie just outside the kernel
        const double window = 0.5 - 0.5 * std::cos (2.0 * pi * double (i + 1) / double (sincLength + 1));
        taps[i] = float (window * (double (std::sin (x)) / double (x)));
    }

    std::reverse_copy (taps, taps + sincLength, sincTaps);

    // each channel with its own memory, starting from silence
    interpolatorInput.assign (channels, interpolatorRoom (preparedBlockLength));
    interpolatorAt = 0;
}

size_t FractionalDelay::interpolatorRoom (int n) const
{
    // room for four blocks behind the kept samples, so they move back at most every fourth
    return size_t (sincLength / 2) + 4 * size_t (std::max (n, 1));
}

float FractionalDelay::setDelay (float requestedDelay, ModulationType type, float newDepth, float newRate, float newCorrelation)
{
    delay = std::max (requestedDelay, newDepth);
    modulationType = type;
    depth = newDepth;
    rate = newRate;
    correlation = newCorrelation;

    // from the requested delay, not the base one: room for the whole excursion either side
    const float span = (newDepth + newDepth + requestedDelay) * (float (oversampling) * sampleRate);
    bufferLength = std::max (sincLength, int (span));

    if (modulationType == noiseModulation)
    {
        const float amplitude = std::sqrt (sampleRate / (rate + rate)) * 0.2f;
        if (hasFixedSeed)
            noise.initialize (channels, NoiseGenerator::gaussian, amplitude, correlation, fixedSeed);
        else
            noise.initialize (channels, NoiseGenerator::gaussian, amplitude, correlation);
        noiseFilter.setFilter (channels, IirCoefficients::createLowPass (rate, sampleRate));
        reserveModulation (preparedBlockLength);
        // the new stream starts with a chunk of its own
        if (noiseChunk.getNumChannels() != noise.getNumChannels())
            noiseChunk = Signal32 (noise.getNumChannels(), noiseChunkLength);
        noise.prepare (noiseChunkLength);
        noiseChunkUsed = noiseChunkLength;
    }

    reset();
    return delay;
}

void FractionalDelay::setFixedSeed (std::uint32_t seed) noexcept
{
    hasFixedSeed = true;
    fixedSeed = seed;
}

void FractionalDelay::reset()
{
    if (channels <= 0 || ! (sampleRate > 0.0f))
    {
        historyChannels = 0; // nothing to read until a usable format
        return;
    }

    historyChannels = channels;
    historyLength = bufferLength;
    reserveHistory (0);
    for (int c = 0; c < history.getNumChannels(); ++c)
        std::fill (history[c], history[c] + bufferLength, 0.0f);
    historyEnd = bufferLength;

    if (modulationType == noiseModulation)
        noiseFilter.reset();
}

void FractionalDelay::prepareBlockLength (int n)
{
    preparedBlockLength = std::max (n, 1);
    reserveHistory (preparedBlockLength);
    reserveModulation (preparedBlockLength);
    interpolatorInput.fit (interpolatorInput.getNumChannels(), interpolatorRoom (preparedBlockLength));
}

void FractionalDelay::reserveModulation (int n)
{
    if (modulationType != noiseModulation)
        return;
    const int buffers = std::max (noiseFilter.getNumChannels(), noise.getNumChannels());
    if (modulation.getNumChannels() >= buffers && modulation.getNumSamples() >= n)
        return;
    const int length = std::max (n, preparedBlockLength);
    modulation = Signal32 (buffers, length);
    modulationWide = Signal64 (buffers, length);
}

void FractionalDelay::reserveHistory (int n)
{
    // room for the window of two prepared blocks, so the history moves at most every other block
    history.fit (channels, size_t (bufferLength) + 4 * size_t (std::max (n, preparedBlockLength)));
}

void FractionalDelay::upsampleInto (const Signal32& input, int at)
{
    const int n = input.getNumSamples();
    const int available = std::min (channels, input.getNumChannels());
    const int kept = sincLength / 2;

    // Each channel's input runs on from interpolatorAt: the kept samples, then the block. They
    // move back to the front only when a block no longer fits behind them, so a short block
    // does not shift them every time.
    if (size_t (interpolatorAt + kept + n) > interpolatorInput.length())
    {
        for (int c = 0; c < interpolatorInput.getNumChannels() && interpolatorAt > 0; ++c)
            std::copy (interpolatorInput[c] + interpolatorAt, interpolatorInput[c] + interpolatorAt + kept,
                       interpolatorInput[c]);
        interpolatorAt = 0;
        interpolatorInput.fit (interpolatorInput.getNumChannels(), size_t (kept + n));
    }

    for (int c = 0; c < channels; ++c)
    {
        float* dst = history[c] + at;
        if (c >= interpolatorInput.getNumChannels())
        {
            std::fill (dst, dst + 2 * n, 0.0f);
            continue;
        }

        float* const x = interpolatorInput[c] + interpolatorAt;
        if (c < available)
            prim::copy (input.getChannel (c), x + kept, n);
        else
            std::fill (x + kept, x + kept + n, 0.0f);
        interpolateTwice (sincTaps, x, dst, n);
    }
    interpolatorAt += n;
}

int FractionalDelay::getModulationSignal (int n)
{
    const int count = noiseFilter.getNumChannels();
    if (modulationType != noiseModulation || count == 0)
        return 0;

    reserveModulation (n);

    // The noise comes in chunks of a fixed length, whatever the blocks: the generator draws
    // its channels one after the other, so drawing per block would hand each channel other
    // values for other block lengths. The filter's channels without noise of their own stay
    // silent.
    const int drawn = std::min ({ noise.getNumChannels(), count, noiseChunk.getNumChannels() });
    for (int done = 0; done < n && drawn > 0;)
    {
        if (noiseChunkUsed >= noiseChunkLength)
        {
            noise.generate (noiseChunk, noiseChunkLength);
            noiseChunkUsed = 0;
        }
        const int take = std::min (n - done, noiseChunkLength - noiseChunkUsed);
        for (int c = 0; c < drawn; ++c)
            prim::convert (noiseChunk.getChannel (c) + noiseChunkUsed, modulationWide.getChannel (c) + done, take);
        noiseChunkUsed += take;
        done += take;
    }
    for (int c = drawn; c < count; ++c)
        std::fill (modulationWide.getChannel (c), modulationWide.getChannel (c) + n, 0.0);
    noiseFilter.process (modulationWide, modulationWide, n);
    for (int c = 0; c < count; ++c)
    {
        prim::convert (modulationWide.getChannel (c), modulation.getChannel (c), n);
        prim::clamp (modulation.getChannel (c), modulation.getChannel (c), n, -1.0f, 1.0f);
    }
    return count;
}

Signal32 FractionalDelay::process (const Signal32& input)
{
    const int n = input.getNumSamples();
    if (n <= 0 || channels <= 0)
        return Signal32 (std::max (channels, 0), std::max (n, 0));

    // a history that does not fit the format (no setDelay since setFormat) restarts silent
    if (historyChannels != channels || historyLength != bufferLength)
        reset();
    if (historyChannels != channels)
        return Signal32 (channels, n); // no usable rate yet

    // The block's window: the last bufferLength samples, then the block's own. Every
    // channel's buffer has the history's one length, so this bound holds for each.
    const int length = bufferLength + 2 * n;
    if (size_t (historyEnd + 2 * n) > history.length())
    {
        for (int c = 0; c < history.getNumChannels(); ++c)
            std::copy (history[c] + (historyEnd - bufferLength), history[c] + historyEnd, history[c]);
        historyEnd = bufferLength;
        reserveHistory (n);
    }
    const int windowStart = historyEnd - bufferLength;
    upsampleInto (input, historyEnd);
    historyEnd += 2 * n;

    // every channel is read in full below
    Signal32 out = Signal32::forOverwrite (channels, n);
    const int modulated = getModulationSignal (n);
    const int last = length - 1;
    const float factor = float (oversampling);

    for (int c = 0; c < channels; ++c)
    {
        const float* window = history[c] + windowStart;
        const float* m = c < modulated ? modulation.getChannel (c) : nullptr;
        float* dst = out.getChannel (c);

        if (m != nullptr)
            readModulated (window, last, m, depth, delay, sampleRate, factor, dst, n);
        else
            readSteady (window, last, depth, delay, sampleRate, factor, dst, n);
    }

    return out;
}

} // namespace orvel::audio
