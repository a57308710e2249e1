#include "dsp/FirFilter.h"

#include "dsp/MathEx.h"
#include "dsp/Partition.h"
#include "dsp/prim/Primitives.h"
#include "dsp/prim/MathConstants.h"

#include <algorithm>
#include <cmath>

namespace orvel::audio
{

FirFilter::FirFilter() = default;

FirFilter::FirFilter (const Signal32& impulseResponse, int blockSize)
{
    setImpulseResponse (impulseResponse, blockSize);
}

FirFilter::~FirFilter() = default;

namespace
{
    /** Samples at the end of the block where every channel is exactly zero. */
    int trailingSilence (const Signal32& x)
    {
        const int n = x.getNumSamples();
        int silent = n;
        for (int c = 0; c < x.getNumChannels() && silent > 0; ++c)
        {
            const float* v = x.getChannel (c);
            int i = n;
            while (i > n - silent && v[i - 1] == 0.0f)
                --i;
            silent = n - i;
        }
        return silent;
    }
} // namespace

bool FirFilter::selectsBlockMode (int blockSize)
{
    // 128 itself stays in head mode: the head already covers it
    return blockSize > maxHeadTaps && blockSize == MathEx::findNearestPowerOfTwo (blockSize);
}

void FirFilter::setImpulseResponse (const Signal32& impulseResponse, int blockSize)
{
    setMultipleIRs (std::vector<Signal32> { impulseResponse }, blockSize);
}

void FirFilter::Crossfade::blend (const float* from, float* to, std::int64_t position, int n) const noexcept
{
    using prim::pi;
    for (int i = 0; i < n; ++i)
    {
        const std::int64_t t = position + i - start;
        if (t >= length)
            break;
        const float w = t <= 0 ? 0.0f : float (0.5 - 0.5 * std::cos (pi * double (t) / double (length)));
        to[i] = from[i] + w * (to[i] - from[i]);
    }
}

void FirFilter::setResponseCrossfade (int samples) noexcept
{
    crossfadeLength = std::max (samples, 0);
    headFade.length = crossfadeLength;
    for (auto& partition : partitions)
        partition->setCrossfadeLength (crossfadeLength);
}

void FirFilter::installHead (IppFirFilter& fresh, bool keepHistory)
{
    if (! keepHistory || crossfadeLength <= 0)
    {
        std::swap (head, fresh);
        headFade.start = -1;
        headFade.waiting = false;
        return;
    }

    if (headFade.isActive())
    {
        std::swap (waitingHead, fresh);
        headFade.waiting = true;
        return;
    }

    fresh.copyHistoryFrom (head);
    std::swap (fadingHead, head);
    std::swap (head, fresh);
    headFade.start = headPosition;
}

void FirFilter::advanceHeadFade()
{
    if (! headFade.finishBefore (headPosition))
        return;

    waitingHead.copyHistoryFrom (head);
    std::swap (fadingHead, head);
    std::swap (head, waitingHead);
}

void FirFilter::finishHeadFade()
{
    if (headFade.waiting)
    {
        waitingHead.copyHistoryFrom (head);
        std::swap (head, waitingHead);
    }
    headFade.waiting = false;
    headFade.start = -1;
}

void FirFilter::finishFadesOverSilence()
{
    // what would fade out gives silence just as what fades in does, up to the new input
    if (silentInput >= maxHeadTaps)
        finishHeadFade();
    for (auto& partition : partitions)
        if (silentInput >= std::int64_t (partition->getReach()))
            partition->finishFade();
}

void FirFilter::runDeferredWork (int blockLength)
{
    // transform points: one big stage, or several small ones, per short block
    const int budget = std::max (4096, 64 * blockLength);
    for (int spent = 0; spent < budget;)
    {
        Partition* next = nullptr;
        for (auto& partition : partitions)
            if (partition->hasDeferredWork() && (next == nullptr || partition->getOutputAhead() < next->getOutputAhead()))
                next = partition.get();
        if (next == nullptr)
            return;
        spent += next->runDeferredStage();
    }
}

void FirFilter::setMultipleIRs (const std::vector<Signal32>& irs, int blockSize)
{
    if (irs.empty())
        return;

    impulseResponses = irs;

    const int newChannels = irs.front().getNumChannels();
    const bool sameShape = numIRs == int (irs.size()) && irChannels == newChannels;
    if (! sameShape)
        partitions.clear();

    numIRs = int (irs.size());
    irChannels = newChannels;

    int position = 0;
    int g = maxHeadTaps;
    int b = maxHeadTaps;

    if (selectsBlockMode (blockSize))
    {
        if (blockMode != blockSize)
            partitions.clear();
        blockMode = blockSize;

        if (partitions.empty())
            partitions.push_back (std::make_unique<Partition> (irChannels, numIRs, 0, blockSize));
        partitions.front()->setCrossfadeLength (crossfadeLength);
        partitions.front()->setImpulseResponses (irs);

        position = 1;
        g = b = blockSize;
    }
    else
    {
        const bool wasHeadMode = blockMode < 0;
        if (! wasHeadMode)
            partitions.clear();
        blockMode = -1;

        std::vector<Signal32> heads;
        heads.reserve (irs.size());
        for (const Signal32& ir : irs)
            heads.push_back (ir.extractSection (0, std::min (ir.getNumSamples(), maxHeadTaps)));
        IppFirFilter fresh;
        fresh.setFilter (heads);
        installHead (fresh, wasHeadMode && sameShape);
    }

    const int length = irs.front().getNumSamples();
    if (b < length)
        position = layOutPartitions (position, g, b, length);

    partitions.resize (size_t (position));
    finishFadesOverSilence();
}

void FirFilter::adoptResponses (FirFilter& prepared, int blockSize)
{
    if (prepared.numIRs == 0)
        return;

    const int mode = selectsBlockMode (blockSize) ? blockSize : -1;
    if (prepared.blockMode != mode)
    {
        setMultipleIRs (prepared.impulseResponses, blockSize);
    }
    else
    {
        // What setMultipleIRs keeps, this keeps: partitions of an unchanged place and size
        // with their history when the shape and the mode stay; the others come fresh. What
        // is replaced goes to `prepared`, to be freed after the caller's lock.
        std::vector<std::unique_ptr<Partition>> replaced;
        const bool keeps = numIRs == prepared.numIRs && irChannels == prepared.irChannels && blockMode == mode;
        if (! keeps)
            replaced.swap (partitions);

        for (size_t p = 0; p < prepared.partitions.size(); ++p)
        {
            auto& fresh = prepared.partitions[p];
            fresh->setCrossfadeLength (crossfadeLength);
            if (p < partitions.size() && partitions[p]->getSize() == fresh->getSize()
                && partitions[p]->getNumSegments() == fresh->getNumSegments())
                partitions[p]->takeImpulseResponses (*fresh);
            else if (p < partitions.size())
                std::swap (partitions[p], fresh);
            else
                partitions.push_back (std::move (fresh));
        }
        for (size_t p = prepared.partitions.size(); p < partitions.size(); ++p)
            replaced.push_back (std::move (partitions[p]));
        partitions.resize (prepared.partitions.size());

        for (auto& old : prepared.partitions)
            if (old != nullptr)
                replaced.push_back (std::move (old));
        prepared.partitions.swap (replaced);

        // the head takes its new taps as setMultipleIRs gives them
        if (mode < 0)
            installHead (prepared.head, keeps);

        impulseResponses.swap (prepared.impulseResponses);
        numIRs = prepared.numIRs;
        irChannels = prepared.irChannels;
        blockMode = mode;
    }

    // without a layout: what it still holds only waits to be freed
    prepared.numIRs = 0;
    prepared.irChannels = 0;
    prepared.blockMode = -1;

    finishFadesOverSilence();
}

int FirFilter::layOutPartitions (int position, int g, int b, int length)
{
    // Groups of segmentsPerSize segments per size, the size doubling from group to group: a
    // group shares one forward transform per frame, and from the second group on every
    // offset is at least twice its size, so big frames have time to be spread over calls.
    // The group count follows the length alone, so longer or shorter responses keep the
    // groups they share, history and all; segments past the end are silent and cost nothing.
    while (g < length)
    {
        placePartition (position++, g, b, segmentsPerSize);
        g += segmentsPerSize * b;
        b *= 2;
    }
    return position;
}

void FirFilter::placePartition (int position, int offset, int size, int count)
{
    // Within one mode every position always has the same offset, so a partition of the right
    // size is kept with its history and only gets new spectra.
    const auto index = size_t (position);
    if (index >= partitions.size())
        partitions.push_back (std::make_unique<Partition> (irChannels, numIRs, offset, size, count));
    else if (partitions[index]->getSize() != size || partitions[index]->getNumSegments() != count)
        partitions[index] = std::make_unique<Partition> (irChannels, numIRs, offset, size, count);

    partitions[index]->setCrossfadeLength (crossfadeLength);

    partitions[index]->setImpulseResponses (impulseResponses);
}

void FirFilter::setInputBlockSize (int blockSize)
{
    // an empty block says nothing about the coming ones; re-laying out would lose the history
    if (blockSize == 0)
        return;

    const int mode = selectsBlockMode (blockSize) ? blockSize : -1;
    if (mode == blockMode || impulseResponses.empty())
        return;

    setMultipleIRs (impulseResponses, mode);
}

void FirFilter::reset()
{
    for (auto& partition : partitions)
        partition->reset();

    // without history there is nothing to fade from
    finishHeadFade();
    headPosition = 0;
    head.reset();
    silentInput = endlessSilence;
}

void FirFilter::noteInput (const Signal32& x)
{
    // judged on the history before the block: the block itself must still fade
    finishFadesOverSilence();

    const int n = x.getNumSamples();
    const int silent = trailingSilence (x);
    silentInput = silent == n ? std::min (silentInput + n, endlessSilence) : silent;
}

Signal32 FirFilter::prepareInput (const Signal32& input) const
{
    // Every piece copies what it keeps, so the caller's block serves as it is where its
    // channels match. Missing channels are silent, surplus ones are not convolved.
    if (input.getNumChannels() == irChannels)
        return input;

    const int n = input.getNumSamples();
    Signal32 copy (irChannels, n);
    const int shared = std::min (irChannels, input.getNumChannels());
    for (int c = 0; c < shared; ++c)
        prim::copy (input.getChannel (c), copy.getChannel (c), n);
    return copy;
}

namespace
{
    /** Makes `block` a block of `channels` x at least n samples; allocates only to grow. */
    void fit (Signal32& block, int channels, int n)
    {
        if (block.isNull() || block.getNumChannels() != channels || block.getNumSamples() < n)
            block = Signal32 (channels, n);
    }

    void fit (std::vector<Signal32>& blocks, int count, int channels, int n)
    {
        blocks.resize (size_t (count));
        for (auto& block : blocks)
            fit (block, channels, n);
    }
} // namespace

std::vector<Signal32> FirFilter::processMultiple (const Signal32& input)
{
    if (numIRs == 0)
        return {};

    std::vector<Signal32> result;
    result.reserve (size_t (numIRs));
    for (int k = 0; k < numIRs; ++k)
        result.emplace_back (irChannels, input.getNumSamples());
    processMultiple (input, result);
    return result;
}

void FirFilter::processMultiple (const Signal32& input, std::vector<Signal32>& result)
{
    if (numIRs == 0)
        return;

    const Signal32 x = prepareInput (input);
    const int n = x.getNumSamples();
    noteInput (x);

    size_t first = 0;

    if (blockMode <= 0)
    {
        advanceHeadFade();
        head.process (x, result);
        // grown with the block, not when a fade comes
        fit (fadeResults, numIRs, irChannels, n);
        if (headFade.covers (headPosition, n))
        {
            fadingHead.process (x, fadeResults);
            for (size_t k = 0; k < result.size() && k < fadeResults.size(); ++k)
                for (int c = 0; c < result[k].getNumChannels(); ++c)
                    headFade.blend (fadeResults[k].getChannel (c), result[k].getChannel (c), headPosition, n);
        }
        headPosition += n;
    }
    else
    {
        partitions.front()->process (x, result);
        first = 1;
    }

    if (first < partitions.size())
    {
        for (size_t p = first; p < partitions.size(); ++p)
            partitions[p]->process (x, result, true);
        runDeferredWork (n);
    }
}

Signal32 FirFilter::process (const Signal32& input)
{
    // before any response there is nothing to convolve with: silence of the input's shape
    if (numIRs == 0)
        return Signal32 (input.getNumChannels(), input.getNumSamples());

    // the head or the first partition writes every sample
    Signal32 output = Signal32::forOverwrite (irChannels, input.getNumSamples());
    process (input, output);
    return output;
}

void FirFilter::process (const Signal32& input, Signal32& output)
{
    if (numIRs == 0)
    {
        for (int c = 0; c < output.getNumChannels(); ++c)
            prim::zero (output.getChannel (c), input.getNumSamples());
        return;
    }

    // the other responses' results go to blocks kept for them
    fit (firstResults, numIRs, irChannels, input.getNumSamples());
    Signal32 kept = output;
    std::swap (firstResults.front(), kept);
    processMultiple (input, firstResults);
    std::swap (firstResults.front(), kept);
}

Signal32 FirFilter::processSummed (const Signal32& input)
{
    if (numIRs == 0)
        return Signal32 (0, input.getNumSamples());

    Signal32 result = Signal32::forOverwrite (numIRs, input.getNumSamples());
    processSummed (input, result);
    return result;
}

void FirFilter::processSummed (const Signal32& input, Signal32& result)
{
    if (numIRs == 0)
        return;

    const Signal32 x = prepareInput (input);
    const int n = x.getNumSamples();
    noteInput (x);

    size_t first = 0;

    if (blockMode <= 0)
    {
        advanceHeadFade();
        head.processSummed (x, result);
        fit (fadeScratch, numIRs, n);
        if (headFade.covers (headPosition, n))
        {
            fadingHead.processSummed (x, fadeScratch);
            for (int k = 0; k < numIRs; ++k)
                headFade.blend (fadeScratch.getChannel (k), result.getChannel (k), headPosition, n);
        }
        headPosition += n;
    }
    else
    {
        partitions.front()->processSummed (x, result);
        first = 1;
    }

    if (first < partitions.size())
    {
        for (size_t p = first; p < partitions.size(); ++p)
            partitions[p]->processSummed (x, result, true);
        runDeferredWork (n);
    }
}

} // namespace orvel::audio
