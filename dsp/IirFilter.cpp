/*
 * Runs order-1 and order-2 IIR coefficient sets over multichannel signals in float and double
 * precision, with one prim::IirState per channel. makeTaps turns the coefficients into the
 * primitive's b-then-a tap layout. The IirStates helper is built over references to a filter's own
 * fields and does the allocation, retuning and clearing that both filter classes share.
 * Coefficients that cannot run leave a filter with no channels, so its process calls filter
 * nothing. IirFilter32 can also gather the states of many filters into lanes so their recursions
 * run side by side.
 */
#include "dsp/IirFilter.h"

#include <algorithm>

namespace orvel::audio
{

static int getOrder (const IirCoefficients& coefficients)
{
    return int (coefficients.numerator.size()) - 1;
}

// The primitive runs orders 1 and 2 from b0..bN, a0..aN divided by a0 in its own sample type;
// anything else would overrun its taps or divide by zero.
template <typename T>
static bool canRun (const IirCoefficients& coefficients)
{
    // An order of 2 needs three b and three a values; a0 is tested after conversion to T, so a
    // tiny double that rounds to zero in float is refused.
    const int order = getOrder (coefficients);
    return (order == 1 || order == 2)
        && coefficients.denominator.size() == coefficients.numerator.size()
        && T (coefficients.denominator[0]) != T (0);
}

/** Empty for coefficients the primitive cannot run. */
template <typename T>
static std::vector<T> makeTaps (const IirCoefficients& coefficients)
{
    if (! canRun<T> (coefficients))
        return {};

    const size_t length = coefficients.numerator.size();
    // For order 2 this gives six taps: b0, b1, b2, a0, a1, a2.
    std::vector<T> taps (2 * length);
    for (size_t i = 0; i < length; ++i)
    {
        taps[i] = T (coefficients.numerator[i]);
        taps[length + i] = T (coefficients.denominator[i]);
    }
    return taps;
}

/** The state handling both filters share: they differ only in their sample type. */
template <typename T>
struct IirStates
{
    // These are references into the owning filter, so the helper is a short-lived view made per
    // call and must not outlive it.
    std::vector<double>& numerator;
    std::vector<double>& denominator;
    std::vector<std::unique_ptr<prim::IirState<T>>>& states;
    int& order;
    int& numChannels;

    void allocate (int channels, const IirCoefficients& coefficients, const std::vector<T>& taps)
    {
        // Unrunnable coefficients or no channels clear every field, which leaves a filter of 0
        // channels that processes nothing.
        if (! canRun<T> (coefficients) || channels <= 0)
        {
            states.clear();
            numerator.clear();
            denominator.clear();
            order = 0;
            numChannels = 0;
            return;
        }

        numerator = coefficients.numerator;
        denominator = coefficients.denominator;
        order = getOrder (coefficients);
        numChannels = channels;
        // Every state, including any kept by resize, is replaced by a new one built for this order
        // and these taps.
        states.resize (size_t (channels));
        for (auto& state : states)
            state = std::make_unique<prim::IirState<T>> (order, taps.data());
    }

    void setFilter (int channels, const IirCoefficients& coefficients, const std::vector<T>& taps)
    {
        // Only the same channel count and order can keep the delay lines, because each state was
        // built for that order.
        if (numChannels > 0 && channels == numChannels && getOrder (coefficients) == order
            && canRun<T> (coefficients))
        {
            // new taps over the old delay lines: the output goes on without a restart
            for (auto& state : states)
                state->setTaps (taps.data());
            numerator = coefficients.numerator;
            denominator = coefficients.denominator;
            return;
        }

        // Any other change drops the old states first, so the filter restarts from new ones.
        states.clear();
        allocate (channels, coefficients, taps);
    }

    void reset()
    {
        for (auto& state : states)
            state->zeroDelayLine();
    }
};

//==============================================================================
IirFilter32::IirFilter32() = default;
IirFilter32::~IirFilter32() = default;

std::vector<float> IirFilter32::getIppTaps (const IirCoefficients& coefficients)
{
    return makeTaps<float> (coefficients);
}

void IirFilter32::allocate (int channels, const IirCoefficients& coefficients)
{
    // The generation is bumped even when allocation leaves the filter empty, so lanes loaded
    // earlier always see a change.
    ++generation;
    IirStates<float> { numerator, denominator, states, order, numChannels }
        .allocate (channels, coefficients, getIppTaps (coefficients));
}

void IirFilter32::setFilter (int channels, const IirCoefficients& coefficients)
{
    ++generation;
    IirStates<float> { numerator, denominator, states, order, numChannels }
        .setFilter (channels, coefficients, getIppTaps (coefficients));
}

void IirFilter32::reset()
{
    ++generation;
    IirStates<float> { numerator, denominator, states, order, numChannels }.reset();
}

void IirFilter32::process (const Signal32& input, Signal32 output)
{
    // Only the channels and samples that all three hold are filtered; output channels past the
    // filter's count are left as they were.
    const int n = std::min (input.getNumSamples(), output.getNumSamples());
    const int channels = std::min ({ numChannels, input.getNumChannels(), output.getNumChannels() });
    for (int c = 0; c < channels; ++c)
        states[size_t (c)]->process (input.getChannel (c), output.getChannel (c), n);
}

void IirFilter32::processSideBySide (IirFilter32* first, IirFilter32* second, Signal32* signals, int count)
{
    // Side by side only where every filter of a stage has one order and all filters one
    // channel count, which every signal holds, over one length; otherwise one by one.
    IirFilter32* const stages[2] = { first, second };
    int channels = -1;
    int n = -1;
    // A count of 0 is not uniform and falls to the loop below, which then does nothing.
    bool uniform = count > 0;
    for (IirFilter32* stage : stages)
    {
        if (stage == nullptr)
            continue;
        for (int k = 0; k < count && uniform; ++k)
        {
            const IirFilter32& f = stage[k];
            // Every filter must match its stage's first order, both stages must share one channel
            // count, and every signal must have the shared length and enough channels; channels
            // and n carry over from the first filter checked, across both stages.
            uniform = f.numChannels > 0 && f.order == stage[0].order && (channels < 0 || f.numChannels == channels)
                   && signals[k].getNumChannels() >= f.numChannels && (n < 0 || signals[k].getNumSamples() == n);
            channels = f.numChannels;
            n = signals[k].getNumSamples();
        }
    }

    // Fallback: each signal goes through its first filter and then its second, in place.
    if (! uniform || channels <= 0)
    {
        for (int k = 0; k < count; ++k)
            for (IirFilter32* stage : stages)
                if (stage != nullptr)
                    stage[k].process (signals[k], signals[k]);
        return;
    }

    // the lanes of a network fit on the stack; more take the heap
    constexpr int fixedLanes = 64;
    // Lanes count signals times channels: 8 signals of 2 channels make 16, which fits the stack
    // arrays; 40 signals of 2 make 80 and take the heap.
    const int numLanes = count * channels;
    float* fixedLanePointers[fixedLanes];
    prim::IirState<float>* fixedStates[2][fixedLanes];
    std::vector<float*> heapLanes;
    std::vector<prim::IirState<float>*> heapStates[2];
    float** lanes = fixedLanePointers;
    prim::IirState<float>** states[2] = { fixedStates[0], fixedStates[1] };
    if (numLanes > fixedLanes)
    {
        heapLanes.resize (size_t (numLanes));
        lanes = heapLanes.data();
        for (int s = 0; s < 2; ++s)
        {
            heapStates[s].resize (size_t (numLanes));
            states[s] = heapStates[s].data();
        }
    }

    for (int k = 0; k < count; ++k)
    {
        for (int c = 0; c < channels; ++c)
        {
            // Lane k * channels + c pairs channel c of signal k with channel c's state in filter k
            // of each present stage.
            const int lane = k * channels + c;
            lanes[lane] = signals[k].getChannel (c);
            for (int s = 0; s < 2; ++s)
                if (stages[s] != nullptr)
                    states[s][lane] = stages[s][k].states[size_t (c)].get();
        }
    }

    // A missing stage is passed as null, so the primitive runs only the other one.
    prim::IirState<float>::processSideBySide (first != nullptr ? states[0] : nullptr,
                                              second != nullptr ? states[1] : nullptr, lanes, numLanes, n);
}

void IirFilter32::loadLanes (prim::IirLanes<float>& lanes, int stage, IirFilter32* filters, int count,
                             int numChannels)
{
    prim::IirState<float>* states[prim::IirLanes<float>::maxLanes] {};
    // Null filters or 0 channels give 0 lanes, which also keeps the division below from dividing
    // by 0; lanes past the maximum are cut off.
    const int numLanes = filters != nullptr ? std::clamp (count * numChannels, 0, prim::IirLanes<float>::maxLanes) : 0;
    for (int lane = 0; lane < numLanes; ++lane)
    {
        const IirFilter32& f = filters[lane / numChannels];
        const int c = lane % numChannels;
        // Where a filter has fewer channels, that lane gets a null state.
        states[lane] = c < f.numChannels ? f.states[size_t (c)].get() : nullptr;
    }
    lanes.load (stage, states, numLanes);
}

//==============================================================================
IirFilter64::IirFilter64() = default;
IirFilter64::~IirFilter64() = default;

void IirFilter64::allocate (int channels, const IirCoefficients& coefficients)
{
    IirStates<double> { numerator, denominator, states, order, numChannels }
        .allocate (channels, coefficients, makeTaps<double> (coefficients));
}

void IirFilter64::setFilter (int channels, const IirCoefficients& coefficients)
{
    IirStates<double> { numerator, denominator, states, order, numChannels }
        .setFilter (channels, coefficients, makeTaps<double> (coefficients));
}

void IirFilter64::reset()
{
    IirStates<double> { numerator, denominator, states, order, numChannels }.reset();
}

Signal64 IirFilter64::process (const Signal64& input)
{
    // An empty filter returns the null signal rather than a signal of 0 channels.
    if (numChannels == 0)
        return {};

    const int n = input.getNumSamples();
    Signal64 output (numChannels, n);
    process (input, output, n);
    return output;
}

void IirFilter64::process (const Signal64& input, const Signal64& output, int numSamples)
{
    const int channels = std::min ({ numChannels, input.getNumChannels(), output.getNumChannels() });
    int c = 0;
    // Channels go two at a time through processPair; with 5 channels that is pairs (0,1) and
    // (2,3), then channel 4 alone below.
    for (; c + 1 < channels; c += 2)
        prim::IirState<double>::processPair (*states[size_t (c)], input.getChannel (c), output.getChannel (c),
                                             *states[size_t (c + 1)], input.getChannel (c + 1),
                                             output.getChannel (c + 1), numSamples);
    if (c < channels)
        states[size_t (c)]->process (input.getChannel (c), output.getChannel (c), numSamples);
}

} // namespace orvel::audio
