#include "reverb/Reverberation.h"

#include "dsp/IirCoefficients.h"
#include "dsp/MathEx.h"
#include "dsp/prim/MathConstants.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace orvel::audio
{

namespace
{
    using prim::pi;

    /** The input's share that stays on its own channel, and the one that crosses over with
        the feedback. In single precision the second is 0.35000002, not the float nearest
        0.35: kept as it is, since A + B must be the whole input. */
    constexpr float ownShare = 0.65f;
    constexpr float crossShare = 1.0f - ownShare;

    /** The largest shelf gain. The shelf's single-precision recursion turns unstable once its
        gain nears 1e12 (its poles reach the Nyquist frequency), and the shortest low decays on
        long lines even underflow lowGain to 0, making the gain infinite. A gain above 1e8
        only arises where the highs themselves lose 40 dB or more per pass (the low decay
        ratio is at least 20 %), so the cap leaves every audible decay as set. */
    constexpr float maxShelfGain = 1.0e8f;

    /** Exponent of the channel factor r^e(c): the lines of the channels interleave in length
        (front left, rear left, front right, rear right with four), so no two channels
        resonate alike. */
    int channelExponent (int channel, int numTailChannels)
    {
        return numTailChannels == 2 ? channel : channel / 2 + 2 * (channel % 2);
    }

    /** The tail channel whose feedback line l of channel c receives: the partner of its pair,
        or on every even line of a four-channel tail the channel of the other pair. */
    int feedbackSource (int l, int c, int numTailChannels)
    {
        if (numTailChannels == 1)
            return 0;
        if (numTailChannels == 4 && l % 2 == 0)
            return (c + 2) % 4;
        return c ^ 1;
    }

    /** Unnormalised fast Walsh-Hadamard transform in natural order across `count` lines of n
        samples, in place, every sample on its own: line k becomes the sum over j of
        (-1)^popcount(k & j) times line j. All stages run on one sample before the next, in
        registers. `count` is a power of two. */
    template <int count>
    void mixHadamard (float* const (&lines)[count], int n)
    {
        for (int i = 0; i < n; ++i)
        {
            float a[count];
            for (int l = 0; l < count; ++l)
                a[l] = lines[l][i];
            for (int width = 1; width < count; width *= 2)
            {
                for (int start = 0; start < count; start += 2 * width)
                {
                    for (int j = start; j < start + width; ++j)
                    {
                        const float sum = a[j] + a[j + width];
                        const float difference = a[j] - a[j + width];
                        a[j] = sum;
                        a[j + width] = difference;
                    }
                }
            }
            for (int l = 0; l < count; ++l)
                lines[l][i] = a[l];
        }
    }
} // namespace

float Reverberation::getRoomScale() const
{
    return 1.0f + 4.0f * load (RoomSize) / 100.0f;
}

void Reverberation::updateRoomSize()
{
    const std::lock_guard<std::recursive_mutex> building (builderLock);

    {
        const int channels = tailChannels;
        const double fs = inputFormat.sampleRate;
        const float scale = getRoomScale();

        if (channels > 0)
        {
            // The silent lines are made outside tailLock (at the largest rooms that is megabytes
            // of fresh memory) and swapped in under it; the old contents are freed after it.
            SampleRing silent[maxTailChannels][numLines];

            // single precision; the widening to double comes only after S * delayTime
            const float r = std::pow (delayTime[1] / delayTime[0], 1.0f / float (channels));

            for (int l = 0; l < numLines; ++l)
            {
                for (int c = 0; c < channels; ++c)
                {
                    const float factor = std::pow (r, float (channelExponent (c, channels)));
                    const int length = int (double (scale * delayTime[l]) * fs * double (factor));
                    silent[c][l].setLength (length);
                }
            }

            const std::lock_guard<std::recursive_mutex> tail (tailLock);
            for (int l = 0; l < numLines; ++l)
                for (int c = 0; c < channels; ++c)
                    std::swap (line[c][l], silent[c][l]);
        }
    }

    updateGains();
    updateEarlyReflections();
}

void Reverberation::updateGains()
{
    // A few microseconds of work, done whole under tailLock rather than under builderLock: a
    // host may set a decay parameter on its audio thread, which must never wait for a rebuild
    // of impulse responses. The lock also serialises concurrent calls, each of which reads the
    // values current when it runs, so the last values set are the ones installed.
    const std::lock_guard<std::recursive_mutex> tail (tailLock);

    const int channels = tailChannels;
    if (channels < 1)
        return;

    const double fs = inputFormat.sampleRate;
    const float nyquist = float (fs) * 0.5f;
    const float shelfLimit = 0.9f * nyquist;
    const float scale = getRoomScale();
    const float reverbTime = load (ReverbTime);
    const float lowReverbTime = load (LowDecayRatio) / 100.0f * reverbTime;
    const double shelfFrequency = std::min (shelfLimit, load (CrossoverFrequency));
    const double g = std::sin (pi * double (std::min (nyquist, load (DampingFrequency))) / fs);

    float gains[numLines];
    IirCoefficients shelves[numLines];
    IirCoefficients smoothers[numLines];

    for (int l = 0; l < numLines; ++l)
    {
        const float t = scale * delayTime[l];
        const float lowGain = MathEx::reverbTimeToGain (lowReverbTime, t);
        const float highGain = MathEx::reverbTimeToGain (reverbTime, t);

        // The unscaled Hadamard mix has a gain of 4; a quarter of it is orthogonal.
        gains[l] = 0.25f * lowGain;

        // Longer lines smooth more, so every line loses its highs at the same rate per second.
        const double h = std::pow (g, std::pow (double (delayTime[l]) / double (delayTime[0]), std::sqrt (g)));
        smoothers[l] = IirCoefficients::createSmoothing (1.0 - h);

        // Above the crossover the loop gain becomes highGain; below it stays lowGain.
        float shelfGain = (0.25f * highGain) / (0.25f * lowGain);
        if (! (shelfGain <= maxShelfGain))
            shelfGain = maxShelfGain;
        shelves[l] = IirCoefficients::createHighShelf (shelfFrequency, shelfGain, fs);
    }

    // The filters keep their state, so the tail carries on through the change; the gains
    // ramp from where they are.
    const int rampLength = std::max (int (changeSeconds * fs), 1);
    for (int l = 0; l < numLines; ++l)
    {
        if (gains[l] != feedbackGain[l] || gainRampLeft[l] > 0)
        {
            appliedGain[l] = gainRampLeft[l] > 0 ? appliedGain[l] : feedbackGain[l];
            gainStep[l] = (gains[l] - appliedGain[l]) / float (rampLength);
            gainRampLeft[l] = rampLength;
        }
        feedbackGain[l] = gains[l];
        damping[l].setFilter (channels, smoothers[l]);
        shelf[l].setFilter (channels, shelves[l]);
    }
}

Signal32 Reverberation::processTail (const Signal32& input)
{
    const int frameLength = line[0][0].getLength();
    const int n = input.getNumSamples();

    if (frameLength < 1 || tailChannels < 1)
        return Signal32 (input.getNumChannels(), n);

    if (n < frameLength)
        return processTailFrame (input);

    // No frame may be longer than the shortest line, or it would read what it writes.
    Signal32 out (tailChannels, n);
    for (int start = 0; start < n; start += frameLength)
    {
        const int length = std::min (frameLength, n - start);
        const Signal32 frame = processTailFrame (input.extractSection (start, length));
        for (int c = 0; c < frame.getNumChannels(); ++c)
            prim::copy (frame.getChannel (c), out.getChannel (c) + start, length);
    }
    return out;
}

Signal32 Reverberation::processTailFrame (const Signal32& input)
{
    const int channels = tailChannels;
    const int n = input.getNumSamples();
    const bool useShelf = std::abs (load (LowDecayRatio) - 100.0f) > 1.0f;

    // Read and filter, in buffers kept from frame to frame: a frame would otherwise allocate
    // sixteen signals. The last line's result is copied out at the end.
    if (tailScratch[0].getNumChannels() != channels || tailScratch[0].getNumSamples() != n)
    {
        for (auto& scratch : tailScratch)
            scratch = Signal32 (channels, n);
        tailTaken = Signal32 (1, n);
    }
    Signal32* const x = tailScratch;

    for (int l = 0; l < numLines; ++l)
    {
        // a new gain is reached along its ramp, sample by sample, whatever the frames
        const float gain = feedbackGain[l];
        const int ramp = std::min (gainRampLeft[l], n);
        const float step = gainStep[l];

        for (int c = 0; c < channels; ++c)
        {
            float* __restrict dst = x[l].getChannel (c);
            line[c][l].read (line[c][l].getLength(), dst, n);
            float g = appliedGain[l];
            for (int i = 0; i < ramp; ++i)
            {
                g += step;
                dst[i] = dst[i] * g;
            }
            for (int i = ramp; i < n; ++i)
                dst[i] = dst[i] * gain;
        }

        for (int i = 0; i < ramp; ++i)
            appliedGain[l] += step;
        gainRampLeft[l] -= ramp;
        if (gainRampLeft[l] == 0)
            appliedGain[l] = gain;
    }

    // shelf (unless it rests) then damping on every line: all 32 recursions run side by side
    IirFilter32::processSideBySide (useShelf ? shelf : nullptr, damping, x, numLines);

    // Mix the lines of every channel.
    for (int c = 0; c < channels; ++c)
    {
        float* v[numLines];
        for (int l = 0; l < numLines; ++l)
            v[l] = x[l].getChannel (c);

        mixHadamard (v, n);
    }

    // Inject the input and write back, each line's feedback moving to its partner channel:
    // line l of channel c receives (x_l + B) of its source channel s, then A of channel c.
    // A missing input channel counts as silence.
    Signal32 silence;
    if (input.getNumChannels() < channels)
        silence = Signal32 (1, n);
    const float* in[maxTailChannels] {};
    for (int c = 0; c < channels; ++c)
        in[c] = c < input.getNumChannels() ? input.getChannel (c) : silence.getChannel (0);

    for (int l = 0; l < numLines; ++l)
    {
        for (int c = 0; c < channels; ++c)
        {
            const int s = feedbackSource (l, c, channels);
            const float* __restrict feedback = x[l].getChannel (s);
            const float* __restrict crossing = in[s];
            const float* __restrict own = in[c];

            float* __restrict out = tailTaken.getChannel (0);
            for (int i = 0; i < n; ++i)
                out[i] = (feedback[i] + crossShare * crossing[i]) + ownShare * own[i];
            line[c][l].write (out, n);
        }
    }

    Signal32 last (channels, n);
    for (int c = 0; c < channels; ++c)
        prim::copy (x[numLines - 1].getChannel (c), last.getChannel (c), n);
    return last;
}

} // namespace orvel::audio
