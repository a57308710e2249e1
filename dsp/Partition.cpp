#include "dsp/Partition.h"

#include "dsp/Primitives.h"

#include <algorithm>
#include <cassert>

namespace orvel::audio
{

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

        complex32* const spectrum = inputSpectrum.getChannel (0);
        complex32* const product = productSpectrum.getChannel (0);
        float* const result = outputFrame.getChannel (0);

        for (int j = 0; j < frames; ++j)
        {
            inputQueue.peek (frameBuffer);
            inputQueue.skip (s);

            for (int c = 0; c < channels; ++c)
            {
                fft->forward (frameBuffer.getChannel (c), spectrum);

                for (int k = 0; k < numIRs; ++k)
                {
                    prim::complexMultiply (irSpectra[size_t (k)].getChannel (c), spectrum, product, s + 1);
                    fft->inverseDestroyingSource (product, result, false);
                    // the first half wraps around; the second is the linear convolution
                    prim::copy (result + s, blocks[size_t (k)].getChannel (c) + j * s, s);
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
        float* const result = outputFrame.getChannel (0);

        for (int j = 0; j < frames; ++j)
        {
            inputQueue.peek (frameBuffer);
            inputQueue.skip (s);

            for (int c = 0; c < channels; ++c)
                fft->forward (frameBuffer.getChannel (c), inputSpectrum.getChannel (c));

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

                fft->inverseDestroyingSource (product, result, false);
                prim::copy (result + s, block.getChannel (k) + j * s, s);
            }
        }

        if (numIRs > 0)
            outputQueues[0].push (block);
    }

    if (numIRs > 0)
        takeOutput (outputQueues[0], out);
}

} // namespace orvel::audio
