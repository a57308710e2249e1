/*
 * Checks that IirFilter32::processSideBySide matches each filter's own process call value for
 * value. processSideBySide runs a bank of filters over a bank of signals, with an optional first
 * and second stage per signal. Every stage has an A set, run side by side, and a B set, run one by
 * one on copies; both are built from the same designs so they start from the same state. Three
 * consecutive calls test that delay lines carry over. A second test mixes channel counts and
 * signal lengths and expects the same equality.
 */
#include "tests/TestSignals.h"
#include "dsp/IirFilter.h"
#include "dsp/prim/RandomStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace orvel::audio::test
{

namespace
{
    // Thin wrapper: the seed alone decides the noise.
    Signal32 randomSignal (int channels, int length, std::uint32_t seed)
    {
        return uniformNoise (channels, length, seed);
    }

    // Order 1 gives a smoothing filter, any other order a high shelf at 48 kHz. k shifts both,
    // e.g. k = 3 gives smoothing 0.23 or a shelf at 311 Hz with gain 0.45, so the filters in a
    // bank differ.
    IirCoefficients design (int order, int k)
    {
        if (order == 1)
            return IirCoefficients::createSmoothing (0.2 + 0.01 * k);
        return IirCoefficients::createHighShelf (200.0 + 37.0 * k, 0.3 + 0.05 * k, 48000.0);
    }
} // namespace

// Side by side must be value for value what filtering each signal on its own gives, across
// calls (the delay lines carry on), whatever the count of filters, the orders and the length.
TEST (IirSideBySide, GivesExactlyTheResultsOfSeparateFilters)
{
    // An order of 0 leaves that stage out: its filters are never set, and a null pointer is passed
    // in their place.
    struct Case
    {
        int count, channels, firstOrder, secondOrder, length;
    };
    const Case cases[] = {
        { 16, 2, 2, 1, 256 }, // the tail network: shelf then damping, stereo
        { 16, 4, 0, 1, 100 }, // damping alone (the shelf resting), four channels
        { 1, 1, 1, 2, 37 },
        { 70, 1, 2, 0, 33 },  // more filters than one pass takes
        { 20, 4, 1, 1, 1 },
    };

    for (const Case& test : cases)
    {
        // A filters run side by side and B filters one by one.
        std::vector<IirFilter32> firstA (size_t (test.count)), firstB (size_t (test.count));
        std::vector<IirFilter32> secondA (size_t (test.count)), secondB (size_t (test.count));
        for (int k = 0; k < test.count; ++k)
        {
            if (test.firstOrder > 0)
            {
                firstA[size_t (k)].setFilter (test.channels, design (test.firstOrder, k));
                firstB[size_t (k)].setFilter (test.channels, design (test.firstOrder, k));
            }
            if (test.secondOrder > 0)
            {
                secondA[size_t (k)].setFilter (test.channels, design (test.secondOrder, 3 * k));
                secondB[size_t (k)].setFilter (test.channels, design (test.secondOrder, 3 * k));
            }
        }

        // Each call brings new input, so state left by one call must carry into the next.
        for (int call = 0; call < 3; ++call)
        {
            std::vector<Signal32> together, alone;
            for (int k = 0; k < test.count; ++k)
            {
                together.push_back (randomSignal (test.channels, test.length, std::uint32_t (100 * call + k)));
                // Copies give both paths identical input; the one-by-one path filters its copies
                // in place.
                alone.push_back (together.back().copy());
            }

            IirFilter32::processSideBySide (test.firstOrder > 0 ? firstA.data() : nullptr,
                                            test.secondOrder > 0 ? secondA.data() : nullptr, together.data(), test.count);
            for (int k = 0; k < test.count; ++k)
            {
                // For each signal the first stage runs before the second, and the side-by-side
                // result is held to that order.
                if (test.firstOrder > 0)
                    firstB[size_t (k)].process (alone[size_t (k)], alone[size_t (k)]);
                if (test.secondOrder > 0)
                    secondB[size_t (k)].process (alone[size_t (k)], alone[size_t (k)]);
            }

            // Exact equality, not a tolerance.
            for (int k = 0; k < test.count; ++k)
                for (int c = 0; c < test.channels; ++c)
                    for (int i = 0; i < test.length; ++i)
                        ASSERT_EQ (together[size_t (k)].getChannel (c)[i], alone[size_t (k)].getChannel (c)[i])
                            << test.count << " filters, call " << call << ", filter " << k << ", channel " << c;
        }
    }
}

TEST (IirSideBySide, UnevenFiltersAndSignalsFallBackToOneByOne)
{
    // one filter of another channel count, one signal of another length
    IirFilter32 a[3], b[3];
    for (int k = 0; k < 3; ++k)
    {
        // Filter 1 is mono among stereo ones, and below signal 2 has 64 samples against 50.
        a[k].setFilter (k == 1 ? 1 : 2, design (2, k));
        b[k].setFilter (k == 1 ? 1 : 2, design (2, k));
    }
    Signal32 together[3] = { randomSignal (2, 50, 1), randomSignal (2, 50, 2), randomSignal (2, 64, 3) };
    Signal32 alone[3] = { together[0].copy(), together[1].copy(), together[2].copy() };

    IirFilter32::processSideBySide (a, nullptr, together, 3);
    for (int k = 0; k < 3; ++k)
        b[k].process (alone[k], alone[k]);

    // Each signal is checked over its own length, on both channels.
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < together[k].getNumSamples(); ++i)
                ASSERT_EQ (together[k].getChannel (c)[i], alone[k].getChannel (c)[i]) << "filter " << k;
}

} // namespace orvel::audio::test
