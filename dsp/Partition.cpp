#include "dsp/Partition.h"

#include "dsp/Primitives.h"

#include <algorithm>
#include <cassert>

namespace orvel::audio
{

namespace
{
    /** Stops at the first sound, so a sounding window costs next to nothing. */
    template <typename T>
    bool isAllZero (const T* values, int n)
    {
        const float* v = reinterpret_cast<const float*> (values);
        const int count = n * int (sizeof (T) / sizeof (float));
        for (int i = 0; i < count; ++i)
            if (v[i] != 0.0f)
                return false;
        return true;
    }
} // namespace

FirFilter::Partition::Partition (int numChannels, int numResponses, int segmentOffset, int size)
    : numIRs (numResponses),
      channels (numChannels),
      fftSize (2 * size),
      frameBuffer (numChannels, 2 * size),
      inputSpectrum (numChannels, size + 1),
      productSpectrum (numResponses, size + 1),
      outputFrame (1, 2 * size),
      outputQueues (size_t (std::max (numResponses, 0))),
      irSpectra (size_t (std::max (numResponses, 0))),
      offset (segmentOffset),
      fft (std::make_unique<prim::RealFft> (2 * size))
{
    for (auto& spectrum : irSpectra)
        spectrum = ComplexSignal32 (channels, size + 1);
    silentSegments.assign (irSpectra.size() * size_t (std::max (channels, 0)), 1);
    silentInputs.assign (size_t (std::max (channels, 0)), 0);

    if (fftSize <= maxPairedFftSize && (numChannels > 1 || numResponses > 1))
        pairFft = std::make_unique<prim::RealFftPair> (fftSize);

    reset();
}

FirFilter::Partition::~Partition() = default;

void FirFilter::Partition::reset()
{
    inputQueue.clear();
    for (auto& queue : outputQueues)
        queue.clear();

    inputQueue.push (Signal32 (channels, getSize() + offset));
    use = Use::none;
}

void FirFilter::Partition::setImpulseResponses (const std::vector<Signal32>& irs)
{
    const int s = getSize();
    const float scale = 1.0f / float (fftSize);
    const int count = std::min (numIRs, int (irs.size()));

    for (int k = 0; k < count; ++k)
    {
        const Signal32& ir = irs[size_t (k)];
        Signal32 segment (channels, fftSize);
        ComplexSignal32 spectrum (channels, s + 1);
        const int m = std::min (s, ir.getNumSamples() - offset);

        for (int c = 0; c < channels; ++c)
        {
            // a response with fewer channels than the input counts as silent in the others
            if (m > 0 && c < ir.getNumChannels())
                prim::copy (ir.getChannel (c) + offset, segment.getChannel (c), m);

            fft->forward (segment.getChannel (c), spectrum.getChannel (c));
            prim::multiply (scale, &spectrum.getChannel (c)->re, 2 * (s + 1));
            silentSegments[size_t (k * channels + c)] = isAllZero (spectrum.getChannel (c), s + 1) ? 1 : 0;
        }

        irSpectra[size_t (k)] = spectrum;
    }
}

void FirFilter::Partition::beginUse (Use newUse)
{
    if (use != newUse && use != Use::none)
        reset();
    use = newUse;
}

int FirFilter::Partition::queueInput (const Signal32& input)
{
    assert (input.isNull() || input.getNumChannels() >= channels);
    inputQueue.push (input);
    return int (inputQueue.getNumAvailable() / getSize()) - 1;
}

void FirFilter::Partition::takeOutput (SignalQueue<Signal32>& queue, Signal32& out)
{
    const int n = out.getNumSamples();
    const std::int64_t available = queue.getNumAvailable();

    if (available >= n && queue.getNumChannels() >= out.getNumChannels())
    {
        queue.get (out);
        return;
    }

    // A caller outside the contract (a block-mode block that is not a whole number of frames):
    // hand out what is there and silence for the rest, never read past the queue.
    const int m = queue.getNumChannels() >= out.getNumChannels() ? int (available) : 0;
    Signal32 part = m > 0 ? queue.get (m) : Signal32();
    for (int c = 0; c < out.getNumChannels(); ++c)
    {
        prim::copy (part.isNull() ? nullptr : part.getChannel (c), out.getChannel (c), m);
        prim::zero (out.getChannel (c) + m, n - m);
    }
}

void FirFilter::Partition::transformFrame (bool pairing)
{
    int waiting = -1; // a sounding channel that waits for a partner
    for (int c = 0; c < channels; ++c)
    {
        const bool silent = isAllZero (frameBuffer.getChannel (c), fftSize);
        silentInputs[size_t (c)] = silent ? 1 : 0;

        if (silent)
            prim::zero (inputSpectrum.getChannel (c), getSize() + 1);
        else if (! pairing || pairFft == nullptr || fftSize > maxPairedForwardFftSize)
            fft->forward (frameBuffer.getChannel (c), inputSpectrum.getChannel (c));
        else if (waiting < 0)
            waiting = c;
        else
        {
            pairFft->forward (frameBuffer.getChannel (waiting), frameBuffer.getChannel (c),
                              inputSpectrum.getChannel (waiting), inputSpectrum.getChannel (c));
            waiting = -1;
        }
    }

    if (waiting >= 0)
        fft->forward (frameBuffer.getChannel (waiting), inputSpectrum.getChannel (waiting));
}

void FirFilter::Partition::emitProduct (complex32* product, bool silent, float* out, PendingProduct& pending)
{
    if (silent)
        prim::zero (out, getSize());
    else if (pairFft == nullptr)
        inverseIntoBlocks (product, nullptr, out, nullptr);
    else if (pending.product == nullptr)
        pending = { product, out };
    else
    {
        inverseIntoBlocks (pending.product, product, pending.out, out);
        pending = {};
    }
}

void FirFilter::Partition::flush (PendingProduct& pending)
{
    if (pending.product != nullptr)
        inverseIntoBlocks (pending.product, nullptr, pending.out, nullptr);
    pending = {};
}

void FirFilter::Partition::inverseIntoBlocks (complex32* a, complex32* b, float* outA, float* outB)
{
    const int s = getSize();
    float* const resultA = outputFrame.getChannel (0);

    if (b != nullptr && pairFft != nullptr)
    {
        // the first half wraps around; the second is the linear convolution
        pairFft->inverse (a, b, outA, outB, s);
        return;
    }

    fft->inverseDestroyingSource (a, resultA, false);
    prim::copy (resultA + s, outA, s);
    if (b != nullptr)
    {
        fft->inverseDestroyingSource (b, resultA, false);
        prim::copy (resultA + s, outB, s);
    }
}

void FirFilter::Partition::process (const Signal32& input, std::vector<Signal32>& out)
{
    beginUse (Use::separate);

    const int s = getSize();
    const int frames = queueInput (input);

    if (frames > 0)
    {
        std::vector<Signal32> blocks;
        blocks.reserve (size_t (numIRs));
        for (int k = 0; k < numIRs; ++k)
            blocks.emplace_back (channels, frames * s);

        for (int j = 0; j < frames; ++j)
        {
            inputQueue.peek (frameBuffer);
            inputQueue.skip (s);
            // Channels stay apart here: a pair would leak rounding noise from one channel
            // into the other, and a channel's result must not depend on its neighbours.
            transformFrame (false);

            for (int k = 0; k < numIRs; ++k)
            {
                for (int c = 0; c < channels; ++c)
                {
                    float* const dst = blocks[size_t (k)].getChannel (c) + j * s;
                    if (isSilentProduct (k, c))
                    {
                        prim::zero (dst, s);
                        continue;
                    }
                    complex32* const product = productSpectrum.getChannel (0);
                    prim::complexMultiply (irSpectra[size_t (k)].getChannel (c), inputSpectrum.getChannel (c), product, s + 1);
                    inverseIntoBlocks (product, nullptr, dst, nullptr);
                }
            }
        }

        for (int k = 0; k < numIRs; ++k)
            outputQueues[size_t (k)].push (blocks[size_t (k)]);
    }

    const int count = std::min (numIRs, int (out.size()));
    for (int k = 0; k < count; ++k)
        takeOutput (outputQueues[size_t (k)], out[size_t (k)]);
}

void FirFilter::Partition::processSummed (const Signal32& input, Signal32& out)
{
    beginUse (Use::summed);

    const int s = getSize();
    const int frames = queueInput (input);

    if (frames > 0)
    {
        Signal32 block (numIRs, frames * s);

        for (int j = 0; j < frames; ++j)
        {
            inputQueue.peek (frameBuffer);
            inputQueue.skip (s);
            // the outputs mix every input channel already: pairs cost only rounding
            transformFrame (true);

            // summing the channels in the frequency domain leaves one inverse per response
            for (int k = 0; k < numIRs; ++k)
            {
                complex32* const product = productSpectrum.getChannel (k);
                const ComplexSignal32& ir = irSpectra[size_t (k)];

                if (channels == 0)
                    prim::zero (product, s + 1);
                else
                    prim::complexMultiply (ir.getChannel (0), inputSpectrum.getChannel (0), product, s + 1);

                for (int c = 1; c < channels; ++c)
                    prim::complexMultiplyAdd (ir.getChannel (c), inputSpectrum.getChannel (c), product, s + 1);
            }

            PendingProduct pending;
            for (int k = 0; k < numIRs; ++k)
            {
                bool silent = true;
                for (int c = 0; c < channels; ++c)
                    silent = silent && isSilentProduct (k, c);
                emitProduct (productSpectrum.getChannel (k), silent, block.getChannel (k) + j * s, pending);
            }
            flush (pending);
        }

        if (numIRs > 0)
            outputQueues[0].push (block);
    }

    if (numIRs > 0)
        takeOutput (outputQueues[0], out);
}

} // namespace orvel::audio
