#pragma once

#include <vector>

namespace orvel::prim
{

/** One channel of an IIR filter of order 1 or 2. Taps are b0..bN then a0..aN and are
    normalised by a0. The delay line belongs to the filter: it survives a change of taps and
    carries history from call to call. Source and destination may be the same buffer. */
template <typename T>
class IirState
{
public:
    IirState (int order, const T* taps);

    int getOrder() const noexcept { return order; }
    void setTaps (const T* taps);
    void zeroDelayLine();
    void process (const T* src, T* dst, int n);

    /** Runs count filters side by side, each in place over its own channel of n samples:
        channel k through first[k], then, when second is given, through second[k]. Every filter
        of a stage must have that stage's order. The results are those of separate process
        calls, value for value; running the recursions next to each other lets them share
        vector registers instead of waiting on one another. */
    static void processSideBySide (IirState* const* first, IirState* const* second, T* const* channels,
                                   int count, int n);

private:
    int order;
    T b[3] {};
    T a[3] {};
    T z[2] {};
};

extern template class IirState<float>;
extern template class IirState<double>;

/** Direct-form FIR of one channel whose delay line persists across calls.
    Source and destination may be the same buffer. */
class DirectFir
{
public:
    DirectFir (const float* taps, int numTaps);

    int getNumTaps() const noexcept { return int (reversedTaps.size()); }
    void zeroDelayLine();

    /** Takes over the other's delay line, newest samples aligned (a longer line begins with
        zeros), and room for blocks as long as the other has seen. */
    void copyDelayLine (const DirectFir& other);

    void process (const float* src, float* dst, int n);

    /** Room for blocks of up to n samples, so process allocates nothing for them. */
    void reserve (int n);

private:
    std::vector<float> reversedTaps;
    std::vector<float> work; // the last numTaps - 1 inputs, then the current block
};

} // namespace orvel::prim
