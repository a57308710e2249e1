#pragma once

#include "dsp/FirFilter.h"
#include "dsp/RealFft.h"
#include "dsp/RealFftPair.h"
#include "dsp/SignalQueue.h"

#include <memory>
#include <vector>

namespace orvel::audio
{

/** Convolves an input stream with one segment (offset o, size s) of one or more responses by
    overlap-save with transforms of 2s points, and returns the segment's contribution at the
    sample positions of its input.

    The input queue starts with s + o zeros: s of silent history for the first window and o
    that delay the input by the segment's offset. A frame is computed in the call that
    completes it. With o >= s every output sample is ready before it is due, whatever the
    block lengths; with o = 0 every block must bring a whole multiple of s samples. */
class FirFilter::Partition
{
public:
    Partition (int numChannels, int numResponses, int offset, int size);
    ~Partition();

    Partition (const Partition&) = delete;
    Partition& operator= (const Partition&) = delete;

    /** Drops all history and primes the input queue again. */
    void reset();

    /** New segment spectra; queued input and output already computed are kept. */
    void setImpulseResponses (const std::vector<Signal32>& irs);

    /** Exchanges the segment spectra with another partition of the same shape; history stays. */
    void swapImpulseResponses (Partition& other) noexcept
    {
        irSpectra.swap (other.irSpectra);
        silentSegments.swap (other.silentSegments);
    }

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

    /** Resets when the partition is switched between process and processSummed: the two keep
        output blocks of different shapes in queue 0. */
    void beginUse (Use use);

    /** Queues the input; returns the number of frames that are now complete. */
    int queueInput (const Signal32& input);

    /** Takes out's length from the queue; what the queue does not hold comes out as zeros. */
    static void takeOutput (SignalQueue<Signal32>& queue, Signal32& out);

    /** Forward transforms of every channel of frameBuffer into inputSpectrum, two sounding
        channels at a time when pairing and the pair transform serves; marks the silent
        windows in silentInputs. */
    void transformFrame (bool pairing);

    /** True when the product of response k and input channel c is exactly zero. */
    bool isSilentProduct (int k, int c) const noexcept
    {
        return silentInputs[size_t (c)] != 0 || silentSegments[size_t (k * channels + c)] != 0;
    }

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
    Signal32 frameBuffer;
    ComplexSignal32 inputSpectrum;
    ComplexSignal32 productSpectrum;
    Signal32 outputFrame;
    SignalQueue<Signal32> inputQueue;
    std::vector<SignalQueue<Signal32>> outputQueues;
    std::vector<ComplexSignal32> irSpectra; // scaled by 1/N, so the inverse needs no scaling
    std::vector<char> silentSegments;       // response k, channel c at k * channels + c: all zero
    std::vector<char> silentInputs;         // per channel: the current window is all zero
    int offset;
    std::unique_ptr<prim::RealFft> fft;
    std::unique_ptr<prim::RealFftPair> pairFft; // null where nothing pairs or it does not pay
    Use use = Use::none;
};

} // namespace orvel::audio
