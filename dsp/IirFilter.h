#pragma once

#include "dsp/IirCoefficients.h"
#include "dsp/prim/PrimitiveFilters.h"
#include "dsp/Signal.h"

#include <memory>
#include <vector>

namespace orvel::audio
{

/** One set of IIR coefficients (order 1 or 2) run over every channel of a Signal32, each
    channel with its own delay line that carries from block to block. Retuning with the same
    order and channel count keeps the delay lines, so coefficients can glide without clicks. */
class IirFilter32
{
public:
    IirFilter32();
    ~IirFilter32();
    IirFilter32 (const IirFilter32&) = delete;
    IirFilter32& operator= (const IirFilter32&) = delete;

    /** Coefficients of another order, or another channel count, restart every channel from
        silence. Coefficients the primitive cannot run (unequal lengths, orders other than 1
        and 2, a0 of 0) leave the filter empty. */
    void setFilter (int numChannels, const IirCoefficients& coefficients);

    void reset();

    /** Filters the input's samples of each of the filter's channels into the same channel of
        output, which shares its buffers with the caller's signal and may be the input itself. */
    void process (const Signal32& input, Signal32 output);

    /** Filters count signals in place, signal k through first[k] and then second[k]; either
        array may be null to skip that stage. The results are exactly those of the two process
        calls per signal, but the recursions of all filters and channels run side by side,
        which is much faster than one after another. */
    static void processSideBySide (IirFilter32* first, IirFilter32* second, Signal32* signals, int count);

    /** Stage `stage` of `lanes` from count filters: lane k * numChannels + c runs channel c of
        filters[k], or passes its input on where that filter has no such channel. Null filters
        leave the stage empty. count * numChannels must not exceed the lanes' maximum. */
    static void loadLanes (prim::IirLanes<float>& lanes, int stage, IirFilter32* filters, int count, int numChannels);

    /** Moves on with every setFilter and reset: lanes loaded from this filter are out of date
        once it differs from the value they were loaded at. */
    unsigned getGeneration() const noexcept { return generation; }

private:
    void allocate (int numChannels, const IirCoefficients& coefficients);

    /** b0..bN then a0..aN, the layout the IIR primitive takes. */
    static std::vector<float> getIppTaps (const IirCoefficients& coefficients);

    std::vector<double> numerator;
    std::vector<double> denominator;
    std::vector<std::unique_ptr<prim::IirState<float>>> states;
    int order = 0;
    int numChannels = 0;
    unsigned generation = 0;
};

/** The double-precision twin of IirFilter32, returning its result as a new signal. */
class IirFilter64
{
public:
    IirFilter64();
    ~IirFilter64();
    IirFilter64 (const IirFilter64&) = delete;
    IirFilter64& operator= (const IirFilter64&) = delete;

    void setFilter (int numChannels, const IirCoefficients& coefficients);
    void reset();

    /** A new signal of the filter's channel count and the input's length; the null signal
        from an empty filter. */
    Signal64 process (const Signal64& input);

    /** The first numSamples of the filter's channels of input into the same channels of
        output, which may be the input itself; allocates nothing. */
    void process (const Signal64& input, const Signal64& output, int numSamples);

    int getNumChannels() const noexcept { return numChannels; }

private:
    void allocate (int numChannels, const IirCoefficients& coefficients);

    std::vector<double> numerator;
    std::vector<double> denominator;
    std::vector<std::unique_ptr<prim::IirState<double>>> states;
    int order = 0;
    int numChannels = 0;
};

} // namespace orvel::audio
