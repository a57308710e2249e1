#pragma once

#include "dsp/FirFilter.h"
#include "dsp/prim/RealFft.h"
#include "dsp/prim/RealFftPair.h"
#include "dsp/SignalQueue.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace orvel::audio
{

/** Convolves an input stream with one segment (offset o, size s) of one or more responses by
    overlap-save with transforms of 2s points, and returns the segment's contribution at the
    sample positions of its input.

    With o >= s the input queue starts with s + o zeros: s of silent history for the first
    window and o that delay the input by the segment's offset. A frame is computed in the call
    that completes it, and every output sample is ready before it is due, whatever the block
    lengths.

    With o = 0 the output is due with its input. The partition keeps its window (the last
    frame and the current one up to the last sample given) and answers whole frames by one
    transform each, as block-sized blocks bring them; a frame that arrives in pieces is answered
    piece by piece, from a transform of the window with the missing samples as zeros plus the
    direct convolution of the samples since, so any block lengths give the same output.

    New responses may be crossfaded: frames computed from the change on give the old and the
    new segment's results blended over a fixed number of output samples, so the output never
    jumps. A change that arrives during a fade waits for it to end; the latest one wins.

    Threads: every call comes from the owning filter's caller, serialised by it. Processing
    allocates only the blocks of queued frames (o >= s); the crossfade and the pieces of a
    frame allocate nothing. */
class FirFilter::Partition
{
public:
    Partition (int numChannels, int numResponses, int offset, int size);
    ~Partition();

    Partition (const Partition&) = delete;
    Partition& operator= (const Partition&) = delete;

    /** Drops all history and primes the window or input queue again; a fade in progress ends
        at once on the newest responses. */
    void reset();

    /** New segment spectra; queued input and output already computed are kept. Without a
        crossfade, frames computed from now on use them; with one, they fade in. */
    void setImpulseResponses (const std::vector<Signal32>& irs);

    /** Takes over the responses of another partition of the same shape, laid out away from
        this one, as setImpulseResponses would install them, and leaves `other` holding the
        set this one no longer needs, to be freed wherever its owner is destroyed. Moves
        handles only; history stays. */
    void takeImpulseResponses (Partition& other) noexcept;

    /** Ends a fade in progress, and any waiting one, at once on the newest responses, keeping
        the history: for an owner that knows the frames still to come read only silence from
        before, so old and new responses give them the same. Moves handles only. */
    void finishFade() noexcept;

    /** Output samples over which new responses fade in; 0 switches at the next frame. */
    void setCrossfadeLength (int samples) noexcept { fade.length = std::max (samples, 0); }

    /** Fills out[k] (channels x n, made by the caller) with each input channel convolved with
        the same channel of the segment of response k. */
    void process (const Signal32& input, std::vector<Signal32>& out);

    /** Fills channel k of out (numIRs x n) with the segment's convolutions summed over the
        input channels. */
    void processSummed (const Signal32& input, Signal32& out);

    int getOffset() const noexcept { return offset; }
    int getSize() const noexcept { return fftSize / 2; }
    int getNumChannels() const noexcept { return channels; }
    int getNumIRs() const noexcept { return numIRs; }

private:
    enum class Use
    {
        none,
        separate,
        summed
    };

    /** One set of segment responses. */
    struct Responses
    {
        std::vector<ComplexSignal32> spectra; // per response, scaled by 1/N: the inverse needs no scaling
        std::vector<char> silent;             // response k, channel c at k * channels + c: all zero
        Signal32 reversed;                    // o = 0 only: row k * channels + c, the segment backwards
    };

    /** What the partition answers with: a filtered row per response and channel, or per
        response summed over the channels. */
    int numRows (bool summed) const noexcept { return summed ? numIRs : numIRs * channels; }

    /** Resets when the partition is switched between process and processSummed: the two keep
        output blocks of different shapes in queue 0. */
    void beginUse (Use use);

    /** Installs `fresh` and leaves in it the set no longer needed. */
    void install (Responses& fresh) noexcept;

    /** Ends a fade whose last sample lies before `position`, and starts the waiting one. */
    void advanceFade (std::int64_t position) noexcept;

    /** Queues the input; returns the number of frames that are now complete. */
    int queueInput (const Signal32& input);

    /** Takes out's length from the queue; what the queue does not hold comes out as zeros. */
    static void takeOutput (SignalQueue<Signal32>& queue, Signal32& out);

    /** Forward transforms of every channel of frameBuffer into inputSpectrum, two sounding
        channels at a time when pairing and the pair transform serves; marks the silent
        windows in silentInputs. */
    void transformFrame (bool pairing);

    /** True when the product of response k and input channel c is exactly zero. */
    bool isSilentProduct (const Responses& set, int k, int c) const noexcept
    {
        return silentInputs[size_t (c)] != 0 || set.silent[size_t (k * channels + c)] != 0;
    }

    /** The window's result for response k and channel c: s samples into dst. */
    void convolveSeparate (const Responses& set, int k, int c, float* dst);

    /** The window's result for every response, summed over the channels: s samples into
        channel k of dst from sample `at`. */
    void convolveSummed (const Responses& set, Signal32& dst, int at);

    /** The o >= s partitions: frames through the queues. */
    void processQueued (const Signal32& input, std::vector<Signal32>* separate, Signal32* summed);

    /** The o = 0 partition: every sample answered in the call that brings it. */
    void processImmediate (const Signal32& input, std::vector<Signal32>* separate, Signal32* summed);

    /** Output of positions [first, end) of the current frame for one response set, in `dst`
        rows from sample `at`; `base` holds the window's result from when `baseFill` samples of
        the frame had arrived. */
    struct Base
    {
        Signal32 rows;
        int fill = -1;        // -1: nothing computed for this frame
        double directCost = 0.0; // multiply-adds spent since the transform
    };
    void answerPiece (const Responses& set, Base& base, int first, int end, bool summed, bool& transformed,
                      Signal32* dst, std::vector<Signal32>* separate, int at);

    /** Inverse transforms of two products (or one, with b null) and the second halves of the
        results into outA and outB: the linear part of the circular convolution. */
    void inverseIntoBlocks (complex32* a, complex32* b, float* outA, float* outB);

    /** A product waiting for a partner in the pair inverse, and where its result goes. */
    struct PendingProduct
    {
        complex32* product = nullptr;
        float* out = nullptr;
    };

    /** Inverts a product in a pair with the pending one, or leaves it pending; writes the
        zeros of a silent one at once (a pair leaks rounding noise from one half into the
        other, so silence never rides in one). */
    void emitProduct (complex32* product, bool silent, float* out, PendingProduct& pending);

    /** Inverts a product still pending alone. */
    void flush (PendingProduct& pending);

    /** Up to these transform sizes one complex transform beats two real ones (measured). */
    static constexpr int maxPairedFftSize = 4096;
    static constexpr int maxPairedForwardFftSize = 2048;

    int numIRs;
    int channels;
    int fftSize;
    Signal32 frameBuffer; // o = 0: the window itself, zeros after the current frame's last sample
    ComplexSignal32 inputSpectrum;
    ComplexSignal32 productSpectrum;
    Signal32 outputFrame;
    SignalQueue<Signal32> inputQueue;
    std::vector<SignalQueue<Signal32>> outputQueues;
    Responses current, previous, waiting;
    bool hasResponses = false;
    Crossfade fade;
    std::int64_t computed = 0; // output samples computed since the last reset
    Signal32 fadeRows;         // the old responses' results while fading
    std::vector<char> silentInputs; // per channel: the current window is all zero
    int fill = 0;              // o = 0: samples of the current frame in the window
    Base currentBase, previousBase;
    int offset;
    std::unique_ptr<prim::RealFft> fft;
    std::unique_ptr<prim::RealFftPair> pairFft; // null where nothing pairs or it does not pay
    Use use = Use::none;
};

} // namespace orvel::audio
