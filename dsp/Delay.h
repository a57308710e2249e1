#pragma once

#include "dsp/SampleRing.h"
#include "dsp/Signal.h"
#include "dsp/prim/MathConstants.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace orvel::audio
{

template <typename T>
class Delay;

/** A multichannel integer delay of up to maxDelay samples. A new delay is reached by a
    raised-cosine crossfade over one block, from the old read position to the new one, so
    moving it never clicks.

    The owner writes the fields directly, never while process runs: targetDelay alone to move
    the delay; channels = 0 and currentDelay = targetDelay to clear the history (after a new
    maxDelay, too), so that the next block restarts it from zeros and is read without a
    crossfade. Delays are kept within 0 .. maxDelay.

    The history is a ring per channel. prepare sizes it for a channel count and maxDelay (it
    allocates: call it where the owner sets maxDelay, off the audio thread); after that process
    allocates nothing for those channels and any smaller or equal maxDelay, whatever the
    blocks. An unprepared delay sizes its rings in its first block. */
template <>
class Delay<float>
{
public:
    Delay() = default;
    virtual ~Delay() = default;
    Delay (const Delay&) = delete;
    Delay& operator= (const Delay&) = delete;

    /** Rings for `numChannels` channels and delays up to `newMaxDelay`, cleared; sets maxDelay
        and leaves channels at 0, so the next block starts from zeros at the target. */
    void prepare (int numChannels, int newMaxDelay)
    {
        maxDelay = newMaxDelay;
        channels = 0;
        currentDelay = targetDelay;
        reserve (numChannels);
    }

    /** True when process needs no new ring for that many channels at the current maxDelay. */
    bool isPreparedFor (int numChannels) const noexcept
    {
        return history.size() >= size_t (std::max (numChannels, 0)) && ringLength == std::max (maxDelay, 0) + chunkLength;
    }

    /** The input delayed, as a new block of the input's length. A block without samples
        changes nothing: a pending move waits for the next block. */
    Signal<float> process (const Signal<float>& input)
    {
        if (input.isNull())
            return {};
        const int n = input.getNumSamples();
        Signal<float> output (input.getNumChannels(), std::max (n, 0));
        process (input, output);
        return output;
    }

    /** The input delayed into output, which has the input's channels and length and may be the
        input itself. */
    void process (const Signal<float>& input, Signal<float>& output)
    {
        const int numInputChannels = input.getNumChannels();
        const int n = input.getNumSamples();
        if (input.isNull() || n <= 0 || numInputChannels <= 0)
            return;

        const int length = std::max (maxDelay, 0) + chunkLength;
        if (numInputChannels != channels || length != ringLength)
        {
            channels = numInputChannels;
            ringLength = length;
            reserve (channels);
        }

        const int from = std::clamp (currentDelay, 0, maxDelay);
        const int to = std::clamp (targetDelay, 0, maxDelay);
        const bool moving = currentDelay != targetDelay;

        // a chunk at a time, so the ring needs room for maxDelay and one chunk only
        for (int start = 0; start < n; start += chunkLength)
        {
            const int m = std::min (chunkLength, n - start);
            for (int c = 0; c < channels; ++c)
            {
                SampleRing& ring = history[size_t (c)];
                ring.write (input.getChannel (c) + start, m);
                float* dst = output.getChannel (c) + start;
                if (! moving)
                    ring.read (from + m, dst, m);
                else
                    crossfade (ring, from + m, to + m, dst, start, m, n);
            }
        }

        if (moving)
            currentDelay = targetDelay;
    }

    int channels = 0;
    int targetDelay = 0;
    int currentDelay = 0;
    int maxDelay = 0;

private:
    static constexpr int chunkLength = 256;

    /** A ring of the current length for each of `numChannels` channels, cleared. */
    void reserve (int numChannels)
    {
        ringLength = std::max (maxDelay, 0) + chunkLength;
        if (history.size() < size_t (std::max (numChannels, 0)))
            history.resize (size_t (numChannels));
        for (auto& ring : history)
            ring.setLength (ringLength);
    }

    /** Samples `start` .. `start + m` of an n-sample crossfade from the read at distance
        `fromDistance` to the one at `toDistance`: the weights of
        SignalGenerator::generateSinusRamp from 1 to 0 and from 0 to 1, to the bit. */
    static void crossfade (const SampleRing& ring, int fromDistance, int toDistance, float* dst, int start, int m,
                           int n) noexcept
    {
        const int length = ring.getLength();
        const float* x = ring.data();
        int a = ring.positionOf (fromDistance);
        int b = ring.positionOf (toDistance);
        const double step = 2.0 * prim::pi * double (float (0.5 / double (n)));
        const double phase = double (float (prim::pi));
        for (int k = start; k < start + m; ++k)
        {
            float fadeOut = 1.0f, fadeIn = 0.0f;
            if (n > 1)
            {
                const float tone = float (double (0.5f) * std::cos (step * k + phase));
                fadeOut = 0.5f - tone;
                fadeIn = 0.5f + tone;
            }
            dst[k - start] = fadeIn * x[b] + fadeOut * x[a];
            if (++a == length)
                a = 0;
            if (++b == length)
                b = 0;
        }
    }

    std::vector<SampleRing> history;
    int ringLength = 0;
};

} // namespace orvel::audio
