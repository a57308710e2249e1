/*
 * Runs first- and second-order IIR sections and a direct-form FIR over float or double blocks,
 * keeping each filter's state between calls so that consecutive blocks continue one stream.
 * IirState filters one channel, and processPair interleaves two biquads. processSideBySide
 * transposes many channels into tiles of lanes, which IirLanes filters using per-lane coefficient
 * and state arrays; state is loaded before each group and saved after it. DirectFir keeps the last
 * numTaps - 1 inputs, appends each block behind them, convolves, and keeps the new tail.
 */
#include "dsp/prim/PrimitiveFilters.h"

#include "dsp/prim/Primitives.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace orvel::prim
{

template <typename T>
IirState<T>::IirState (int filterOrder, const T* taps) : order (filterOrder)
{
    assert (order == 1 || order == 2);
    setTaps (taps);
}

template <typename T>
void IirState<T>::setTaps (const T* taps)
{
    // Taps hold b0..b[order] then a0..a[order], and everything is divided by a0: the second-order
    // set {2, 4, 2, 2, 1, 0.5} becomes b = {1, 2, 1}, a = {1, 0.5, 0.25}.
    const T a0 = taps[order + 1];
    for (int i = 0; i <= order; ++i)
    {
        b[i] = taps[i] / a0;
        a[i] = taps[order + 1 + i] / a0;
    }
    // Set exactly, since the recursions assume a[0] is 1 and never read it.
    a[0] = T (1);
}

template <typename T>
void IirState<T>::zeroDelayLine()
{
    z[0] = z[1] = T (0);
}

// Transposed direct form II: one state word per order.
template <typename T>
void IirState<T>::process (const T* src, T* dst, int n)
{
    // Each order keeps its state in locals for the loop and writes it back once, so the next call
    // resumes where this one stopped.
    if (order == 1)
    {
        T z0 = z[0];
        const T b0 = b[0], b1 = b[1], a1 = a[1];
        for (int i = 0; i < n; ++i)
        {
            const T x = src[i];
            const T y = b0 * x + z0;
            z0 = b1 * x - a1 * y;
            dst[i] = y;
        }
        z[0] = z0;
        return;
    }

    T z0 = z[0], z1 = z[1];
    const T b0 = b[0], b1 = b[1], b2 = b[2], a1 = a[1], a2 = a[2];
    for (int i = 0; i < n; ++i)
    {
        const T x = src[i];
        const T y = b0 * x + z0;
        z0 = b1 * x - a1 * y + z1;
        z1 = b2 * x - a2 * y;
        dst[i] = y;
    }
    z[0] = z0;
    z[1] = z1;
}

template <typename T>
void IirState<T>::processPair (IirState& a, const T* srcA, T* dstA, IirState& b, const T* srcB, T* dstB, int n)
{
    // Only two second-order sections are interleaved; any other mix runs each filter on its own,
    // giving the same result.
    if (a.order != 2 || b.order != 2)
    {
        a.process (srcA, dstA, n);
        b.process (srcB, dstB, n);
        return;
    }

    // Two independent recursions in one loop let their multiply-adds overlap; each uses the same
    // expressions as process, so the outputs match running the filters separately.
    T za0 = a.z[0], za1 = a.z[1], zb0 = b.z[0], zb1 = b.z[1];
    const T ab0 = a.b[0], ab1 = a.b[1], ab2 = a.b[2], aa1 = a.a[1], aa2 = a.a[2];
    const T bb0 = b.b[0], bb1 = b.b[1], bb2 = b.b[2], ba1 = b.a[1], ba2 = b.a[2];
    for (int i = 0; i < n; ++i)
    {
        const T x = srcA[i];
        const T u = srcB[i];
        const T y = ab0 * x + za0;
        const T v = bb0 * u + zb0;
        za0 = ab1 * x - aa1 * y + za1;
        zb0 = bb1 * u - ba1 * v + zb1;
        za1 = ab2 * x - aa2 * y;
        zb1 = bb2 * u - ba2 * v;
        dstA[i] = y;
        dstB[i] = v;
    }
    a.z[0] = za0;
    a.z[1] = za1;
    b.z[0] = zb0;
    b.z[1] = zb1;
}

namespace
{
    // The same expressions as IirState::process, so every lane rounds exactly as it would.
    template <typename T>
    inline void runOrder1 (typename IirLanes<T>::Stage& s, T* __restrict x, int lanes)
    {
        T* __restrict z0 = s.z0;
        const T* __restrict b0 = s.b0;
        const T* __restrict b1 = s.b1;
        const T* __restrict a1 = s.a1;
        for (int k = 0; k < lanes; ++k)
        {
            const T in = x[k];
            const T y = b0[k] * in + z0[k];
            z0[k] = b1[k] * in - a1[k] * y;
            x[k] = y;
        }
    }

    template <typename T>
    inline void runOrder2 (typename IirLanes<T>::Stage& s, T* __restrict x, int lanes)
    {
        T* __restrict z0 = s.z0;
        T* __restrict z1 = s.z1;
        const T* __restrict b0 = s.b0;
        const T* __restrict b1 = s.b1;
        const T* __restrict b2 = s.b2;
        const T* __restrict a1 = s.a1;
        const T* __restrict a2 = s.a2;
        for (int k = 0; k < lanes; ++k)
        {
            const T in = x[k];
            const T y = b0[k] * in + z0[k];
            z0[k] = b1[k] * in - a1[k] * y + z1[k];
            z1[k] = b2[k] * in - a2[k] * y;
            x[k] = y;
        }
    }

    template <typename T>
    inline void runStage (typename IirLanes<T>::Stage& s, T* x, int lanes)
    {
        if (s.order == 1)
            runOrder1<T> (s, x, lanes);
        else if (s.order == 2)
            runOrder2<T> (s, x, lanes);
    }

    template <typename T>
    ORVEL_VECTOR_CLONES void runRows (typename IirLanes<T>::Stage* stages, T (*rows)[IirLanes<T>::maxLanes], int m)
    {
        // whole vectors: the padding lanes filter with zero taps
        const int lanes = std::max (stages[0].count, stages[1].count);
        // The lane count is rounded up to a multiple of 16, capped at maxLanes: 5 lanes run as 16,
        // and 17 run as 32.
        const int padded = std::min ((lanes + 15) / 16 * 16, IirLanes<T>::maxLanes);
        for (int j = 0; j < m; ++j)
        {
            runStage<T> (stages[0], rows[j], padded);
            runStage<T> (stages[1], rows[j], padded);
        }
    }

    /** Samples per tile: the channels are turned into one row of lanes per sample a tile at a
        time, so the recursions read whole vectors, and the scalar stores of the turn have left
        the store buffer before those reads. */
    constexpr int tileLength = 16;
} // namespace

template <typename T>
void IirLanes<T>::load (int stage, IirState<T>* const* filters, int count)
{
    assert (stage == 0 || stage == 1);
    assert (count >= 0 && count <= maxLanes);
    Stage& s = stages[stage];
    // Resetting the stage zeroes every tap and state word, so padding lanes past count produce
    // zeros, and z1 of a first-order filter stays zero.
    s = Stage {};
    s.count = count;
    // The stage order is the highest among its filters, so a first-order filter in a second-order
    // stage runs the second-order recursion with b2 = a2 = 0.
    for (int k = 0; k < count; ++k)
        if (filters[k] != nullptr)
            s.order = std::max (s.order, filters[k]->order);

    for (int k = 0; k < count; ++k)
    {
        IirState<T>* f = filters[k];
        s.filters[k] = f;
        if (f == nullptr)
        {
            // A null filter passes its lane through unchanged: b0 = 1 with every other tap and
            // state word zero gives y = x.
            s.b0[k] = T (1);
            continue;
        }
        s.b0[k] = f->b[0];
        s.b1[k] = f->b[1];
        s.a1[k] = f->a[1];
        s.z0[k] = f->z[0];
        if (f->order == 2)
        {
            s.b2[k] = f->b[2];
            s.a2[k] = f->a[2];
            s.z1[k] = f->z[1];
        }
    }
}

template <typename T>
void IirLanes<T>::run (T (*rows)[maxLanes], int m)
{
    if (m > 0)
        runRows<T> (stages, rows, m);
}

template <typename T>
void IirLanes<T>::save()
{
    for (Stage& s : stages)
    {
        for (int k = 0; k < s.count; ++k)
        {
            IirState<T>* f = s.filters[k];
            if (f == nullptr)
                continue;
            f->z[0] = s.z0[k];
            if (f->order == 2)
                f->z[1] = s.z1[k];
        }
    }
}

template <typename T>
void IirLanes<T>::store()
{
    save();
    for (Stage& s : stages)
    {
        s.count = 0;
        s.order = 0;
    }
}

template <typename T>
void IirState<T>::processSideBySide (IirState* const* first, IirState* const* second, T* const* channels,
                                     int count, int n)
{
    if (count <= 0 || n <= 0 || (first == nullptr && second == nullptr))
        return;

    constexpr int maxLanes = IirLanes<T>::maxLanes;
    IirLanes<T> lanes;
    // tile[j][k] is sample j of lane k, so each row holds one sample of every channel in the
    // group.
    alignas (64) T tile[tileLength][maxLanes] {};

    // Channels are taken maxLanes at a time; each group's filters are loaded, run over all n
    // samples, then stored.
    for (int begin = 0; begin < count; begin += maxLanes)
    {
        const int numLanes = std::min (maxLanes, count - begin);
        if (first != nullptr)
            lanes.load (0, first + begin, numLanes);
        if (second != nullptr)
            lanes.load (1, second + begin, numLanes);

        for (int start = 0; start < n; start += tileLength)
        {
            // With n = 40, the tiles are 16, 16 and 8 samples long.
            const int m = std::min (tileLength, n - start);

            for (int k = 0; k < numLanes; ++k)
            {
                const T* __restrict src = channels[begin + k] + start;
                for (int j = 0; j < m; ++j)
                    tile[j][k] = src[j];
            }

            // Filtering is in place: each channel is read into the tile and overwritten with its
            // output.
            lanes.run (tile, m);

            for (int k = 0; k < numLanes; ++k)
            {
                T* __restrict dst = channels[begin + k] + start;
                for (int j = 0; j < m; ++j)
                    dst[j] = tile[j][k];
            }
        }

        // Writes the lane states back into the filters and clears the stages, so a stage that is
        // not loaded for the next group (null first or second) has order 0 and runs nothing.
        lanes.store();
    }
}

template class IirState<float>;
template class IirState<double>;
template class IirLanes<float>;
template class IirLanes<double>;

// The history starts as numTaps - 1 zeros, as if the stream were preceded by silence.
DirectFir::DirectFir (const float* taps, int numTaps)
    : reversedTaps (taps, taps + std::max (numTaps, 0)),
      work (size_t (std::max (numTaps - 1, 0)), 0.0f)
{
    std::reverse (reversedTaps.begin(), reversedTaps.end());
}

void DirectFir::zeroDelayLine()
{
    std::fill (work.begin(), work.end(), 0.0f);
}

void DirectFir::copyDelayLine (const DirectFir& other)
{
    // Reserving the source's capacity lets later process calls grow the history to that size
    // without reallocating.
    work.reserve (other.work.capacity());
    const auto n = long (std::min (work.size(), other.work.size()));
    // Keeps the newest shared samples at the end and zeroes the rest: a history of 5 taking from
    // one of 3 gets two zeros followed by the other's three samples.
    std::fill (work.begin(), work.end() - n, 0.0f);
    std::copy (other.work.end() - n, other.work.end(), work.end() - n);
}

void DirectFir::reserve (int n)
{
    // Leaves room for the history plus an n-sample block, so process on up to n samples does not
    // reallocate.
    work.reserve (size_t (std::max (getNumTaps() - 1, 0) + std::max (n, 0)));
}

ORVEL_VECTOR_CLONES
void DirectFir::process (const float* src, float* dst, int n)
{
    const int numTaps = getNumTaps();
    if (n <= 0)
        return;
    if (numTaps == 0)
    {
        std::fill (dst, dst + n, 0.0f);
        return;
    }

    const int history = numTaps - 1;
    work.resize (size_t (history + n));
    // src is read in full before dst is written, so src and dst may be the same buffer.
    std::memmove (work.data() + history, src, size_t (n) * sizeof (float));

    // Taps outer, samples inner, so the inner loops vectorise; four taps per pass load and
    // store each output once per four multiply-adds instead of once per tap.
    const float* __restrict w = work.data();
    const float* __restrict t = reversedTaps.data();
    float* __restrict out = dst;
    // numTaps is rounded down to a multiple of four: 6 taps run one four-tap pass, then two
    // single-tap passes.
    const int grouped = numTaps & ~3;
    int j = 0;

    // With fewer than four taps no grouped pass initialises out, so it is cleared first.
    if (grouped == 0)
        std::fill (out, out + n, 0.0f);

    for (; j < grouped; j += 4)
    {
        const float t0 = t[j], t1 = t[j + 1], t2 = t[j + 2], t3 = t[j + 3];
        const float* __restrict x = w + j;
        // The first pass assigns rather than adds, so dst needs no clearing beforehand.
        if (j == 0)
            for (int i = 0; i < n; ++i)
                out[i] = t0 * x[i] + t1 * x[i + 1] + t2 * x[i + 2] + t3 * x[i + 3];
        else
            for (int i = 0; i < n; ++i)
                out[i] += t0 * x[i] + t1 * x[i + 1] + t2 * x[i + 2] + t3 * x[i + 3];
    }

    for (; j < numTaps; ++j)
    {
        const float tj = t[j];
        const float* __restrict x = w + j;
        for (int i = 0; i < n; ++i)
            out[i] += tj * x[i];
    }

    // The last numTaps - 1 inputs become the history for the next call.
    std::memmove (work.data(), work.data() + n, size_t (history) * sizeof (float));
    work.resize (size_t (history));
}

} // namespace orvel::prim
