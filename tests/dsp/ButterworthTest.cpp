/*
 * Checks the Butterworth magnitude curves at points whose values are known in closed form, for
 * whole and fractional orders. It also checks that zero-gain shelves are flat and that an empty
 * frequency list gives an empty curve.
 */
#include "dsp/Butterworth.h"
#include "dsp/MathEx.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace orvel::audio;

TEST (Butterworth, CurvesMeetTheirDefiningPointsForWholeAndFractionalOrders)
{
    // Index 0 is DC, 2 the cut-off, 1 an octave below and 3 an octave above it; 4 lies far above,
    // where the high shelf reaches its full level.
    const std::vector<float> f { 0.0f, 500.0f, 1000.0f, 2000.0f, 1.0e6f };
    const float fc = 1000.0f;

    for (float order : { 0.5f, 1.0f, 2.0f, 3.5f, 8.0f })
    {
        SCOPED_TRACE (order);
        const Signal32 lp = Butterworth::evaluateLowPassFilter (f, fc, order);
        const Signal32 hp = Butterworth::evaluateHighPassFilter (f, fc, order);
        ASSERT_EQ (lp.getNumChannels(), 1);
        ASSERT_EQ (lp.getNumSamples(), 5);

        EXPECT_FLOAT_EQ (lp.getChannel (0)[0], 1.0f);
        EXPECT_FLOAT_EQ (hp.getChannel (0)[0], 0.0f);
        EXPECT_NEAR (lp.getChannel (0)[2], std::sqrt (0.5f), 1e-6f);
        EXPECT_NEAR (hp.getChannel (0)[2], std::sqrt (0.5f), 1e-6f);
        // an octave above the cut-off: 1 / sqrt (2^(2n) + 1), mirrored for the high-pass
        const float octave = 1.0f / std::sqrt (std::pow (2.0f, 2.0f * order) + 1.0f);
        EXPECT_NEAR (lp.getChannel (0)[3], octave, 1e-6f);
        // The high-pass mirrors the low-pass in frequency, so its value an octave below the
        // cut-off equals the low-pass value an octave above; order 1 gives 1/sqrt(5), about 0.447.
        EXPECT_NEAR (hp.getChannel (0)[1], octave, 1e-6f);

        for (float gainDb : { -12.0f, 6.0f })
        {
            const float g = orvel::MathEx::fromDecibel (std::fabs (gainDb));
            // A cut and a boost are built from one factor g above 1: the cut expects 1/g at DC and
            // the boost expects g.
            const float atDc = gainDb > 0.0f ? g : 1.0f / g;
            const Signal32 low = Butterworth::evaluateLowShelfFilter (f, gainDb, fc, order);
            const Signal32 high = Butterworth::evaluateHighShelfFilter (f, gainDb, fc, order);
            EXPECT_FLOAT_EQ (low.getChannel (0)[0], atDc);
            EXPECT_FLOAT_EQ (high.getChannel (0)[0], 1.0f);
            EXPECT_NEAR (high.getChannel (0)[4], atDc, 1e-3f);
            // half way in gain at the cut-off
            const float middle = (g - 1.0f) * std::sqrt (0.5f) + 1.0f;
            EXPECT_NEAR (low.getChannel (0)[2], gainDb > 0.0f ? middle : 1.0f / middle, 1e-5f);
        }
    }
}

TEST (Butterworth, ZeroGainShelvesAreFlatAndEmptyListsGiveEmptyCurves)
{
    const std::vector<float> f { 0.0f, 100.0f, 1000.0f, 20000.0f };
    for (const Signal32& s : { Butterworth::evaluateLowShelfFilter (f, 0.0f, 1000.0f, 1.5f),
                               Butterworth::evaluateHighShelfFilter (f, 0.0f, 1000.0f, 1.5f) })
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (s.getChannel (0)[i], 1.0f);

    const Signal32 empty = Butterworth::evaluateLowPassFilter ({}, 1000.0f, 2.0f);
    // An empty list still gives one channel, of zero samples.
    EXPECT_EQ (empty.getNumChannels(), 1);
    EXPECT_EQ (empty.getNumSamples(), 0);
}
