#include "reverb/Reverberation.h"

#include "dsp/IirCoefficients.h"
#include "dsp/MathEx.h"
#include "dsp/prim/MathConstants.h"
#include "dsp/prim/Primitives.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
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

    /** Samples per tile: the network runs a tile at a time from its rings through its filters
        and mix back into its rings, every intermediate value staying in cache. */
    constexpr int tileLength = 16;
    constexpr int maxLanes = prim::IirLanes<float>::maxLanes;
    static_assert (Reverberation::numLines * Reverberation::maxTailChannels <= maxLanes);

    using Tile = float[tileLength][maxLanes];

    /** Eight floats side by side: the turns between lines and rows move whole vectors, which
        the compiler lowers to the shuffles of whichever build runs. */
    using Vec8 = float __attribute__ ((vector_size (32)));
    using Index8 = int __attribute__ ((vector_size (32)));
    constexpr int vecWidth = 8;
    static_assert (tileLength % vecWidth == 0);

    // by reference: a vector passed by value would change the baseline build's calling convention
    [[gnu::always_inline]] inline void loadVec (Vec8& v, const float* p) { std::memcpy (&v, p, sizeof v); }
    [[gnu::always_inline]] inline void storeVec (float* p, const Vec8& v) { std::memcpy (p, &v, sizeof v); }

    /** r[k][i] becomes r[i][k]. */
    [[gnu::always_inline]] inline void transpose (Vec8 (&r)[vecWidth])
    {
        constexpr Index8 pairsLow { 0, 8, 1, 9, 4, 12, 5, 13 }, pairsHigh { 2, 10, 3, 11, 6, 14, 7, 15 };
        constexpr Index8 quadsLow { 0, 1, 8, 9, 4, 5, 12, 13 }, quadsHigh { 2, 3, 10, 11, 6, 7, 14, 15 };
        constexpr Index8 halvesLow { 0, 1, 2, 3, 8, 9, 10, 11 }, halvesHigh { 4, 5, 6, 7, 12, 13, 14, 15 };
        Vec8 t[vecWidth], u[vecWidth];
#pragma GCC unroll 8
        for (int i = 0; i < vecWidth; i += 2)
        {
            t[i] = __builtin_shuffle (r[i], r[i + 1], pairsLow);
            t[i + 1] = __builtin_shuffle (r[i], r[i + 1], pairsHigh);
        }
#pragma GCC unroll 8
        for (int i = 0; i < vecWidth; i += 4)
        {
            u[i] = __builtin_shuffle (t[i], t[i + 2], quadsLow);
            u[i + 1] = __builtin_shuffle (t[i], t[i + 2], quadsHigh);
            u[i + 2] = __builtin_shuffle (t[i + 1], t[i + 3], quadsLow);
            u[i + 3] = __builtin_shuffle (t[i + 1], t[i + 3], quadsHigh);
        }
#pragma GCC unroll 8
        for (int i = 0; i < 4; ++i)
        {
            r[i] = __builtin_shuffle (u[i], u[i + 4], halvesLow);
            r[i + 4] = __builtin_shuffle (u[i], u[i + 4], halvesHigh);
        }
    }

    /** Unnormalised fast Walsh-Hadamard transform in natural order across the 16 lines of a
        tile, in place, every sample on its own: line k becomes the sum over j of
        (-1)^popcount(k & j) times line j. Eight samples at a time run all stages in
        registers. */
    template <int count>
    [[gnu::always_inline]] inline void mixHadamard (float (&lines)[count][tileLength])
    {
        for (int at = 0; at < tileLength; at += vecWidth)
        {
            Vec8 a[count];
#pragma GCC unroll 16
            for (int l = 0; l < count; ++l)
                loadVec (a[l], lines[l] + at);
#pragma GCC unroll 4
            for (int span = 1; span < count; span *= 2)
            {
#pragma GCC unroll 16
                for (int j = 0; j < count; ++j)
                {
                    if ((j & span) != 0)
                        continue;
                    const Vec8 sum = a[j] + a[j + span];
                    const Vec8 difference = a[j] - a[j + span];
                    a[j] = sum;
                    a[j + span] = difference;
                }
            }
#pragma GCC unroll 16
            for (int l = 0; l < count; ++l)
                storeVec (lines[l] + at, a[l]);
        }
    }

    /** A line's ring as a frame finds it: its samples, its length, and where the frame's
        first (oldest) sample lies, which is also where its first new sample goes. */
    struct LineRing
    {
        float* samples = nullptr;
        int length = 0;
        int position = 0;

        /** Where sample `offset` of the frame lies, offset < length, and how many follow it
            before the ring wraps, at most m. */
        int locate (int offset, int m, int& contiguous) const noexcept
        {
            int p = position + offset;
            if (p >= length)
                p -= length;
            contiguous = std::min (m, length - p);
            return p;
        }
    };

    /** How many samples ahead of a tile readTile asks for its lines. */
    constexpr int prefetchDistance = 128;

    /** Frames of up to this many samples skip the tile's turns (measured: faster up to about
        here, no faster beyond). */
    constexpr int shortTile = 4;

    /** Rows 0..m) of the tile as readTile fills them, one sample of every lane at a time: for
        the few samples of a short frame, gathering them straight into rows costs less than
        turning whole padded tiles. */
    template <int channels>
    [[gnu::always_inline]] inline void readRowsOf (const LineRing (*rings)[Reverberation::numLines], int start, int m,
                                                   const float* const* gains, const float* constantGain, Tile& tile)
    {
        constexpr int lanes = Reverberation::numLines * channels;
        for (int lane = 0; lane < lanes; ++lane)
        {
            const int l = lane / channels;
            const LineRing& ring = rings[lane % channels][l];
            int first = 0;
            const float* src = ring.samples + ring.locate (start, m, first);
            if (gains[l] == nullptr)
            {
                const float gain = constantGain[l];
                for (int j = 0; j < first; ++j)
                    tile[j][lane] = src[j] * gain;
                for (int j = first; j < m; ++j)
                    tile[j][lane] = ring.samples[j - first] * gain;
                continue;
            }
            for (int j = 0; j < first; ++j)
                tile[j][lane] = src[j] * gains[l][j];
            for (int j = first; j < m; ++j)
                tile[j][lane] = ring.samples[j - first] * gains[l][j];
        }
    }


    /** writeTile for rows 0..m) without the turn: the same sums and differences, lane by lane
        within each row. */
    template <int channels>
    [[gnu::always_inline]] inline void writeRowsOf (const Tile& tile, int start, int m, const float* const* in,
                                                    float* const* out, const LineRing (*rings)[Reverberation::numLines])
    {
        constexpr int numLines = Reverberation::numLines;
        constexpr int lanes = numLines * channels;
        alignas (64) float mixed[tileLength][lanes];

        for (int j = 0; j < m; ++j)
        {
            float* a = mixed[j];
            std::copy (tile[j], tile[j] + lanes, a);
#pragma GCC unroll 4
            for (int span = channels; span < lanes; span *= 2)
            {
                for (int base = 0; base < lanes; base += 2 * span)
                {
                    for (int k = base; k < base + span; ++k)
                    {
                        const float sum = a[k] + a[k + span];
                        const float difference = a[k] - a[k + span];
                        a[k] = sum;
                        a[k + span] = difference;
                    }
                }
            }
            for (int c = 0; c < channels; ++c)
                out[c][j] = a[(numLines - 1) * channels + c];
        }

        for (int l = 0; l < numLines; ++l)
        {
            for (int c = 0; c < channels; ++c)
            {
                const int source = l * channels + feedbackSource (l, c, channels);
                const float* crossing = in[feedbackSource (l, c, channels)];
                const float* own = in[c];
                const LineRing& ring = rings[c][l];
                int first = 0;
                float* dst = ring.samples + ring.locate (start, m, first);
                for (int j = 0; j < first; ++j)
                    dst[j] = (mixed[j][source] + crossShare * crossing[j]) + ownShare * own[j];
                for (int j = first; j < m; ++j)
                    ring.samples[j - first] = (mixed[j][source] + crossShare * crossing[j]) + ownShare * own[j];
            }
        }
    }

    /** Lane l * channels + c of the tile holds line l of channel c. */
    template <int channels>
    [[gnu::always_inline]] inline void readTileOf (const LineRing (*rings)[Reverberation::numLines], int start, int m,
                                                   const float* const* gains, const float* constantGain, Tile& tile)
    {
        if (m <= shortTile)
            return readRowsOf<channels> (rings, start, m, gains, constantGain, tile);

        constexpr int lanes = Reverberation::numLines * channels;
        // where a line's tile wraps in its ring or ends early, its samples are gathered here
        alignas (64) float gathered[vecWidth][tileLength];

        for (int group = 0; group < lanes; group += vecWidth)
        {
            const float* src[vecWidth];
#pragma GCC unroll 8
            for (int k = 0; k < vecWidth; ++k)
            {
                const int lane = group + k;
                const LineRing& ring = rings[lane % channels][lane / channels];
                int first = 0;
                const int at = ring.locate (start, m, first);
                src[k] = ring.samples + at;

                // the rings are too many streams for the hardware to follow: fetch ahead
                int ahead = at + prefetchDistance;
                if (ahead >= ring.length)
                    ahead -= ring.length;
                if (ahead < ring.length)
                    __builtin_prefetch (ring.samples + ahead);
                if (first < tileLength)
                {
                    std::fill (std::copy (ring.samples, ring.samples + (m - first),
                                          std::copy (src[k], src[k] + first, gathered[k])),
                               gathered[k] + tileLength, 0.0f);
                    src[k] = gathered[k];
                }
            }

            for (int at = 0; at < tileLength; at += vecWidth)
            {
                Vec8 r[vecWidth];
#pragma GCC unroll 8
                for (int k = 0; k < vecWidth; ++k)
                {
                    const int l = (group + k) / channels;
                    Vec8 x, gain;
                    loadVec (x, src[k] + at);
                    if (gains[l] != nullptr)
                    {
                        loadVec (gain, gains[l] + at);
                        r[k] = x * gain;
                    }
                    else
                    {
                        r[k] = x * constantGain[l];
                    }
                }
                transpose (r);
#pragma GCC unroll 8
                for (int k = 0; k < vecWidth; ++k)
                    storeVec (tile[at + k] + group, r[k]);
            }
        }
    }


    template <int channels>
    [[gnu::always_inline]] inline void writeTileOf (const Tile& tile, int start, int m, const float* const* in,
                                                    float* const* out, const LineRing (*rings)[Reverberation::numLines])
    {
        if (m <= shortTile)
            return writeRowsOf<channels> (tile, start, m, in, out, rings);

        constexpr int numLines = Reverberation::numLines;
        constexpr int lanes = numLines * channels;
        alignas (64) float x[channels][numLines][tileLength];

        for (int group = 0; group < lanes; group += vecWidth)
        {
            for (int at = 0; at < tileLength; at += vecWidth)
            {
                Vec8 r[vecWidth];
#pragma GCC unroll 8
                for (int k = 0; k < vecWidth; ++k)
                    loadVec (r[k], tile[at + k] + group);
                transpose (r);
#pragma GCC unroll 8
                for (int k = 0; k < vecWidth; ++k)
                    storeVec (x[(group + k) % channels][(group + k) / channels] + at, r[k]);
            }
        }

        for (int c = 0; c < channels; ++c)
        {
            mixHadamard (x[c]);
            std::copy (x[c][numLines - 1], x[c][numLines - 1] + m, out[c]);
        }

        // line l of channel c receives (x_l + B) of its source channel s, then A of channel c
        for (int l = 0; l < numLines; ++l)
        {
            for (int c = 0; c < channels; ++c)
            {
                const int s = feedbackSource (l, c, channels);
                const float* __restrict feedback = x[s][l];
                const float* __restrict crossing = in[s];
                const float* __restrict own = in[c];

                const LineRing& ring = rings[c][l];
                int first = 0;
                float* __restrict dst = ring.samples + ring.locate (start, m, first);
                if (first == tileLength)
                {
                    for (int at = 0; at < tileLength; at += vecWidth)
                    {
                        Vec8 f, cross, self;
                        loadVec (f, feedback + at);
                        loadVec (cross, crossing + at);
                        loadVec (self, own + at);
                        storeVec (dst + at, (f + crossShare * cross) + ownShare * self);
                    }
                    continue;
                }
                for (int j = 0; j < first; ++j)
                    dst[j] = (feedback[j] + crossShare * crossing[j]) + ownShare * own[j];
                for (int j = first; j < m; ++j)
                    ring.samples[j - first] = (feedback[j] + crossShare * crossing[j]) + ownShare * own[j];
            }
        }
    }


    /** Row j, lane l * channels + c of the tile: sample start + j of line l of channel c,
        times its gain (gains[l][j] along a ramp, constantGain[l] otherwise). Rows from m on
        hold finite values of no meaning. */
    ORVEL_VECTOR_CLONES
    void readTile (const LineRing (*rings)[Reverberation::numLines], int channels, int start, int m,
                   const float* const* gains, const float* constantGain, Tile& tile)
    {
        if (channels == 2)
            readTileOf<2> (rings, start, m, gains, constantGain, tile);
        else if (channels == 1)
            readTileOf<1> (rings, start, m, gains, constantGain, tile);
        else
            readTileOf<4> (rings, start, m, gains, constantGain, tile);
    }

    /** The filtered tile mixed per channel, the last line's mix into out[c] (at the tile),
        and every line's feedback with the input shares written over the samples readTile
        read. in[c] holds the tile's input of channel c. */
    ORVEL_VECTOR_CLONES
    void writeTile (const Tile& tile, int channels, int start, int m, const float* const* in,
                    float* const* out, const LineRing (*rings)[Reverberation::numLines])
    {
        if (channels == 2)
            writeTileOf<2> (tile, start, m, in, out, rings);
        else if (channels == 1)
            writeTileOf<1> (tile, start, m, in, out, rings);
        else
            writeTileOf<4> (tile, start, m, in, out, rings);
    }
} // namespace

float Reverberation::getRoomScale() const
{
    return 1.0f + 4.0f * load (RoomSize) / 100.0f;
}

void Reverberation::updateRoomSize()
{
    const std::lock_guard<FairRecursiveMutex> building (builderLock);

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
            int shortest = std::numeric_limits<int>::max();
            for (int l = 0; l < numLines; ++l)
                for (int c = 0; c < channels; ++c)
                {
                    std::swap (line[c][l], silent[c][l]);
                    shortest = std::min (shortest, line[c][l].getLength());
                }
            shortestLine = shortest;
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
    // No frame may be longer than the shortest line of any channel, or it would read what it
    // writes.
    const int frameLength = tailChannels >= 1 ? shortestLine : 0;
    const int n = input.getNumSamples();

    if (frameLength < 1)
        return Signal32 (input.getNumChannels(), n);

    if (n < frameLength)
        return processTailFrame (input);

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
    Signal32 last (channels, n);

    // Every sample of a line is read before its slot is written, and n is at most the
    // shortest line, so the whole frame runs in place in the rings, tile by tile.
    LineRing rings[maxTailChannels][numLines];
    for (int c = 0; c < channels; ++c)
    {
        for (int l = 0; l < numLines; ++l)
        {
            SampleRing& ring = line[c][l];
            rings[c][l] = { ring.data(), ring.getLength(), ring.positionOf (ring.getLength()) };
        }
    }

    // shelf (unless it rests) then damping on every line: all recursions run side by side
    bool loaded = tailLaneChannels == channels && tailLaneShelf == useShelf;
    for (int l = 0; l < numLines; ++l)
        loaded = loaded && tailLaneGenerations[0][l] == shelf[l].getGeneration()
              && tailLaneGenerations[1][l] == damping[l].getGeneration();
    if (! loaded)
    {
        IirFilter32::loadLanes (tailLanes, 0, useShelf ? shelf : nullptr, numLines, channels);
        IirFilter32::loadLanes (tailLanes, 1, damping, numLines, channels);
        for (int l = 0; l < numLines; ++l)
        {
            tailLaneGenerations[0][l] = shelf[l].getGeneration();
            tailLaneGenerations[1][l] = damping[l].getGeneration();
        }
        tailLaneChannels = channels;
        tailLaneShelf = useShelf;
    }

    // a new gain is reached along its ramp, sample by sample, whatever the frames
    int ramp[numLines];
    for (int l = 0; l < numLines; ++l)
        ramp[l] = std::min (gainRampLeft[l], n);

    // a missing input channel counts as silence
    static constexpr float silence[tileLength] {};
    const int inputChannels = std::min (input.getNumChannels(), channels);

    // a short tile reads and writes only its own rows
    alignas (64) Tile tile;
    alignas (64) float rampGains[numLines][tileLength];
    for (int start = 0; start < n; start += tileLength)
    {
        const int m = std::min (tileLength, n - start);

        const float* gains[numLines] {};
        for (int l = 0; l < numLines; ++l)
        {
            if (start >= ramp[l])
                continue;
            for (int j = 0; j < tileLength; ++j)
            {
                const bool ramping = j < m && start + j < ramp[l];
                if (ramping)
                    appliedGain[l] += gainStep[l];
                rampGains[l][j] = ramping ? appliedGain[l] : feedbackGain[l];
            }
            gains[l] = rampGains[l];
        }

        const float* in[maxTailChannels];
        float* out[maxTailChannels];
        for (int c = 0; c < channels; ++c)
        {
            in[c] = c < inputChannels ? input.getChannel (c) + start : silence;
            out[c] = last.getChannel (c) + start;
        }

        readTile (rings, channels, start, m, gains, feedbackGain, tile);
        tailLanes.run (tile, m);
        writeTile (tile, channels, start, m, in, out, rings);
    }

    tailLanes.save();
    for (int c = 0; c < channels; ++c)
        for (int l = 0; l < numLines; ++l)
            line[c][l].advance (n);

    for (int l = 0; l < numLines; ++l)
    {
        gainRampLeft[l] -= ramp[l];
        if (gainRampLeft[l] == 0)
            appliedGain[l] = feedbackGain[l];
    }
    return last;
}

} // namespace orvel::audio
