#include "reverb/Reverberation.h"

#include "dsp/MathEx.h"
#include "dsp/prim/Primitives.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

namespace orvel::audio
{

namespace
{
    /** A block whose largest magnitude stays at or below this counts as silence. */
    constexpr float silenceThreshold = 2.5e-6f;

    /** The first sample above the silence threshold on any channel; n when there is none. */
    int firstLoudSample (const Signal32& block, int n)
    {
        int first = n;
        for (int c = 0; c < block.getNumChannels(); ++c)
        {
            const float* x = block.getChannel (c);
            for (int i = 0; i < first; ++i)
                if (std::fabs (x[i]) > silenceThreshold)
                {
                    first = i;
                    break;
                }
        }
        return first;
    }

    /** The samples after the last one above the silence threshold on any channel; n when
        there is none. */
    int trailingSilence (const Signal32& block, int n)
    {
        int silent = n;
        for (int c = 0; c < block.getNumChannels(); ++c)
        {
            const float* x = block.getChannel (c);
            for (int k = 0; k < silent; ++k)
                if (std::fabs (x[n - 1 - k]) > silenceThreshold)
                {
                    silent = k;
                    break;
                }
        }
        return silent;
    }

    /** How much of each tail corner a speaker at (x, y) takes or gives: 0 front left, 1 front
        right, 2 rear left, 3 rear right. Positions outside the square give NaN, which counts
        as no share. */
    struct SpeakerWeights
    {
        float w[Reverberation::maxTailChannels];

        explicit SpeakerWeights (const SpeakerPosition& speaker)
        {
            const float c = (speaker.x + 1.0f) / 2.0f;
            const float e = (speaker.y + 1.0f) / 2.0f;
            w[0] = std::sqrt (1.0f - c) * std::sqrt (e);
            w[1] = std::sqrt (c) * std::sqrt (e);
            w[2] = std::sqrt (1.0f - c) * std::sqrt (1.0f - e);
            w[3] = std::sqrt (c) * std::sqrt (1.0f - e);
        }
    };

    bool isExactly (const SpeakerPosition& s, float x, float y)
    {
        return s == SpeakerPosition (x, y, 0.0f, SpeakerPosition::fullRange);
    }

    /** dst += gain * src. */
    void addScaled (const float* __restrict src, float gain, float* __restrict dst, int n)
    {
        for (int i = 0; i < n; ++i)
            dst[i] += gain * src[i];
    }

    /** The largest input magnitude the engine takes, +60 dBFS: far above any real signal,
        and far enough below the float range that no sum in the convolutions or the network
        can overflow. */
    constexpr float inputBound = 1000.0f;

    /** The largest magnitude of a channel; sets `bad` when it holds NaN or an infinity. */
    float largestMagnitude (const float* src, int n, bool& bad)
    {
        bool finite = true;
        const float peak = prim::largestMagnitude (src, n, finite);
        bad |= ! finite;
        return peak;
    }

    /** False when a sample is NaN or infinite, or when the block is loud enough to overflow
        its own sum. */
    bool isFinite (const Signal32& block)
    {
        float sum = 0.0f;
        for (int c = 0; c < block.getNumChannels(); ++c)
            sum += prim::sum (block.getChannel (c), block.getNumSamples());
        return std::isfinite (sum);
    }

    /** A level over one block: the linear gain of newDb, or, where it moved from oldDb, a
        raised cosine from the old gain to the new one over exactly this block (the next block
        starts at the new one). */
    class BlockLevel
    {
    public:
        BlockLevel (float oldGain, float newGain, bool moved, int n)
            : gain (newGain),
              ramp (moved ? SignalGenerator<float>::generateSinusRamp (1, n, oldGain, gain) : Signal32())
        {
        }

        bool isRamping() const noexcept { return ! ramp.isNull(); }
        /** The gain when not ramping. */
        float steady() const noexcept { return gain; }

        /** The gain of every sample, as one channel. */
        Signal32 samples (int n) const { return isRamping() ? ramp : Signal32 (1, n, gain); }

    private:
        float gain;
        Signal32 ramp;
    };

    /** The level over n samples from oldDb to newDb, converted by `gain` (the engine's
        LevelGain): the old level first, so while ramping the cache then ends on the new one. */
    template <typename Gain>
    BlockLevel levelOver (float newDb, float oldDb, Gain& gain, int n)
    {
        const float oldGain = newDb == oldDb ? 0.0f : gain.of (oldDb);
        return BlockLevel (oldGain, gain.of (newDb), newDb != oldDb, n);
    }
} // namespace

float Reverberation::LevelGain::of (float newDb) noexcept
{
    // NaN never matches, so it is converted every time, as before
    if (! (newDb == db))
    {
        db = newDb;
        gain = MathEx::fromDecibel (newDb);
    }
    return gain;
}

Signal32 Reverberation::process (const Signal32& rawInput)
{
    const int numOutputs = std::max (outputFormat.numChannels, 0);
    const int n = rawInput.getNumSamples();

    // An empty block carries no information about the coming ones: nothing may change.
    if (n <= 0)
        return Signal32 (numOutputs, 0);

    // A tail decaying into the denormal range would otherwise cost many times a loud signal.
    const prim::ScopedFlushToZero flushToZero;
    // every signal made below takes a block the pool had before
    const SignalPool::Scope pooled (signalPool);

    // The input as the engine may use it: one channel per input speaker, non-finite samples
    // as 0 (a single NaN in the feedback network would never leave it), the rest within
    // inputBound. Copied only when something needs mending.
    const int numInputs = std::max (inputFormat.numChannels, 0);
    const int rawChannels = rawInput.getNumChannels();
    bool bad = rawChannels != numInputs;
    float level = 0.0f;
    for (int c = 0; c < rawChannels; ++c)
        level = std::max (level, largestMagnitude (rawInput.getChannel (c), n, bad));
    bad |= level > inputBound;

    // the caller's block itself where it needs no mending: no handle copied
    Signal32 mended;
    if (bad)
    {
        mended = Signal32 (numInputs, n);
        for (int c = 0; c < std::min (numInputs, rawChannels); ++c)
        {
            const float* src = rawInput.getChannel (c);
            float* dst = mended.getChannel (c);
            for (int i = 0; i < n; ++i)
                dst[i] = std::fabs (src[i]) <= std::numeric_limits<float>::max()
                             ? std::clamp (src[i], -inputBound, inputBound)
                             : 0.0f;
        }
        level = 0.0f;
        for (int c = 0; c < numInputs; ++c)
            level = std::max (level, largestMagnitude (mended.getChannel (c), n, bad));
    }
    const Signal32& input = bad ? mended : rawInput;

    // Silence: once the longest decay has died away after the last sample above the
    // threshold, the engine passes the input through. The hold begins and ends at a sample,
    // not at a block boundary: the engine then computes the same samples however the host
    // splits its blocks, so what resumes (the modulation above all) does not depend on where
    // the blocks cut the silence.
    const float reverbTime = load (ReverbTime);
    const float lowReverbTime = reverbTime * load (LowDecayRatio) / 100.0f;
    const float hold = 2.0f * (load (PreDelay) / 1000.0f + std::max (reverbTime, lowReverbTime));
    const auto holdSamples = std::int64_t (double (hold) * inputFormat.sampleRate);

    // the part of the block the engine computes: from its first loud sample where the hold
    // ends in it, up to the sample where the hold begins
    int start = 0;
    if (level > silenceThreshold)
    {
        if (silentSamples > holdSamples)
            start = firstLoudSample (input, n);
        silentSamples = trailingSilence (input, n);
    }
    else
    {
        silentSamples += n;
    }
    const int end = n - int (std::clamp<std::int64_t> (silentSamples - holdSamples, 0, n));

    if (start == 0 && end == n)
        return processAudible (input);
    if (start >= end)
        return convertChannelFormat (input);

    // the hold ends or begins inside this block: the rest of it passes through
    const Signal32 passed = convertChannelFormat (input);
    const Signal32 computed = processAudible (input.extractSection (start, end - start));
    Signal32 out = Signal32::forOverwrite (numOutputs, n);
    for (int c = 0; c < numOutputs; ++c)
    {
        prim::copy (passed.getChannel (c), out.getChannel (c), start);
        prim::copy (computed.getChannel (c), out.getChannel (c) + start, end - start);
        prim::copy (passed.getChannel (c) + end, out.getChannel (c) + end, n - end);
    }
    return out;
}

Signal32 Reverberation::processAudible (const Signal32& input)
{
    const int numOutputs = std::max (outputFormat.numChannels, 0);
    const int n = input.getNumSamples();

    // Every parameter once, so a block sees one consistent value of each and the level
    // remembered for the next ramp is the level this block ramped to.
    const float dryDb = load (DryLevel);
    const float wetDb = load (ReverbLevel);
    const float spread = load (StereoSpread);
    const float modulationDepth = load (ModulationDepth);
    const bool bypassDry = load (BypassDrySignal);
    const bool bypassLate = load (BypassLateReverb);
    const bool bypassEarly = load (BypassEarlyReflections);

    // Early reflections: one channel per output speaker.
    Signal32 early;
    if (! bypassEarly)
    {
        const std::lock_guard<std::recursive_mutex> lock (earlyReflectionsLock);
        early = earlyFilter.processSummed (input);
    }
    // before the first responses are installed the filter has nothing to give
    if (early.getNumChannels() != numOutputs || early.getNumSamples() != n)
        early = Signal32 (numOutputs, n);

    Signal32 downMixed;
    if (mixRequired)
        downMixed = downMixSignal (input);
    const Signal32& tailInput = mixRequired ? downMixed : input;

    Signal32 wet;
    {
        const std::lock_guard<std::recursive_mutex> lock (tailLock);

        if (bypassLate)
        {
            wet = preDelay.process (early);
        }
        else
        {
            Signal32 t = processTail (tailInput);
            if (modulationDepth > 0.0f)
                t = modulation.process (t);
            if (mixRequired)
                t = upMixSignal (t);
            const Signal32 diffused = postFilter.process (t);
            // early is a block of this call's own: the sum goes into it and is delayed there;
            // channels the post filter was not laid out for get none of it
            const int diffusedChannels = diffused.getNumSamples() == n ? diffused.getNumChannels() : 0;
            for (int c = 0; c < std::min (early.getNumChannels(), diffusedChannels); ++c)
                prim::add (diffused.getChannel (c), early.getChannel (c), n);
            wet = std::move (early);
            preDelay.process (wet, wet);
        }
    }

    // A state that turned non-finite all the same would stay so for good (the silence hold
    // keeps it): it is cleared, and this block's wet output is silence.
    if (! isFinite (wet))
    {
        clearWetState();
        wet = Signal32 (wet.getNumChannels(), n);
    }

    if (spread < 100.0f)
        wet = applyStereoSpread (wet, spread / 100.0f);

    // each level from where the last block left it; the wet block is this call's own
    if (bypassDry)
    {
        applySmoothScaling (wetDb, lastWetDb, wetGain, wet);
    }
    else
    {
        const Signal32 converted = mixRequired ? convertChannelFormat (input) : Signal32();
        applySmoothScaling (wetDb, lastWetDb, wetGain, wet, dryDb, lastDryDb, dryGain, mixRequired ? converted : input);
    }

    lastDryDb = dryDb;
    lastWetDb = wetDb;
    return wet;
}

void Reverberation::applySmoothScaling (float newDb, float oldDb, LevelGain& gain, Signal32& input)
{
    const int n = input.getNumSamples();
    const BlockLevel level = levelOver (newDb, oldDb, gain, n);
    const Signal32 gains = level.isRamping() ? level.samples (n) : Signal32();
    for (int c = 0; c < input.getNumChannels(); ++c)
    {
        if (level.isRamping())
            prim::multiply (gains.getChannel (0), input.getChannel (c), n);
        else
            prim::multiply (level.steady(), input.getChannel (c), n);
    }
}

void Reverberation::applySmoothScaling (float newDb, float oldDb, LevelGain& gain, Signal32& input, float addedNewDb,
                                        float addedOldDb, LevelGain& addedGain, const Signal32& added)
{
    const int n = input.getNumSamples();
    const BlockLevel level = levelOver (newDb, oldDb, gain, n);
    const BlockLevel addedLevel = levelOver (addedNewDb, addedOldDb, addedGain, n);
    const bool ramping = level.isRamping() || addedLevel.isRamping();
    const Signal32 gains = ramping ? level.samples (n) : Signal32();
    const Signal32 addedGains = ramping ? addedLevel.samples (n) : Signal32();
    for (int c = 0; c < input.getNumChannels(); ++c)
    {
        float* x = input.getChannel (c);
        if (ramping)
            prim::weightedSum (added.getChannel (c), addedGains.getChannel (0), x, gains.getChannel (0), x, n);
        else
            prim::weightedSum (added.getChannel (c), addedLevel.steady(), x, level.steady(), x, n);
    }
}

void Reverberation::clearWetState()
{
    const std::lock_guard<std::recursive_mutex> early (earlyReflectionsLock);
    const std::lock_guard<std::recursive_mutex> tail (tailLock);

    for (auto& channelLines : line)
        for (auto& delayLine : channelLines)
            delayLine.clear();

    for (int l = 0; l < numLines; ++l)
    {
        shelf[l].reset();
        damping[l].reset();
    }
    modulation.reset();
    earlyFilter.reset();
    postFilter.reset();
    preDelay.channels = 0;
    preDelay.currentDelay = preDelay.targetDelay;
}

Signal32 Reverberation::downMixSignal (const Signal32& input)
{
    const int n = input.getNumSamples();
    Signal32 tail (tailChannels, n);

    const int channels = std::min (input.getNumChannels(), inputFormat.numChannels);
    for (int i = 0; i < channels; ++i)
    {
        const SpeakerPosition speaker = inputFormat.getSpeaker (i);
        if (! speaker.isFullRange())
            continue;

        const SpeakerWeights weights (speaker);
        for (int j = 0; j < tailChannels; ++j)
            if (weights.w[j] > 0.0f)
                addScaled (input.getChannel (i), weights.w[j], tail.getChannel (j), n);
    }
    return tail;
}

Signal32 Reverberation::upMixSignal (const Signal32& tail)
{
    const int n = tail.getNumSamples();
    const int numOutputs = std::max (outputFormat.numChannels, 0);
    Signal32 out (numOutputs, n);

    const int channels = std::min (tailChannels, tail.getNumChannels());
    for (int i = 0; i < numOutputs; ++i)
    {
        const SpeakerPosition speaker = outputFormat.getSpeaker (i);
        if (! speaker.isFullRange())
            continue;

        const SpeakerWeights weights (speaker);
        for (int j = 0; j < channels; ++j)
            if (weights.w[j] > 0.0f)
                addScaled (tail.getChannel (j), weights.w[j], out.getChannel (i), n);
    }
    return out;
}

Signal32 Reverberation::convertChannelFormat (const Signal32& input)
{
    if (! mixRequired)
        return input;

    const int n = input.getNumSamples();
    const int numOutputs = std::max (outputFormat.numChannels, 0);
    Signal32 out (numOutputs, n);

    const int channels = std::min (input.getNumChannels(), inputFormat.numChannels);
    for (int i = 0; i < channels; ++i)
    {
        const SpeakerPosition from = inputFormat.getSpeaker (i);
        if (from.kind == SpeakerPosition::unassigned)
            continue;

        for (int k = 0; k < numOutputs; ++k)
        {
            const SpeakerPosition to = outputFormat.getSpeaker (k);
            const bool reaches = from.kind == SpeakerPosition::mono
                                     ? isExactly (to, -1.0f, 1.0f) || isExactly (to, 1.0f, 1.0f)
                                     : to == from;
            // a later input channel replaces an earlier one
            if (reaches)
                prim::copy (input.getChannel (i), out.getChannel (k), n);
        }
    }
    return out;
}

Signal32 Reverberation::applyStereoSpread (const Signal32& input, float spread)
{
    const int numChannels = input.getNumChannels();
    const int n = input.getNumSamples();
    if (numChannels == 0)
        return input;

    // the mono sum of the full-range speakers, at the level of one of N equal channels
    Signal32 mono = Signal32::forOverwrite (1, n);
    float* m = mono.getChannel (0);
    prim::copy (input.getChannel (0), m, n);
    for (int i = 1; i < numChannels; ++i)
        if (outputFormat.getSpeaker (i).isFullRange())
            prim::add (input.getChannel (i), m, n);
    prim::multiply (std::sqrt (1.0f / float (numChannels)), m, n);

    const float mix = 1.0f - spread;
    Signal32 out = Signal32::forOverwrite (numChannels, n);
    for (int i = 0; i < numChannels; ++i)
    {
        const float* __restrict x = input.getChannel (i);
        float* __restrict dst = out.getChannel (i);
        if (! outputFormat.getSpeaker (i).isFullRange())
        {
            prim::copy (x, dst, n);
            continue;
        }
        for (int k = 0; k < n; ++k)
            dst[k] = mix * m[k] + spread * x[k];
    }
    return out;
}

} // namespace orvel::audio
