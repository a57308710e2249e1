/*
 * Tests the recursive and direct filter primitives against plain double-precision references.
 * Input is split over several process calls, so a filter's delay line has to carry history from
 * one call to the next. The IIR tests also show that taps can be swapped while the history stays,
 * and that zeroDelayLine clears it. They also check that the paired and lane runners give results
 * bit-identical to filters run one at a time. The lane tests fill a row-per-sample array, load
 * filter pointers per stage, run, then store or save the histories back into the filters.
 */
#include "dsp/prim/PrimitiveFilters.h"
#include "dsp/prim/Primitives.h"
#include "tests/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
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
    // Order 1 takes four taps, b0 b1 a0 a1, and order 2 takes six, b0 b1 b2 a0 a1 a2, which is how
    // the indexing below reads them.
    const T* taps = order == 2 ? taps2 : taps1;

    prim::IirState<T> iir (order, taps);
    std::vector<T> in (x.begin(), x.end()), out (static_cast<size_t> (n));
    // two calls: the delay line must carry over
    iir.process (in.data(), out.data(), 100);
    iir.process (in.data() + 100, out.data() + 100, n - 100);

    // a0 sits right after the order + 1 feed-forward taps, and every coefficient is divided by it,
    // so the filter must normalise its taps itself. For example, order 1 becomes y = 0.25x[n] +
    // 0.125x[n-1] + 0.6y[n-1].
    const double a0 = double (taps[order + 1]);
    std::vector<double> y (static_cast<size_t> (n));
    // Direct form of the difference equation with zero history before sample 0, which is why terms
    // reaching back past the start are skipped.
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
    // One tolerance serves both instantiations, so it is set by float rounding.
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
    // With taps b0 b1 a0 a1, lowPass averages the current and the previous input, and gain is y =
    // 2x with no feedback.
    const double lowPass[] = { 0.5, 0.5, 1.0, 0.0 };
    const double gain[] = { 2.0, 0.0, 1.0, 0.0 };
    prim::IirState<double> iir (1, lowPass);
    double block[] = { 1.0, 0.0 };
    iir.process (block, block, 2); // in place
    EXPECT_DOUBLE_EQ (block[0], 0.5);
    EXPECT_DOUBLE_EQ (block[1], 0.5);

    double one[] = { 1.0 };
    // The expected 0.5 below is the low-pass's pending 0.5 × 1 from this input, since the gain
    // filter's own path adds only 2 × 0.
    iir.process (one, one, 1);
    iir.setTaps (gain); // the state of the old taps is kept and drains into the new filter
    double zero[] = { 0.0 };
    iir.process (zero, zero, 1);
    EXPECT_DOUBLE_EQ (zero[0], 0.5);

    // Feeding 1 leaves the same pending 0.5. Zeroing must drop it, so the next zero input gives 0
    // instead of 0.5.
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
    // The lengths 1 + 5 + 64 + 100 + 87 sum to 257 and mix single samples with blocks longer than
    // the 23 taps, so history must bridge calls of every size.
    for (int len : { 1, 5, 64, 100, 87 })
    {
        fir.process (out.data() + pos, out.data() + pos, len);
        pos += len;
    }
    ASSERT_EQ (pos, n);
    for (int i = 0; i < n; ++i)
    {
        double acc = 0;
        // Reference convolution with zero history: k stops at i, so early outputs use only the
        // samples seen so far.
        for (int k = 0; k < numTaps && k <= i; ++k)
            acc += double (taps[size_t (k)]) * x[size_t (i - k)];
        ASSERT_NEAR (out[size_t (i)], acc, 1e-5) << i;
    }

    // After zeroing, an impulse reads the taps out directly. The match is exact because each
    // output is one tap times 1 plus products with zero.
    fir.zeroDelayLine();
    float impulse[] = { 1.0f, 0.0f };
    fir.process (impulse, impulse, 2);
    EXPECT_EQ (impulse[0], taps[0]);
    EXPECT_EQ (impulse[1], taps[1]);
}

// The paired and the lane runs must be value for value what each filter's own process gives,
// across calls, for the order mixes they accept: lanes run an order-1 filter among order-2
// ones and pass a lane without a filter on unchanged.
TEST (Primitives, PairedAndLaneIirRunsEqualSeparateFilters)
{
    static const double order2[] = { 0.3, -0.2, 0.1, 2.0, -0.9, 0.3 };
    static const double order1[] = { 0.5, 0.25, 2.0, -1.2 };
    const int n = 37;

    struct Case
    {
        int orderA, orderB;
    };
    // Both filters of order 2, then an order-1 filter in either slot, so neither position may
    // assume the other's order.
    for (const Case k : { Case { 2, 2 }, Case { 1, 2 }, Case { 2, 1 } })
    {
        const auto make = [] (int order) { return prim::IirState<double> (order, order == 2 ? order2 : order1); };
        // Each paired filter has a twin run alone, and both see the same two calls, so the state
        // carried between calls is compared too.
        prim::IirState<double> pairA = make (k.orderA), pairB = make (k.orderB);
        prim::IirState<double> aloneA = make (k.orderA), aloneB = make (k.orderB);
        for (int call = 0; call < 2; ++call)
        {
            const auto x = randomVector (n, std::uint32_t (1 + call)), u = randomVector (n, std::uint32_t (9 + call));
            std::vector<double> pairedX (x.begin(), x.end()), pairedU (u.begin(), u.end());
            std::vector<double> aloneX = pairedX, aloneU = pairedU;
            prim::IirState<double>::processPair (pairA, pairedX.data(), pairedX.data(), pairB, pairedU.data(),
                                                 pairedU.data(), n);
            aloneA.process (aloneX.data(), aloneX.data(), n);
            aloneB.process (aloneU.data(), aloneU.data(), n);
            // ASSERT_EQ on the vectors demands bit equality, not closeness.
            ASSERT_EQ (pairedX, aloneX) << k.orderA << k.orderB << " call " << call;
            ASSERT_EQ (pairedU, aloneU) << k.orderA << k.orderB << " call " << call;
        }
    }

    // lanes: order 2, order 1, none, order 2; a second stage of order 1 on every lane
    const float taps2[] = { 0.3f, -0.2f, 0.1f, 2.0f, -0.9f, 0.3f };
    const float taps1[] = { 0.5f, 0.25f, 2.0f, -1.2f };
    // Only three first-stage filters for four lanes: lane 2 gets nullptr below and must hand its
    // input unchanged to the second stage.
    prim::IirState<float> first[] = { { 2, taps2 }, { 1, taps1 }, { 2, taps2 } };
    prim::IirState<float> second[] = { { 1, taps1 }, { 1, taps1 }, { 1, taps1 }, { 1, taps1 } };
    prim::IirState<float> firstAlone[] = { { 2, taps2 }, { 1, taps1 }, { 2, taps2 } };
    prim::IirState<float> secondAlone[] = { { 1, taps1 }, { 1, taps1 }, { 1, taps1 }, { 1, taps1 } };
    prim::IirState<float>* const firstLanes[] = { &first[0], &first[1], nullptr, &first[2] };
    prim::IirState<float>* const secondLanes[] = { &second[0], &second[1], &second[2], &second[3] };
    prim::IirState<float>* const firstOf[] = { &firstAlone[0], &firstAlone[1], nullptr, &firstAlone[2] };

    prim::IirLanes<float> lanes;
    // One row per sample and one column per lane. Columns past 3 stay zero from the
    // value-initialisation.
    alignas (64) float rows[n][prim::IirLanes<float>::maxLanes] {};
    for (int call = 0; call < 2; ++call)
    {
        std::vector<std::vector<float>> alone;
        for (int k = 0; k < 4; ++k)
        {
            const auto x = randomVector (n, std::uint32_t (20 + 4 * call + k));
            alone.emplace_back (x.begin(), x.end());
            for (int j = 0; j < n; ++j)
                rows[j][k] = alone.back()[size_t (j)];
        }

        // Both stages are reloaded from the pointer arrays on each call. The second call only
        // matches the references if store hands the histories back to first and second and load
        // picks them up again.
        lanes.load (0, firstLanes, 4);
        lanes.load (1, secondLanes, 4);
        lanes.run (rows, n);
        lanes.store();

        for (int k = 0; k < 4; ++k)
        {
            // The reference follows the lane order: stage 0, skipped for lane 2, then stage 1, in
            // place on the lane's samples.
            if (firstOf[k] != nullptr)
                firstOf[k]->process (alone[size_t (k)].data(), alone[size_t (k)].data(), n);
            secondAlone[k].process (alone[size_t (k)].data(), alone[size_t (k)].data(), n);
            for (int j = 0; j < n; ++j)
                ASSERT_EQ (rows[j][k], alone[size_t (k)][size_t (j)]) << "lane " << k << " call " << call << " row " << j;
        }
    }
}

TEST (Primitives, LanesKeptLoadedRunOnAndLeaveEveryFilterCurrent)
{
    constexpr int n = 9;
    const float taps2[] = { 0.3f, -0.2f, 0.1f, 2.0f, -0.9f, 0.3f };
    const float taps1[] = { 0.5f, 0.25f, 2.0f, -1.2f };
    prim::IirState<float> first[] = { { 2, taps2 }, { 2, taps2 } }, second[] = { { 1, taps1 }, { 1, taps1 } };
    prim::IirState<float> firstAlone[] = { { 2, taps2 }, { 2, taps2 } }, secondAlone[] = { { 1, taps1 }, { 1, taps1 } };
    prim::IirState<float>* const firstLanes[] = { &first[0], &first[1] };
    prim::IirState<float>* const secondLanes[] = { &second[0], &second[1] };

    prim::IirLanes<float> lanes;
    // Loaded once and never reloaded: run must carry the histories across all three calls on its
    // own.
    lanes.load (0, firstLanes, 2);
    lanes.load (1, secondLanes, 2);
    alignas (64) float rows[n][prim::IirLanes<float>::maxLanes] {};
    const auto probe = randomVector (n, 40);
    for (int call = 0; call < 3; ++call)
    {
        std::vector<float> alone[2];
        for (int k = 0; k < 2; ++k)
        {
            const auto x = randomVector (n, std::uint32_t (30 + 2 * call + k));
            alone[k].assign (x.begin(), x.end());
            for (int j = 0; j < n; ++j)
                rows[j][k] = x[size_t (j)];
        }
        lanes.run (rows, n);
        // save copies the lane histories out to first and second, and the next run must still
        // continue from the lanes' own state.
        lanes.save();

        for (int k = 0; k < 2; ++k)
        {
            firstAlone[k].process (alone[k].data(), alone[k].data(), n);
            secondAlone[k].process (alone[k].data(), alone[k].data(), n);
            for (int j = 0; j < n; ++j)
                ASSERT_EQ (rows[j][k], alone[k][size_t (j)]) << "lane " << k << " call " << call << " row " << j;

            // the saved histories carry on exactly as the filters that ran alone
            for (auto [saved, reference] : { std::pair { first[k], firstAlone[k] }, std::pair { second[k], secondAlone[k] } })
            {
                // The same probe fed to the saved filter and to its reference shows that both
                // carry the same history forward.
                std::vector<float> a (probe.begin(), probe.end()), b = a;
                saved.process (a.data(), a.data(), n);
                reference.process (b.data(), b.data(), n);
                ASSERT_EQ (a, b) << "lane " << k << " call " << call;
            }
        }
    }
}
