/*
 * Checks MathEx's integer and decibel helpers against tables of inputs and hand-worked results.
 * Each failure prints the input that caused it.
 */
#include "dsp/MathEx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

using namespace orvel;

TEST (MathEx, NearestPowerOfTwoTiesGoDown)
{
    // Ties between two powers go to the lower one. 3 lies between 2 and 4 and gives 2, 6 gives 4
    // while 7 gives 8, and 96 gives 64. Zero and negatives give 0, and INT_MAX gives 2^30 because
    // 2^31 does not fit in an int.
    const std::vector<std::pair<int, int>> cases { { 0, 0 },    { -5, 0 },    { 1, 1 },     { 2, 2 },    { 3, 2 },
                                                   { 5, 4 },    { 6, 4 },     { 7, 8 },     { 96, 64 },  { 100, 128 },
                                                   { 129, 128 }, { 1536, 1024 }, { 3072, 2048 },
                                                   { (1 << 30) + 5, 1 << 30 }, { 2147483647, 1 << 30 } };
    for (auto [n, expected] : cases)
        EXPECT_EQ (orvel::MathEx::findNearestPowerOfTwo (n), expected) << n;
}

TEST (MathEx, IntegerLogarithmAndRounding)
{
    // log2 is the floor of the base-2 logarithm: 1023 gives 9 and 1024 gives 10. Zero and
    // negatives give 0.
    for (auto [n, expected] : std::vector<std::pair<int, int>> { { 0, 0 }, { 1, 0 }, { 3, 1 }, { 1023, 9 }, { 1024, 10 },
                                                                 { 4096, 12 }, { -8, 0 }, { 2147483647, 30 } })
        EXPECT_EQ (orvel::MathEx::log2 (n), expected) << n;

    // Halves round away from zero (2.5 to 3, -0.5 to -1). Values beyond the int range saturate at
    // INT_MAX and INT_MIN.
    for (auto [x, expected] : std::vector<std::pair<double, int>> { { 2.5, 3 }, { -2.5, -3 }, { 2.49, 2 }, { -0.4, 0 },
                                                                    { 0.5, 1 }, { -0.5, -1 }, { 1e12, 2147483647 },
                                                                    { -1e12, -2147483647 - 1 } })
        EXPECT_EQ (orvel::MathEx::roundToInt32 (x), expected) << x;
}

TEST (MathEx, DecibelsAndReverbGains)
{
    EXPECT_EQ (orvel::MathEx::fromDecibel (0), 1.0f);
    // -6 dB is 10^(-6/20) = 10^-0.3, about 0.501, so it lands just above one half, as the next
    // line checks.
    EXPECT_FLOAT_EQ (orvel::MathEx::fromDecibel (-6), float (std::pow (10.0, -0.3)));
    EXPECT_GT (orvel::MathEx::fromDecibel (-6), 0.5f);
    EXPECT_FLOAT_EQ (orvel::MathEx::fromDecibel (20), 10.0f);
    // A full time of 2 out of 2 gives 0.001. Half the time gives the square root of that, 10^-1.5.
    EXPECT_FLOAT_EQ (orvel::MathEx::reverbTimeToGain (2, 2), 0.001f);
    EXPECT_FLOAT_EQ (orvel::MathEx::reverbTimeToGain (2, 1), float (1 / std::sqrt (1000.0)));
}
