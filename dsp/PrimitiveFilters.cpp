/*
 * Implements two filter primitives that keep state across calls: IirState, a first- or
 * second-order recursive section in transposed direct form II, and DirectFir, a direct-form FIR.
 * IirState normalises its taps by a0 in setTaps and carries one state word per order from one
 * process call to the next. DirectFir keeps the last numTaps - 1 input samples and puts them in
 * front of each block, so blocks of any length join without seams. Both keep their history until
 * zeroDelayLine clears it.
 */
#include "dsp/PrimitiveFilters.h"

#include "dsp/Primitives.h"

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
    // Taps hold b0..b_order and then a0..a_order, so for order 2 taps[0..2] are b and taps[3..5]
    // are a; dividing everything by a0 puts the section in the form process expects.
    const T a0 = taps[order + 1];
    for (int i = 0; i <= order; ++i)
    {
        b[i] = taps[i] / a0;
        a[i] = taps[order + 1 + i] / a0;
    }
    // process never reads a[0]; it is set to exactly 1 so the stored coefficients show the
    // normalised form.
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
    // The first-order path uses only z[0]; z[1] stays as it was.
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

template class IirState<float>;
template class IirState<double>;

DirectFir::DirectFir (const float* taps, int numTaps)
    : reversedTaps (taps, taps + std::max (numTaps, 0)),
      work (size_t (std::max (numTaps - 1, 0)), 0.0f)
{
    // Reversed taps make out[i] the sum of t[j] * w[i + j]; with 3 taps, out[0] = h2 * x[-2] + h1
    // * x[-1] + h0 * x[0], where the x[-k] are the saved history.
    std::reverse (reversedTaps.begin(), reversedTaps.end());
}

void DirectFir::zeroDelayLine()
{
    std::fill (work.begin(), work.end(), 0.0f);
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
    // work holds the numTaps - 1 history samples followed by the new block; it reallocates only
    // when history + n exceeds any capacity it reached before.
    work.resize (size_t (history + n));
    std::memmove (work.data() + history, src, size_t (n) * sizeof (float));

    // Taps outer, samples inner, so the inner loops vectorise; four taps per pass load and
    // store each output once per four multiply-adds instead of once per tap.
    const float* __restrict w = work.data();
    const float* __restrict t = reversedTaps.data();
    float* __restrict out = dst;
    const int grouped = numTaps & ~3;
    int j = 0;

    // With fewer than four taps no grouped pass writes out, so it is zeroed before the single-tap
    // loop adds into it.
    if (grouped == 0)
        std::fill (out, out + n, 0.0f);

    for (; j < grouped; j += 4)
    {
        const float t0 = t[j], t1 = t[j + 1], t2 = t[j + 2], t3 = t[j + 3];
        const float* __restrict x = w + j;
        // The first group assigns rather than adds, which spares a separate clearing pass over
        // out.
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

    // Keeps the newest numTaps - 1 inputs as the history for the next call.
    std::memmove (work.data(), work.data() + n, size_t (history) * sizeof (float));
    work.resize (size_t (history));
}

} // namespace orvel::prim
