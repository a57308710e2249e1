#pragma once

#include "dsp/FirFilter.h"
#include "dsp/prim/RealFft.h"
#include "dsp/prim/RealFftPair.h"
#include "dsp/SampleRing.h"
#include "dsp/SignalQueue.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace orvel::audio
{

/** Convolves an input stream with `count` adjacent segments of size s of one or more
    responses, the first at offset o, by overlap-save with transforms of 2s points, and returns
    their contribution at the sample positions of its input.

    With o >= s the segments share one frequency-domain delay line: each window of 2s input
    samples (the last frame and the one before) is transformed once, when its frame is
    complete, and its spectrum kept for `count` frames. Segment j multiplies its spectrum with
    the window j frames back; the products of all segments add up per output row, and one
    inverse per row and frame gives s output samples, due o - s samples after the frame
    completes (they wait in an output ring until then). A block is taken in pieces that never
    hold more than one frame's samples, so any block length fits, and every output sample is
    ready before it is due, whatever the block lengths. Silent windows are marked and neither
    transformed nor multiplied.

    With o = 0 (one segment) the output is due with its input. The partition keeps its window
    (the last frame and the current one up to the last sample given) and answers whole frames
    by one transform each, as block-sized blocks bring them; a frame that arrives in pieces is
    answered piece by piece, from a transform of the window with the missing samples as zeros
    plus the direct convolution of the samples since, so any block lengths give the same output.

    New responses may be crossfaded: frames computed from the change on give the old and the
    new segments' results blended over a fixed number of output samples, so the output never
    jumps. A change that arrives during a fade waits for it to end; the latest one wins.
    Without a crossfade each segment switches with the first window that completes after the
    change: input from before it still leaves through the old segments.

    Threads: every call comes from the owning filter's caller, serialised by it. Construction
    and setImpulseResponses allocate and plan transforms; processing allocates nothing. */
class FirFilter::Partition
{
public:
    /** `count` segments of `size` from `offset`; offset 0 takes one segment only. */
    Partition (int numChannels, int numResponses, int offset, int size, int count = 1);
    ~Partition();

    Partition (const Partition&) = delete;
    Partition& operator= (const Partition&) = delete;

    /** Drops all history and primes the window or input queue again; a fade in progress ends
        at once on the newest responses. */
    void reset();

    /** New segment spectra; queued input and output already computed are kept. Without a
        crossfade, frames computed from now on use them; with one, they fade in. */
    void setImpulseResponses (const std::vector<Signal32>& irs);

    /** Takes over the responses of another partition of the same shape (offset, size,
        count), laid out away from this one, as setImpulseResponses would install them, and
        leaves `other` holding the set this one no longer needs, to be freed wherever its
        owner is destroyed. Moves handles only; history stays. */
    void takeImpulseResponses (Partition& other) noexcept;

    /** Ends a fade in progress, and any waiting one, or a switch still under way, at once on
        the newest responses, keeping the history: for an owner that knows the last getReach()
        input samples are silent, so old and new responses give every output still to come the
        same. Moves handles only. */
    void finishFade() noexcept;

    /** Output samples over which new responses fade in; 0 switches each segment with the
        first window that completes after the change. */
    void setCrossfadeLength (int samples) noexcept { fade.length = std::max (samples, 0); }

    /** Fills out[k] (channels x n, made by the caller) with each input channel convolved with
        the same channel of the segments of response k; with `add` (o >= s only) adds it to
        what out holds, which saves the owner a block and a pass. */
    void process (const Signal32& input, std::vector<Signal32>& out, bool add = false);

    /** Fills channel k of out (numIRs x n) with the segments' convolutions summed over the
        input channels; `add` as for process. */
    void processSummed (const Signal32& input, Signal32& out, bool add = false);

    /** Deferred work of a queued partition: true while a completed frame still waits for
        stages. A frame's output is due only offset - size samples after its input completes,
        so a partition with room for it leaves the transforms to later calls, one stage (a
        transform, the products, an inverse) per runDeferredStage. */
    bool hasDeferredWork() const noexcept { return pending.stage >= 0; }

    /** Output samples computed ahead of their need: the deadline of the deferred frame. */
    std::int64_t getOutputAhead() const noexcept { return outputAhead; }

    /** Runs the next stage of the deferred frame; returns its cost in transform points. */
    int runDeferredStage();

    int getOffset() const noexcept { return offset; }
    int getSize() const noexcept { return fftSize / 2; }
    int getNumSegments() const noexcept { return count; }
    int getNumChannels() const noexcept { return channels; }
    int getNumIRs() const noexcept { return numIRs; }

    /** Input samples back from the newest that outputs not computed yet may still read. */
    int getReach() const noexcept { return offset == 0 ? fftSize : offset + (count + 1) * getSize(); }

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
        // per response, row j * channels + c for segment j of channel c, scaled by 1/N: the
        // inverse needs no scaling
        std::vector<ComplexSignal32> spectra;
        std::vector<char> silent; // response k, segment j, channel c at (k * count + j) * channels + c: all zero
        Signal32 reversed;        // o = 0 only: row k * channels + c, the segment backwards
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

    /** Starts every frame the input queue completes, the oldest first. */
    void takeFrames (bool summed);

    /** Takes n samples of every output row into the destinations from sample `at`, or adds
        them there; what the queue does not hold comes out as zeros. */
    void takeOutput (int n, int at, std::vector<Signal32>* separate, Signal32* summed, bool add);

    /** Forward transforms of every channel of frameBuffer into the history slot `slot`, two
        sounding channels at a time when pairing and the pair transform serves; marks the
        silent windows, which are not transformed. */
    void transformFrame (bool pairing, int slot);

    /** The forward transform of channel c alone into `slot`, marking its silence. */
    void transformChannel (int c, int slot);

    /** The spectrum of channel c's window in history slot `slot`. */
    complex32* windowSpectrum (int slot, int c) noexcept { return history.getChannel (slot * channels + c); }
    bool isSilentWindow (int slot, int c) const noexcept { return silentHistory[size_t (slot * channels + c)] != 0; }

    /** True when the product of segment j of response k and the window of channel c in
        `slot` is exactly zero. */
    bool isSilentProduct (const Responses& set, int k, int j, int slot, int c) const noexcept
    {
        return isSilentWindow (slot, c) || set.silent[size_t ((k * count + j) * channels + c)] != 0;
    }

    /** The window's result for response k and channel c: s samples into dst. */
    void convolveSeparate (const Responses& set, int k, int c, float* dst);

    /** The window's result for every response, summed over the channels: s samples into
        channel k of dst from sample `at`. */
    void convolveSummed (const Responses& set, Signal32& dst, int at);

    /** The frame in frameBuffer, computed in stages: -1 none, 0 captured (transforms), 1
        transformed (products row by row), 2 multiplied (inverses row by row: current rows,
        then the fading ones). */
    struct PendingFrame
    {
        int stage = -1;
        int row = 0;          // next row to transform, multiply or invert
        bool fading = false;
        bool summed = false;
        std::int64_t position = 0; // output position of the frame
        std::int64_t frame = 0;    // frames taken before it since the last reset
    };

    /** Starts the frame now in frameBuffer. */
    void beginFrame (bool summed);

    /** Runs all stages of the pending frame. */
    void finishFrame();

    /** Output row r of the pending frame: every segment's product with its window, summed
        into `product`; segment j takes the set `choose` gives for the frame it reads. False
        when every product is exactly zero (nothing is written then). */
    template <typename Choose>
    bool accumulateRow (int r, Choose choose, complex32* product);

    /** The set that frames taken before switchFrame meet: the old one while a switch lasts. */
    const Responses& setForFrame (std::int64_t frame) const noexcept
    {
        return frame < switchFrame ? previous : current;
    }

    /** One inverse (or a pair) of the pending frame's rows; true when all are done. */
    bool invertNextRows();

    /** The o >= s partitions: frames through the queues. */
    void processQueued (const Signal32& input, std::vector<Signal32>* separate, Signal32* summed, bool add);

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
    void emitProduct (complex32* product, bool silent, float* out, PendingProduct& waitingProduct);

    /** Inverts a product still pending alone. */
    void flush (PendingProduct& waitingProduct);

    /** Up to these transform sizes one complex transform beats two real ones (measured). */
    static constexpr int maxPairedFftSize = 4096;
    static constexpr int maxPairedForwardFftSize = 2048;

    /** Partitions from this size on defer their frames when their output is due this many
        samples after the frame completes or later. With the big frames cheaper, a 256 group
        done whole in one short call stood out among the calls (measured). */
    static constexpr int minDeferredSize = 256;
    static constexpr int minDeferredSlack = 256;

    int numIRs;
    int channels;
    int fftSize;
    /** What answering a piece by a transform of the window costs, in multiply-adds. */
    double transformCost;
    int count; // segments
    Signal32 frameBuffer; // o = 0: the window itself, zeros after the current frame's last sample
    ComplexSignal32 history;         // slot j (frame f at f % count), row j * channels + c: window spectra
    std::vector<char> silentHistory; // per slot and channel: the window is all zero
    ComplexSignal32 productSpectrum;
    Signal32 outputFrame;
    std::vector<SampleRing> inputRings;  // o >= s: the input queue of each channel, 2s long
    int queued = 0;                       // samples in the input queue
    std::vector<SampleRing> outputRings; // o >= s: the results of each output row, o + 2s long
    std::int64_t frames = 0;              // o >= s: frames taken since the last reset
    std::int64_t switchFrame = -1;        // without a fade: frames from this one on meet the new set
    int outputAhead = 0;                  // output samples computed and not taken yet
    Responses current, previous, waiting;
    bool hasResponses = false;
    Crossfade fade;
    std::int64_t computed = 0; // output samples computed since the last reset
    Signal32 fadeRows;         // the old responses' results while fading
    int fill = 0;              // o = 0: samples of the current frame in the window
    Base currentBase, previousBase;
    int offset;
    std::unique_ptr<prim::RealFft> fft;
    std::unique_ptr<prim::RealFftPair> pairFft; // null where nothing pairs or it does not pay

    bool deferring = false; // o >= s partitions whose slack lets frames wait for later calls
    PendingFrame pending;
    ComplexSignal32 frameProducts, fadeProducts; // a row per output row
    std::vector<char> frameSilent, fadeSilent;   // per row: the product is exactly zero
    Signal32 frameRows;                          // the frame's result, a row per output row
    Use use = Use::none;
};

} // namespace orvel::audio
