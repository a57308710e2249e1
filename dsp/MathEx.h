#pragma once

namespace orvel
{

/** Numeric helpers of the engine. */
struct MathEx
{
    /** 10^(dB/20). */
    static float fromDecibel (float dB);

    /** The gain after t seconds of a decay that falls by 60 dB in rt seconds: 1000^(-t/rt). */
    static float reverbTimeToGain (float rt, float t);

    /** The power of two nearest to n, the lower one on a tie; 0 for n <= 0. Arguments above
        2^30 give 2^30, the largest power of two an int holds. */
    static int findNearestPowerOfTwo (int n);

    /** floor (log2 n) for n >= 1; 0 for n <= 0. */
    static int log2 (int n);

    /** Nearest integer, halves away from zero; saturates at the int range. */
    static int roundToInt32 (double x);
};

} // namespace orvel
