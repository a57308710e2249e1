/*
 * Stateless scalar helpers: decibel and decay-time conversions to linear gain, nearest power of
 * two, integer base-2 logarithm and saturating round-to-nearest.
 */
#include "dsp/MathEx.h"

#include <climits>
#include <cmath>
#include <cstdlib>

namespace orvel
{

float MathEx::fromDecibel (float dB)
{
    const float exponent = dB / 20.0f;
    return float (std::pow (10.0, double (exponent)));
}

float MathEx::reverbTimeToGain (float rt, float t)
{
    const float exponent = -t / rt;
    return float (std::pow (1000.0, double (exponent)));
}

int MathEx::findNearestPowerOfTwo (int n)
{
    // Doubling b past 2^30 would overflow int, so larger inputs stop here.
    constexpr int largest = 1 << 30;
    if (n >= largest)
        return largest;

    int b = 1;
    while (b < n)
        b *= 2;

    const int h = b / 2;
    // A tie goes to h: n = 6 gives b = 8 and h = 4 at equal distances, so the result is 4.
    return std::abs (b - n) < std::abs (h - n) ? b : h;
}

int MathEx::log2 (int n)
{
    if (n <= 0)
        return 0;

    int shifts = 0;
    while (n != 0)
    {
        n >>= 1;
        ++shifts;
    }
    // Counts bits up to the highest set one: n = 5 takes three shifts, giving 2.
    return shifts - 1;
}

int MathEx::roundToInt32 (double x)
{
    const double r = x >= 0.0 ? x + 0.5 : x - 0.5;
    // Written negated so that NaN, which fails every comparison, lands here.
    if (! (r < double (INT_MAX) + 1.0))
        return std::isnan (r) ? 0 : INT_MAX;
    if (! (r > double (INT_MIN) - 1.0))
        return INT_MIN;
    return int (r); // truncates toward zero
}

} // namespace orvel
