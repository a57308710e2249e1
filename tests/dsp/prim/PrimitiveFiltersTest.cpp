#include "dsp/prim/PrimitiveFilters.h"
#include "dsp/prim/Primitives.h"
#include "tests/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace orvel;
using orvel::audio::complex32;
using orvel::audio::test::randomVector;

// IIR filters against the difference equation, run in double.
template <typename T>
static void checkIirAgainstDifferenceEquation (int order)
{
    const int n = 300;
    const auto x = randomVector (n, 7);
    // a stable filter, taps not normalised: a0 = 2
    const T taps2[] = { T (0.3), T (-0.2), T (0.1), T (2), T (-0.9), T (0.3) };
    const T taps1[] = { T (0.5), T (0.25), T (2), T (-1.2) };
    const T* taps = order == 2 ? taps2 : taps1;

    prim::IirState<T> iir (order, taps);
    std::vector<T> in (x.begin(), x.end()), out (static_cast<size_t> (n));
    // two calls: the delay line must carry over
    iir.process (in.data(), out.data(), 100);
    iir.process (in.data() + 100, out.data() + 100, n - 100);

    const double a0 = double (taps[order + 1]);
    std::vector<double> y (static_cast<size_t> (n));
    for (int i = 0; i < n; ++i)
    {
        double acc = 0;
        for (int k = 0; k <= order; ++k)
            if (i - k >= 0)
                acc += double (taps[k]) / a0 * double (in[size_t (i - k)]);
        for (int k = 1; k <= order; ++k)
            if (i - k >= 0)
                acc -= double (taps[order + 1 + k]) / a0 * y[size_t (i - k)];
        y[size_t (i)] = acc;
    }
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR (double (out[size_t (i)]), y[size_t (i)], 1e-5) << "order " << order << " sample " << i;
}

TEST (Primitives, IirMatchesTheDifferenceEquationForOrdersOneAndTwo)
{
    for (int order : { 1, 2 })
    {
        checkIirAgainstDifferenceEquation<float> (order);
        checkIirAgainstDifferenceEquation<double> (order);
    }
}

TEST (Primitives, IirDelayLineSurvivesTapChangeAndCanBeZeroedAndRunsInPlace)
{
    const double lowPass[] = { 0.5, 0.5, 1.0, 0.0 };
    const double gain[] = { 2.0, 0.0, 1.0, 0.0 };
    prim::IirState<double> iir (1, lowPass);
    double block[] = { 1.0, 0.0 };
    iir.process (block, block, 2); // in place
    EXPECT_DOUBLE_EQ (block[0], 0.5);
    EXPECT_DOUBLE_EQ (block[1], 0.5);

    double one[] = { 1.0 };
    iir.process (one, one, 1);
    iir.setTaps (gain); // the state of the old taps is kept and drains into the new filter
    double zero[] = { 0.0 };
    iir.process (zero, zero, 1);
    EXPECT_DOUBLE_EQ (zero[0], 0.5);

    iir.setTaps (lowPass);
    iir.process (one, one, 1);
    iir.zeroDelayLine();
    double z2[] = { 0.0 };
    iir.process (z2, z2, 1);
    EXPECT_DOUBLE_EQ (z2[0], 0.0);
}

TEST (Primitives, DirectFirMatchesConvolutionAcrossCallsAndZeroes)
{
    const int numTaps = 23, n = 257;
    const auto taps = randomVector (numTaps, 11);
    const auto x = randomVector (n, 12);
    prim::DirectFir fir (taps.data(), numTaps);

    std::vector<float> out (x); // in place, in irregular blocks
    int pos = 0;
    for (int len : { 1, 5, 64, 100, 87 })
    {
        fir.process (out.data() + pos, out.data() + pos, len);
        pos += len;
    }
    ASSERT_EQ (pos, n);
    for (int i = 0; i < n; ++i)
    {
        double acc = 0;
        for (int k = 0; k < numTaps && k <= i; ++k)
            acc += double (taps[size_t (k)]) * x[size_t (i - k)];
        ASSERT_NEAR (out[size_t (i)], acc, 1e-5) << i;
    }

    fir.zeroDelayLine();
    float impulse[] = { 1.0f, 0.0f };
    fir.process (impulse, impulse, 2);
    EXPECT_EQ (impulse[0], taps[0]);
    EXPECT_EQ (impulse[1], taps[1]);
}
