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

    /** Two filters over their own channels in one pass, results as from two process calls: the
        two recursions overlap instead of one waiting for the other. */
    static void processPair (IirState& a, const T* srcA, T* dstA, IirState& b, const T* srcB, T* dstB, int n);

private:
    template <typename>
    friend class IirLanes;

    int order;
    T b[3] {};
    T a[3] {};
    T z[2] {};
};

/** Up to maxLanes filters in each of two stages, run side by side a row at a time: a row
    holds one sample of every lane, and each stage runs lane k through its filter k. Taps and
    delay lines are copied in by load and the delay lines given back by store, so a caller can
    fill and drain the rows as it likes between them. The results are those of the filters'
    own process calls, value for value (but for the sign of a zero, below). */
template <typename T>
class IirLanes
{
public:
    static constexpr int maxLanes = 64;

    /** One stage's taps and delay lines, lane by lane; unused lanes stay zero. */
    struct Stage
    {
        alignas (64) T b0[maxLanes] {};
        alignas (64) T b1[maxLanes] {};
        alignas (64) T b2[maxLanes] {};
        alignas (64) T a1[maxLanes] {};
        alignas (64) T a2[maxLanes] {};
        alignas (64) T z0[maxLanes] {};
        alignas (64) T z1[maxLanes] {};
        IirState<T>* filters[maxLanes] {};
        int order = 0;
        int count = 0;
    };

    /** Stage 0 or 1 from filters[0..count), count <= maxLanes. A null filter passes its lane
        on unchanged; an order-1 filter among order-2 ones runs as order 2 with zero taps. Zeros
        are the only values these lanes may turn: -0 can come out as +0. */
    void load (int stage, IirState<T>* const* filters, int count);

    /** rows[0..m) in place through stage 0, then stage 1, each as far as it is loaded. Every
        lane up to the loaded count rounded up to 16 must hold a finite value. */
    void run (T (*rows)[maxLanes], int m);

    /** The delay lines back into the filters; the lanes stay loaded and may run on, so a
        caller can keep them from call to call and still leave every filter current. */
    void save();

    /** The delay lines back into the filters; the lanes are empty again. */
    void store();

private:
    Stage stages[2];
};

extern template class IirState<float>;
extern template class IirState<double>;
extern template class IirLanes<float>;
extern template class IirLanes<double>;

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
