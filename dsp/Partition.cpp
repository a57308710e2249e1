#include "dsp/Partition.h"

#include "dsp/prim/Primitives.h"

#include <algorithm>
#include <cassert>
#include <cmath>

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

FirFilter::Partition::Partition (int numChannels, int numResponses, int segmentOffset, int size, int numSegments)
    : numIRs (numResponses),
      channels (numChannels),
      fftSize (2 * size),
      transformCost (3.0 * double (fftSize) * std::log2 (double (fftSize))),
      count (segmentOffset > 0 ? std::max (numSegments, 1) : 1),
      frameBuffer (numChannels, 2 * size),
      history (count * numChannels, size + 1),
      productSpectrum (numResponses, size + 1),
      outputFrame (1, 2 * size),
      offset (segmentOffset),
      fft (std::make_unique<prim::RealFft> (2 * size))
{
    silentHistory.assign (size_t (std::max (count * channels, 0)), 1);

    // the other two sets only ever receive sets that were installed
    const int rows = std::max (numIRs * channels, 0);
    current.spectra.resize (size_t (std::max (numResponses, 0)));
    for (auto& spectrum : current.spectra)
        spectrum = ComplexSignal32 (count * channels, size + 1);
    current.silent.assign (size_t (rows * count), 1);
    if (offset == 0)
        current.reversed = Signal32 (rows, size);

    if (offset == 0)
    {
        currentBase.rows = Signal32 (rows, size);
        previousBase.rows = Signal32 (rows, size);
        fadeRows = Signal32 (rows, size);
    }
    else
    {
        // a row per response and channel covers both uses
        const int maxRows = std::max ({ rows, numIRs, 1 });
        fadeRows = Signal32 (maxRows, size);
        frameRows = Signal32 (maxRows, size);
        frameProducts = ComplexSignal32 (maxRows, size + 1);
        fadeProducts = ComplexSignal32 (maxRows, size + 1);
        frameSilent.assign (size_t (maxRows), 0);
        fadeSilent.assign (size_t (maxRows), 0);

        inputRings.resize (size_t (std::max (channels, 0)));
        for (auto& ring : inputRings)
            ring.setLength (2 * size);
        // computed output never runs more than o plus one piece of input ahead
        outputRings.resize (size_t (maxRows));
        for (auto& ring : outputRings)
            ring.setLength (segmentOffset + 2 * size);

        // Small partitions cost little at once; big ones with room before their output is due
        // spread their transforms over the calls in between.
        deferring = size >= minDeferredSize && segmentOffset - size >= minDeferredSlack;
    }

    if (fftSize <= maxPairedFftSize && (numChannels > 1 || numResponses > 1))
        pairFft = std::make_unique<prim::RealFftPair> (fftSize);

    reset();
}

FirFilter::Partition::~Partition() = default;

void FirFilter::Partition::reset()
{
    // The rings hold zeros: the queue starts with a silent frame of history and as many more
    // as put the output frames at multiples of s; the output before the first of them, which
    // no input reaches yet, is ready as zeros.
    for (auto& ring : inputRings)
        ring.clear();
    for (auto& ring : outputRings)
        ring.clear();
    queued = offset > 0 ? getSize() + offset % getSize() : 0;
    outputAhead = offset > 0 ? offset - offset % getSize() : 0;
    std::fill (silentHistory.begin(), silentHistory.end(), char (1));
    frames = 0;

    for (int c = 0; c < channels; ++c)
        prim::zero (frameBuffer.getChannel (c), fftSize);
    fill = 0;
    currentBase.fill = previousBase.fill = -1;
    pending = {};

    // without history there is nothing to fade from
    finishFade();
    computed = 0;
    use = Use::none;
}

void FirFilter::Partition::setImpulseResponses (const std::vector<Signal32>& irs)
{
    const int s = getSize();
    const float scale = 1.0f / float (fftSize);
    const int numGiven = std::min (numIRs, int (irs.size()));

    // built apart, then installed as a set taken over from elsewhere would be
    Responses fresh;
    fresh.spectra = current.spectra;
    fresh.silent = current.silent;
    if (offset == 0)
        fresh.reversed = Signal32 (numIRs * channels, s);

    for (int k = 0; k < numGiven; ++k)
    {
        const Signal32& ir = irs[size_t (k)];
        ComplexSignal32 spectrum (count * channels, s + 1);
        std::vector<float> segment (static_cast<size_t> (fftSize));

        for (int j = 0; j < count; ++j)
        {
            const int from = offset + j * s;
            const int m = std::min (s, ir.getNumSamples() - from);
            for (int c = 0; c < channels; ++c)
            {
                // a response with fewer channels than the input counts as silent in the others
                std::fill (segment.begin(), segment.end(), 0.0f);
                if (m > 0 && c < ir.getNumChannels())
                    prim::copy (ir.getChannel (c) + from, segment.data(), m);

                if (offset == 0)
                {
                    float* r = fresh.reversed.getChannel (k * channels + c);
                    for (int i = 0; i < s; ++i)
                        r[s - 1 - i] = segment[size_t (i)];
                }

                complex32* const bins = spectrum.getChannel (j * channels + c);
                if (m <= 0 || c >= ir.getNumChannels())
                {
                    // past the response's end, or a channel it lacks: no transform needed
                    prim::zero (bins, s + 1);
                    fresh.silent[size_t ((k * count + j) * channels + c)] = 1;
                    continue;
                }
                fft->forward (segment.data(), bins);
                prim::multiply (scale, &bins->re, 2 * (s + 1));
                fresh.silent[size_t ((k * count + j) * channels + c)] = isAllZero (bins, s + 1) ? 1 : 0;
            }
        }

        fresh.spectra[size_t (k)] = spectrum;
    }

    install (fresh);
}

void FirFilter::Partition::takeImpulseResponses (Partition& other) noexcept
{
    install (other.current);
}

void FirFilter::Partition::finishFade() noexcept
{
    switchFrame = -1;
    if (! fade.isActive() && ! fade.waiting)
        return;

    if (fade.waiting)
        std::swap (current, waiting);
    fade.waiting = false;
    fade.start = -1;
    currentBase.fill = previousBase.fill = -1;
}

void FirFilter::Partition::install (Responses& fresh) noexcept
{
    currentBase.fill = previousBase.fill = -1;

    if (! hasResponses || (fade.length <= 0 && (fade.isActive() || offset == 0)))
    {
        std::swap (current, fresh);
        hasResponses = true;
        return;
    }

    if (fade.length <= 0)
    {
        // Windows taken from now on meet the new set; the ones before still leave through
        // the old segments. A switch already under way keeps its old set and its frame.
        if (switchFrame < 0)
        {
            std::swap (previous, current);
            switchFrame = frames;
        }
        std::swap (current, fresh);
        return;
    }

    // a fade blends whole results: a switch under way ends first
    switchFrame = -1;

    if (fade.isActive())
    {
        std::swap (waiting, fresh);
        fade.waiting = true;
        return;
    }

    // the old set fades out from the first output sample not computed yet
    std::swap (previous, current);
    std::swap (current, fresh);
    fade.start = computed;
}

void FirFilter::Partition::advanceFade (std::int64_t position) noexcept
{
    if (! fade.finishBefore (position))
        return;

    std::swap (previous, current);
    std::swap (current, waiting);
    currentBase.fill = previousBase.fill = -1;
}

void FirFilter::Partition::beginUse (Use newUse)
{
    if (use != newUse && use != Use::none)
        reset();
    use = newUse;
}

void FirFilter::Partition::transformChannel (int c, int slot)
{
    if (c >= channels)
        return;
    const bool silent = isAllZero (frameBuffer.getChannel (c), fftSize);
    silentHistory[size_t (slot * channels + c)] = silent ? 1 : 0;
    if (! silent)
        fft->forward (frameBuffer.getChannel (c), windowSpectrum (slot, c));
}

void FirFilter::Partition::transformFrame (bool pairing, int slot)
{
    const bool pairs = pairing && pairFft != nullptr && fftSize <= maxPairedForwardFftSize;
    int waitingChannel = -1; // a sounding channel that waits for a partner
    for (int c = 0; c < channels; ++c)
    {
        if (! pairs)
        {
            transformChannel (c, slot);
            continue;
        }

        const bool silent = isAllZero (frameBuffer.getChannel (c), fftSize);
        silentHistory[size_t (slot * channels + c)] = silent ? 1 : 0;

        if (silent)
            continue;
        if (waitingChannel < 0)
            waitingChannel = c;
        else
        {
            pairFft->forward (frameBuffer.getChannel (waitingChannel), frameBuffer.getChannel (c),
                              windowSpectrum (slot, waitingChannel), windowSpectrum (slot, c));
            waitingChannel = -1;
        }
    }

    if (waitingChannel >= 0)
        fft->forward (frameBuffer.getChannel (waitingChannel), windowSpectrum (slot, waitingChannel));
}

void FirFilter::Partition::emitProduct (complex32* product, bool silent, float* out, PendingProduct& waitingProduct)
{
    if (silent)
        prim::zero (out, getSize());
    else if (pairFft == nullptr)
        inverseIntoBlocks (product, nullptr, out, nullptr);
    else if (waitingProduct.product == nullptr)
        waitingProduct = { product, out };
    else
    {
        inverseIntoBlocks (waitingProduct.product, product, waitingProduct.out, out);
        waitingProduct = {};
    }
}

void FirFilter::Partition::flush (PendingProduct& waitingProduct)
{
    if (waitingProduct.product != nullptr)
        inverseIntoBlocks (waitingProduct.product, nullptr, waitingProduct.out, nullptr);
    waitingProduct = {};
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

void FirFilter::Partition::convolveSeparate (const Responses& set, int k, int c, float* dst)
{
    const int s = getSize();
    if (isSilentProduct (set, k, 0, 0, c))
    {
        prim::zero (dst, s);
        return;
    }
    complex32* const product = productSpectrum.getChannel (0);
    prim::complexMultiply (set.spectra[size_t (k)].getChannel (c), windowSpectrum (0, c), product, s + 1);
    inverseIntoBlocks (product, nullptr, dst, nullptr);
}

void FirFilter::Partition::convolveSummed (const Responses& set, Signal32& dst, int at)
{
    const int s = getSize();

    // summing the channels in the frequency domain leaves one inverse per response
    PendingProduct waitingProduct;
    for (int k = 0; k < numIRs; ++k)
    {
        complex32* const product = productSpectrum.getChannel (k);
        const ComplexSignal32& ir = set.spectra[size_t (k)];
        bool silent = true;
        for (int c = 0; c < channels; ++c)
        {
            if (isSilentProduct (set, k, 0, 0, c))
                continue;
            if (silent)
                prim::complexMultiply (ir.getChannel (c), windowSpectrum (0, c), product, s + 1);
            else
                prim::complexMultiplyAdd (ir.getChannel (c), windowSpectrum (0, c), product, s + 1);
            silent = false;
        }
        emitProduct (product, silent, dst.getChannel (k) + at, waitingProduct);
    }
    flush (waitingProduct);
}

void FirFilter::Partition::process (const Signal32& input, std::vector<Signal32>& out, bool add)
{
    assert (offset > 0 || ! add);
    beginUse (Use::separate);
    if (offset == 0)
        processImmediate (input, &out, nullptr);
    else
        processQueued (input, &out, nullptr, add);
}

void FirFilter::Partition::processSummed (const Signal32& input, Signal32& out, bool add)
{
    assert (offset > 0 || ! add);
    beginUse (Use::summed);
    if (offset == 0)
        processImmediate (input, nullptr, &out);
    else
        processQueued (input, nullptr, &out, add);
}

void FirFilter::Partition::processQueued (const Signal32& input, std::vector<Signal32>* separate, Signal32* summed, bool add)
{
    assert (input.isNull() || input.getNumChannels() >= channels);
    const int s = getSize();
    const int n = input.getNumSamples();
    const bool sum = summed != nullptr;

    // most short blocks complete no frame: no call to find that out
    if (queued >= 2 * s)
        takeFrames (sum);
    for (int done = 0; done < n;)
    {
        // pieces up to the next complete frame: the ring keeps every window whole
        const int m = std::min (n - done, 2 * s - queued);
        for (int c = 0; c < channels; ++c)
            inputRings[size_t (c)].write (input.getChannel (c) + done, m);
        queued += m;
        if (queued >= 2 * s)
            takeFrames (sum);

        // a frame may wait only while the output already computed covers the piece
        if (pending.stage >= 0 && outputAhead < m)
            finishFrame();
        takeOutput (m, done, separate, summed, add);
        done += m;
    }
}

void FirFilter::Partition::takeFrames (bool summed)
{
    const int s = getSize();
    while (queued >= 2 * s)
    {
        // one frame waits at most: the one before is done first
        if (pending.stage >= 0)
            finishFrame();
        for (int c = 0; c < channels; ++c)
            inputRings[size_t (c)].read (queued, frameBuffer.getChannel (c), 2 * s);
        queued -= s;
        beginFrame (summed);
        pending.frame = frames++;
        if (! deferring)
            finishFrame();
    }
}

void FirFilter::Partition::takeOutput (int n, int at, std::vector<Signal32>* separate, Signal32* summed, bool add)
{
    const int have = std::min (outputAhead, n);
    const int rows = numRows (summed != nullptr);
    for (int r = 0; r < rows; ++r)
    {
        const int k = summed != nullptr ? r : r / channels;
        if (summed == nullptr && k >= int (separate->size()))
            break;
        float* const dst = summed != nullptr ? summed->getChannel (r) + at : (*separate)[size_t (k)].getChannel (r % channels) + at;
        const SampleRing& ring = outputRings[size_t (r)];
        if (add)
        {
            // straight from the ring's storage: no copy to add afterwards
            const int start = ring.positionOf (outputAhead);
            const int first = std::min (have, ring.getLength() - start);
            prim::add (ring.data() + start, dst, first);
            // the wrap, rarely met by a short block
            if (have > first)
                prim::add (ring.data(), dst + first, have - first);
            continue;
        }
        ring.read (outputAhead, dst, have);
        prim::zero (dst + have, n - have);
    }
    outputAhead -= have;
}

void FirFilter::Partition::beginFrame (bool summed)
{
    pending = {};
    pending.stage = 0;
    pending.summed = summed;
}

void FirFilter::Partition::finishFrame()
{
    while (pending.stage >= 0)
        runDeferredStage();
}

template <typename Choose>
bool FirFilter::Partition::accumulateRow (int r, Choose choose, complex32* product)
{
    const int bins = getSize() + 1;
    const int k = pending.summed ? r : r / channels;
    const int firstChannel = pending.summed ? 0 : r % channels;
    const int endChannel = pending.summed ? channels : firstChannel + 1;
    bool silent = true;

    // the sounding products gathered, and summed several at a time in one pass
    constexpr int batch = 16;
    const complex32* responses[batch];
    const complex32* windows[batch];
    int gathered = 0;
    const auto sum = [&] {
        prim::complexMultiplySum (responses, windows, gathered, product, bins, ! silent);
        silent = silent && gathered == 0;
        gathered = 0;
    };

    // frames before the last reset are silent, and so are the slots they would use
    for (int j = 0; j < count && j <= pending.frame; ++j)
    {
        const std::int64_t frame = pending.frame - j;
        const int slot = int (frame % count);
        const Responses& set = choose (frame);
        for (int c = firstChannel; c < endChannel; ++c)
        {
            if (isSilentProduct (set, k, j, slot, c))
                continue;
            responses[gathered] = set.spectra[size_t (k)].getChannel (j * channels + c);
            windows[gathered] = windowSpectrum (slot, c);
            if (++gathered == batch)
                sum();
        }
    }
    if (gathered > 0)
        sum();
    return ! silent;
}

bool FirFilter::Partition::invertNextRows()
{
    const int s = getSize();
    const int rows = numRows (pending.summed);
    const int total = pending.fading ? 2 * rows : rows;
    const auto product = [&] (int r) { return r < rows ? frameProducts.getChannel (r) : fadeProducts.getChannel (r - rows); };
    const auto out = [&] (int r) { return r < rows ? frameRows.getChannel (r) : fadeRows.getChannel (r - rows); };
    const auto silent = [&] (int r) { return (r < rows ? frameSilent[size_t (r)] : fadeSilent[size_t (r - rows)]) != 0; };

    // silent rows are zeros at once: a pair leaks rounding noise from one half into the other
    const auto nextSounding = [&] (int r, int end) {
        for (; r < end && silent (r); ++r)
            prim::zero (out (r), s);
        return r;
    };

    int& r = pending.row;
    const int end = r < rows ? rows : total;
    const int a = nextSounding (r, end);
    if (a < end)
    {
        // Channels kept apart never pair: a channel's result must not depend on its neighbours.
        int b = pending.summed && pairFft != nullptr ? nextSounding (a + 1, end) : end;
        if (b >= end)
            b = -1;
        inverseIntoBlocks (product (a), b >= 0 ? product (b) : nullptr, out (a), b >= 0 ? out (b) : nullptr);
        r = (b >= 0 ? b : a) + 1;
    }
    r = nextSounding (std::min (r, end), end);
    return r >= total;
}

int FirFilter::Partition::runDeferredStage()
{
    const int s = getSize();
    const int slot = int (pending.frame % count);
    const int rows = numRows (pending.summed);
    switch (pending.stage)
    {
        case -1:
            return 0;

        case 0:
            if (pending.summed && fftSize <= maxPairedForwardFftSize)
            {
                transformFrame (true, slot);
                pending.stage = 1;
                pending.row = 0;
                return fftSize;
            }

            // unpaired: a transform per channel and stage
            transformChannel (pending.row++, slot);
            if (pending.row >= channels)
            {
                pending.stage = 1;
                pending.row = 0;
            }
            return fftSize;

        case 1:
        {
            // a row of products per stage: the segments of a big size add up to a transform's work
            if (pending.row == 0)
            {
                advanceFade (computed);
                pending.position = computed;
                pending.fading = fade.covers (computed, s);
                computed += s;
                // the oldest window this frame reads came after the switch: the old set is done
                if (switchFrame >= 0 && pending.frame - (count - 1) >= switchFrame)
                    switchFrame = -1;
            }

            const int r = pending.row++;
            int products = 0;
            if (pending.fading)
            {
                frameSilent[size_t (r)] = accumulateRow (r, [this] (std::int64_t) -> const Responses& { return current; },
                                                         frameProducts.getChannel (r)) ? 0 : 1;
                fadeSilent[size_t (r)] = accumulateRow (r, [this] (std::int64_t) -> const Responses& { return previous; },
                                                        fadeProducts.getChannel (r)) ? 0 : 1;
                products = 2;
            }
            else
            {
                frameSilent[size_t (r)] = accumulateRow (r, [this] (std::int64_t frame) -> const Responses& { return setForFrame (frame); },
                                                         frameProducts.getChannel (r)) ? 0 : 1;
                products = 1;
            }

            if (pending.row >= rows)
            {
                pending.stage = 2;
                pending.row = 0;
            }
            const int perRow = pending.summed ? channels : 1;
            return std::max (1, products * count * perRow * fftSize / 8);
        }

        default:
            break;
    }

    if (! invertNextRows())
        return fftSize;

    if (pending.fading)
        for (int r = 0; r < rows; ++r)
            fade.blend (fadeRows.getChannel (r), frameRows.getChannel (r), pending.position, s);

    assert (outputAhead + s <= outputRings.front().getLength());
    for (int r = 0; r < rows; ++r)
        outputRings[size_t (r)].write (frameRows.getChannel (r), s);
    outputAhead += s;
    pending.stage = -1;
    return fftSize;
}

void FirFilter::Partition::processImmediate (const Signal32& input, std::vector<Signal32>* separate, Signal32* summed)
{
    assert (input.isNull() || input.getNumChannels() >= channels);
    const int s = getSize();
    const int n = input.getNumSamples();
    const bool sum = summed != nullptr;

    for (int done = 0; done < n;)
    {
        const int m = std::min (s - fill, n - done);
        for (int c = 0; c < channels; ++c)
            prim::copy (input.getChannel (c) + done, frameBuffer.getChannel (c) + s + fill, m);
        const int first = fill;
        fill += m;

        advanceFade (computed);
        bool transformed = false;
        answerPiece (current, currentBase, first, fill, sum, transformed, summed, separate, done);
        if (fade.covers (computed, m))
        {
            answerPiece (previous, previousBase, first, fill, sum, transformed, &fadeRows, nullptr, 0);
            const int rows = numRows (sum);
            for (int r = 0; r < rows; ++r)
            {
                float* const to = sum ? summed->getChannel (r) + done
                                      : (*separate)[size_t (r / std::max (channels, 1))].getChannel (r % channels) + done;
                fade.blend (fadeRows.getChannel (r), to, computed, m);
            }
        }
        computed += m;
        done += m;

        if (fill == s)
        {
            // the frame becomes the history half of the next window
            for (int c = 0; c < channels; ++c)
            {
                prim::copy (frameBuffer.getChannel (c) + s, frameBuffer.getChannel (c), s);
                prim::zero (frameBuffer.getChannel (c) + s, s);
            }
            fill = 0;
            currentBase.fill = previousBase.fill = -1;
        }
    }
}

namespace
{
    /** sum of a[i] b[i]; eight partial sums, so the loop vectorises without reordering flags. */
    float dot (const float* __restrict a, const float* __restrict b, int n)
    {
        float acc[8] {};
        int i = 0;
        for (; i + 8 <= n; i += 8)
            for (int j = 0; j < 8; ++j)
                acc[j] += a[i + j] * b[i + j];
        float sum = 0.0f;
        for (; i < n; ++i)
            sum += a[i] * b[i];
        return sum + ((acc[0] + acc[4]) + (acc[1] + acc[5])) + ((acc[2] + acc[6]) + (acc[3] + acc[7]));
    }
} // namespace

void FirFilter::Partition::answerPiece (const Responses& set, Base& base, int first, int end, bool summed, bool& transformed,
                                        Signal32* dst, std::vector<Signal32>* separate, int at)
{
    const int s = getSize();
    const int rows = numRows (summed);
    const auto destination = [&] (int r) {
        return dst != nullptr ? dst->getChannel (r) + at
                              : (*separate)[size_t (r / channels)].getChannel (r % channels) + at;
    };

    // Multiply-adds per row of the direct part, against a transform of the window per row
    // (its share of the forward transforms, a product and an inverse); the transform is
    // taken once the direct work since the last one would pay for it.
    const int m = end - first;
    const double direct = double (m) * (0.5 * double (first + end + 1) - double (std::max (base.fill, 0)));
    const double transform = transformCost;

    if (base.fill < 0 || base.directCost + direct > transform)
    {
        if (! transformed)
        {
            transformFrame (summed, 0);
            transformed = true;
        }
        if (summed)
            convolveSummed (set, base.rows, 0);
        else
            for (int r = 0; r < rows; ++r)
                convolveSeparate (set, r / channels, r % channels, base.rows.getChannel (r));
        base.fill = end;
        base.directCost = 0.0;

        for (int r = 0; r < rows; ++r)
            prim::copy (base.rows.getChannel (r) + first, destination (r), m);
        return;
    }

    // the result of the window as it was, plus the samples that came since, directly
    base.directCost += direct;
    const int from = base.fill;
    for (int r = 0; r < rows; ++r)
    {
        float* const out = destination (r);
        const float* const b = base.rows.getChannel (r);
        for (int i = first; i < end; ++i)
            out[i - first] = b[i];

        for (int c = 0; c < channels; ++c)
        {
            const int k = summed ? r : r / channels;
            if (! summed && c != r % channels)
                continue;
            if (set.silent[size_t (k * channels + c)] != 0)
                continue;

            const float* const x = frameBuffer.getChannel (c) + s + from;
            const float* const h = set.reversed.getChannel (k * channels + c) + (s - 1 + from);
            for (int i = first; i < end; ++i)
                out[i - first] += dot (x, h - i, i - from + 1);
        }
    }
}

} // namespace orvel::audio
