#pragma once

#include "dsp/PrimitiveFilters.h"
#include "dsp/Signal.h"

#include <memory>
#include <vector>

namespace orvel::audio
{

/** Zero-latency convolution of a multichannel signal with one or more impulse responses of
    any length. Every output sample is returned by the call that brings its input sample.

    The first piece of each response answers at once: in head mode a direct-form FIR over the
    first 128 samples, in block mode one FFT partition as long as the block (a power of two
    above 128). Behind it FFT partitions of doubling size cover the rest; only the partition
    that completes a frame does work in a call.

    Calls are not synchronised: the owner serialises them. A filter is driven either by
    processSummed or by process / processMultiple, never both. */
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

        /** One signal per response, each input channel filtered by its own state. */
        std::vector<Signal32> process (const Signal32& input);

        /** One channel per response: the filtered input channels summed. */
        Signal32 processSummed (const Signal32& input);

        int getNumTaps() const noexcept { return taps; }

    private:
        std::vector<prim::DirectFir> states; // response k, channel c at k * channels + c
        int channels = 0;
        int numIRs = 0;
        int taps = 0;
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

    /** Called before the first block of a new length; re-lays out (and restarts from silence)
        only when the length selects another mode or another block-mode size. */
    void setInputBlockSize (int blockSize);

    void reset();

    /** Input channel c convolved with channel c of response k, for every response k. */
    std::vector<Signal32> processMultiple (const Signal32& input);

    /** The first response's result of processMultiple; all responses still advance. */
    Signal32 process (const Signal32& input);

    /** Channel k: the input channels convolved with the channels of response k, summed. */
    Signal32 processSummed (const Signal32& input);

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
    void placePartition (int position, int offset, int size);

    /** The block as the partitions may queue it: exactly irChannels channels, in buffers no
        caller can write to later. */
    Signal32 prepareInput (const Signal32& input) const;

    std::vector<Signal32> impulseResponses;
    std::vector<std::unique_ptr<Partition>> partitions;
    int irChannels = 0;
    int numIRs = 0;
    int blockMode = -1;
    IppFirFilter head;
};

} // namespace orvel::audio
