#pragma once

#include "dsp/prim/PrimitiveFilters.h"
#include "dsp/Signal.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace orvel::audio
{

/** Zero-latency convolution of a multichannel signal with one or more impulse responses of
    any length. Every output sample is returned by the call that brings its input sample.

    The first piece of each response answers at once: in head mode a direct-form FIR over the
    first 128 samples, in block mode one FFT partition as long as the block (a power of two
    above 128). Behind it groups of equal segments, the size doubling from group to group,
    cover the rest; a group transforms each input frame once and keeps the spectra for its
    later segments. A frame is worked on once complete, and the big ones, whose output is due
    later, in stages spread over the calls until then, so no short block carries a whole big
    transform. Either layout takes blocks of any length, also
    changing from call to call, and gives the same output for them up to float rounding: the
    block-mode partition answers a shorter block from the part of its frame that has arrived.

    Calls are not synchronised: the owner serialises them, and any thread may make them. A
    filter is driven either by processSummed or by process / processMultiple, never both.
    Laying out (setMultipleIRs, setInputBlockSize) allocates and plans transforms; processing
    into the caller's blocks allocates nothing once blocks that long have passed. */
class FirFilter
{
public:
    class Partition;

    /** The direct-form head: one streaming FIR per response and channel. */
    class IppFirFilter
    {
    public:
        /** New taps from the head signals, one per response; the history restarts at zero. */
        void setFilter (const std::vector<Signal32>& heads);

        /** Zeroes the history and keeps the taps. */
        void reset();

        /** Into out[k] (one per response, the input's length or more), each input channel
            filtered by its own state; channels past the taps' are zero. */
        void process (const Signal32& input, std::vector<Signal32>& out);

        /** Into channel k of out, one per response: the filtered input channels summed.
            Allocates only when a block is longer than any before. */
        void processSummed (const Signal32& input, Signal32& out);

        /** Takes over the history of a head of the same shape, and room for blocks as long as
            it has seen (no change otherwise). */
        void copyHistoryFrom (const IppFirFilter& other);

        int getNumTaps() const noexcept { return taps; }

    private:
        std::vector<prim::DirectFir> states; // response k, channel c at k * channels + c
        std::vector<float> scratch;
        int channels = 0;
        int numIRs = 0;
        int taps = 0;
    };

    /** A move from old to new responses over `length` output samples from `start`. */
    struct Crossfade
    {
        int length = 0;
        std::int64_t start = -1; // -1: no fade in progress
        bool waiting = false;    // a further change waits for this fade to end

        bool isActive() const noexcept { return start >= 0; }
        bool endsBefore (std::int64_t position) const noexcept { return start >= 0 && position >= start + length; }
        bool covers (std::int64_t from, int n) const noexcept
        {
            return start >= 0 && from < start + length && from + n > start;
        }

        /** Ends a fade whose last sample lies before `position`; true when a waiting change
            starts fading there, so the caller moves its responses on. */
        bool finishBefore (std::int64_t position) noexcept
        {
            if (! endsBefore (position))
                return false;
            start = waiting ? position : -1;
            waiting = false;
            return start >= 0;
        }

        /** to = from + w (to - from) for the n samples from `position`, w rising along a
            raised cosine from 0 at start to 1 at start + length; no change after that. */
        void blend (const float* from, float* to, std::int64_t position, int n) const noexcept;
    };

    FirFilter();
    FirFilter (const Signal32& impulseResponse, int blockSize);
    ~FirFilter();

    FirFilter (const FirFilter&) = delete;
    FirFilter& operator= (const FirFilter&) = delete;

    void setImpulseResponse (const Signal32& impulseResponse, int blockSize);

    /** Installs the responses and lays the filter out for the block size: block mode for a
        power of two above 128, head mode otherwise. Partitions whose place and size stay keep
        their history. An empty list is refused and changes nothing. */
    void setMultipleIRs (const std::vector<Signal32>& irs, int blockSize);

    /** The same as setMultipleIRs with the responses of `prepared`, a filter that
        setMultipleIRs has laid out for them away from this one: its transformed segments are
        taken over instead of computed again, so a caller can build them outside the lock
        that guards this filter and hold it only while they are swapped in. When `prepared`
        was laid out for another block mode, the responses are laid out anew here. `prepared`
        is left without a layout (it gives silence) but holds the replaced responses and
        partitions, so that they are freed wherever the caller destroys it. */
    void adoptResponses (FirFilter& prepared, int blockSize);

    /** Lays the filter out anew (restarting from silence) when the length selects another
        mode or another block-mode size. Blocks of other lengths need no call: every layout
        takes them as they come. */
    void setInputBlockSize (int blockSize);

    /** From now on new responses (setMultipleIRs, adoptResponses) fade in over `samples`
        output samples instead of switching: each piece crossfades its old and new results from
        the first output it has not computed yet, and the head keeps its history. 0, the
        default, switches each segment with the first window that completes after the change
        and restarts the head. Changes that arrive during a fade follow it, the latest one
        only. A piece whose history holds only silence has nothing to fade from and switches
        at once, so after silence (or a reset) new responses sound from the first sample as if
        they had been there before. Allocates nothing. */
    void setResponseCrossfade (int samples) noexcept;

    void reset();

    /** Input channel c convolved with channel c of response k, for every response k. */
    std::vector<Signal32> processMultiple (const Signal32& input);

    /** The first response's result of processMultiple; all responses still advance. */
    Signal32 process (const Signal32& input);

    /** Channel k: the input channels convolved with the channels of response k, summed. */
    Signal32 processSummed (const Signal32& input);

    /** The same results into blocks the caller made: result[k] or `output` with the
        responses' channel count, `summed` with a channel per response, each at least the
        input's length (the samples after it are left alone). Once blocks this long have
        been filtered, these allocate nothing. */
    void processMultiple (const Signal32& input, std::vector<Signal32>& result);
    void process (const Signal32& input, Signal32& output);
    void processSummed (const Signal32& input, Signal32& summed);

    /** B in block mode, -1 in head mode. */
    int getBlockMode() const noexcept { return blockMode; }
    int getNumPartitions() const noexcept { return int (partitions.size()); }
    const Partition& getPartition (int index) const { return *partitions[size_t (index)]; }
    /** Taps of the head; 0 in block mode, where the head is not used. */
    int getNumHeadTaps() const noexcept { return blockMode > 0 ? 0 : head.getNumTaps(); }

    static constexpr int maxHeadTaps = 128;

private:
    /** True when blocks of this length are served by a block-sized first partition. */
    static bool selectsBlockMode (int blockSize);

    /** Lays out partitions from position `position` with offset g and size b; returns the
        number of positions filled. */
    int layOutPartitions (int position, int g, int b, int length);
    void placePartition (int position, int offset, int size, int count);

    /** Segments of each size behind the first piece; at least 3, so that every offset from
        the second size on is at least twice its size. Eight beat three, four and six on long
        responses and matched them in the engine (measured). */
    static constexpr int segmentsPerSize = 8;

    /** The block with exactly irChannels channels: the input itself where it has them. */
    Signal32 prepareInput (const Signal32& input) const;

    /** Before a block is filtered: ends the fades its silent history leaves without a
        purpose, then counts the block's trailing silence. */
    void noteInput (const Signal32& x);

    /** Makes `fresh` the head, fading from the present one when `keepHistory` and a crossfade
        is set; leaves in `fresh` the head no longer needed. */
    void installHead (IppFirFilter& fresh, bool keepHistory);

    /** Ends a finished head fade and starts the waiting one. */
    void advanceHeadFade();

    /** Ends the head's fade, and a waiting one, at once on the newest taps. */
    void finishHeadFade();

    /** Runs the stages partitions have deferred, the one whose output runs out first first,
        up to a share of work proportional to the block: no call carries the whole of the
        biggest frames. */
    void runDeferredWork (int blockLength);

    /** Ends the fades of the pieces whose history is silent: the head's taps reach back fewer
        than maxHeadTaps samples, a partition's outputs still to come no further than its reach. */
    void finishFadesOverSilence();

    std::vector<Signal32> impulseResponses;
    std::vector<std::unique_ptr<Partition>> partitions;
    int irChannels = 0;
    int numIRs = 0;
    int blockMode = -1;
    IppFirFilter head;

    int crossfadeLength = 0;
    IppFirFilter fadingHead;  // the head fading out
    IppFirFilter waitingHead; // the next head, while a fade runs
    Crossfade headFade;
    std::int64_t headPosition = 0; // samples the head has filtered since the last reset

    /** Exactly silent input samples at the end of all the filter was given; a reset counts as
        silence without end. */
    static constexpr std::int64_t endlessSilence = std::int64_t (1) << 62;
    std::int64_t silentInput = endlessSilence;

    // working blocks, grown to the longest block so far
    Signal32 fadeScratch;
    std::vector<Signal32> fadeResults, firstResults;
};

} // namespace orvel::audio
