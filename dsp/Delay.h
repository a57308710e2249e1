#pragma once

#include "dsp/Signal.h"
#include "dsp/SignalQueue.h"

#include <algorithm>

namespace orvel::audio
{

template <typename T>
class Delay;

/** A multichannel integer delay of up to maxDelay samples. A new delay is reached by a
    raised-cosine crossfade over one block, from the old read position to the new one, so
    moving it never clicks.

    The owner writes the fields directly, never while process runs: targetDelay alone to move
    the delay; channels = 0 and currentDelay = targetDelay to clear the history (after a new
    maxDelay, too), so that the next block rebuilds it from zeros and is read without a
    crossfade. Delays are kept within 0 .. maxDelay. */
template <>
class Delay<float>
{
public:
    Delay() = default;
    virtual ~Delay() = default;
    Delay (const Delay&) = delete;
    Delay& operator= (const Delay&) = delete;

    /** The input delayed, as a new block of the input's length. The input block is queued
        as it is (shared), so the caller must not change it afterwards. A block without
        samples changes nothing: a pending move waits for the next block. */
    Signal<float> process (const Signal<float>& input)
    {
        const int numInputChannels = input.getNumChannels();
        const int n = input.getNumSamples();
        if (input.isNull())
            return {};
        if (n <= 0 || numInputChannels <= 0)
            return Signal<float> (numInputChannels, std::max (n, 0));

        const int length = std::max (maxDelay, 0);
        if (numInputChannels != channels)
        {
            channels = numInputChannels;
            queue.clear();
            queue.push (Signal32 (channels, length)); // sets the queue's channel count, even empty
        }

        queue.push (Signal32 (input));

        const int from = readOffset (currentDelay, length);
        Signal<float> output;
        if (currentDelay == targetDelay)
            output = queue.peek (from, n);
        else
        {
            const int to = readOffset (targetDelay, length);
            const Signal<float> fadeOut = SignalGenerator<float>::generateSinusRamp (channels, n, 1.0f, 0.0f)
                                          * queue.peek (from, n);
            const Signal<float> fadeIn = SignalGenerator<float>::generateSinusRamp (channels, n, 0.0f, 1.0f)
                                         * queue.peek (to, n);
            currentDelay = targetDelay;
            output = fadeIn + fadeOut;
        }

        queue.skip (n);
        return output;
    }

    SignalQueue<Signal32> queue;
    int channels = 0;
    int targetDelay = 0;
    int currentDelay = 0;
    int maxDelay = 0;

private:
    static int readOffset (int delay, int length) noexcept
    {
        return length - std::clamp (delay, 0, length);
    }
};

} // namespace orvel::audio
