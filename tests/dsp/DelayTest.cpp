/*
 * Tests Delay: exact delayed output from zeros onward across any block split, and a raised-cosine
 * crossfade over one block when targetDelay changes. It also checks constant DC through any move,
 * empty blocks that leave the state and a pending move untouched, and a restart from zeros on a
 * new channel count or a cleared channel field.
 */
#include "dsp/Delay.h"
#include "dsp/prim/MathConstants.h"
#include "tests/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

using namespace orvel::audio;

namespace
{
using test::ramp;
using test::samples;

using orvel::prim::pi;

// Both delays are set equal, so the first block reads at that delay with no move pending.
void setUp (Delay<float>& d, int maxDelay, int delay)
{
    d.maxDelay = maxDelay;
    d.targetDelay = d.currentDelay = delay;
}

} // namespace

TEST (Delay, GivesZerosThenTheDelayedInputExactly)
{
    struct Case { int maxDelay; int delay; std::vector<int> blocks; };
    // The splits include blocks shorter than the delay and a delay equal to maxDelay, so history
    // must carry across block boundaries.
    const Case cases[] = { { 100, 0, { 16, 16 } },
                           { 100, 5, { 16, 16, 16 } },
                           { 100, 40, { 16, 16, 16, 16 } },
                           { 100, 100, { 64, 1, 63, 100 } },
                           { 30, 17, { 7, 1, 100, 3 } } };

    for (const auto& test : cases)
    {
        SCOPED_TRACE (testing::Message() << "delay " << test.delay << " of " << test.maxDelay);
        Delay<float> delay;
        setUp (delay, test.maxDelay, test.delay);
        std::vector<std::vector<float>> in (2), out (2);
        float next = 1.0f;
        for (int n : test.blocks)
        {
            // ramp makes every sample distinct, and next keeps counting across blocks, e.g. two
            // blocks of 16 give 1 .. 16, then 17 .. 32.
            const Signal32 block = ramp (2, n, next);
            next += float (n);
            const Signal<float> result = delay.process (block);
            ASSERT_EQ (result.getNumChannels(), 2);
            ASSERT_EQ (result.getNumSamples(), n);
            EXPECT_NE (result.getChannel (0), block.getChannel (0));
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                {
                    in[size_t (c)].push_back (block.getChannel (c)[i]);
                    out[size_t (c)].push_back (result.getChannel (c)[i]);
                }
        }
        for (size_t c = 0; c < 2; ++c)
            for (size_t k = 0; k < out[c].size(); ++k)
                ASSERT_EQ (out[c][k], int (k) < test.delay ? 0.0f : in[c][k - size_t (test.delay)]) << "sample " << k;
    }
}

TEST (Delay, CrossfadesOverOneBlockWithRaisedCosineWeights)
{
    // ones after a rebuild from zeros: one delay reads ones, the other zeros, so the output
    // is the weight of the first
    struct Case { int from; int to; };
    // The fresh history is zeros, so delay 0 reads the incoming ones and delay 32 reads zeros; the
    // output therefore traces the old weight (from 0) or its complement (from 32).
    for (const auto& test : { Case { 0, 32 }, Case { 32, 0 } })
    {
        for (int n : { 1, 16, 19 })
        {
            SCOPED_TRACE (testing::Message() << test.from << " to " << test.to << ", block " << n);
            Delay<float> delay;
        setUp (delay, 64, test.from);
            delay.targetDelay = test.to;
            const Signal<float> out = delay.process (Signal32 (2, n, 1.0f));
            for (int k = 0; k < n; ++k)
            {
                // The old weight starts at 1 and falls toward 0 without reaching it within the
                // block, e.g. n = 16 gives 0.5 at k = 8.
                const double oldWeight = (1.0 + std::cos (pi * k / n)) / 2.0;
                const double expected = test.from == 0 ? oldWeight : 1.0 - oldWeight;
                ASSERT_NEAR (out.getChannel (1)[k], expected, 1e-6) << "sample " << k;
            }
            EXPECT_EQ (delay.currentDelay, test.to);

            // the move is complete: the next block is read at the new delay alone
            const Signal<float> after = delay.process (Signal32 (2, 8, 1.0f));
            // At delay 0 the next block passes its ones straight through; at delay 32 it reads
            // back past the n earlier ones into the initial zeros.
            EXPECT_EQ (after.getChannel (0)[0], test.to == 0 ? 1.0f : 0.0f);
        }
    }
}

TEST (Delay, DcStaysConstantThroughACrossfade)
{
    Delay<float> delay;
        setUp (delay, 480, 10);
    // Filling the whole history with 0.7 makes every delay up to maxDelay read the same value, so
    // the two crossfade weights must sum to 1.
    delay.process (Signal32 (1, 480, 0.7f));

    for (int target : { 300, 0, 480, 123 })
    {
        delay.targetDelay = target;
        const Signal<float> out = delay.process (Signal32 (1, 97, 0.7f));
        for (int k = 0; k < 97; ++k)
            ASSERT_NEAR (out.getChannel (0)[k], 0.7f, 1e-6f) << "to " << target << ", sample " << k;
    }
}

TEST (Delay, AnEmptyBlockChangesNothingNotEvenAPendingMove)
{
    Delay<float> delay;
    setUp (delay, 32, 0);
    delay.process (ramp (2, 32, 1.0f)); // the history is now 1 .. 32

    delay.targetDelay = 32;
    const Signal<float> empty = delay.process (Signal32 (2, 0));
    EXPECT_EQ (empty.getNumChannels(), 2);
    EXPECT_EQ (empty.getNumSamples(), 0);
    // A zero-length block leaves the move pending: currentDelay stays 0 until samples arrive.
    EXPECT_EQ (delay.currentDelay, 0);

    // nor does an empty block of another channel count drop the history
    delay.process (Signal32 (3, 0));
    EXPECT_EQ (delay.channels, 2);
    EXPECT_TRUE (delay.process (Signal32()).isNull());

    // the move still crossfades: from the silent input at delay 0 into the history 1 .. 8
    const int n = 8;
    const Signal<float> out = delay.process (Signal32 (2, n));
    for (int k = 0; k < n; ++k)
        EXPECT_NEAR (out.getChannel (0)[k], (1.0 - std::cos (pi * k / n)) / 2.0 * (k + 1), 1e-5) << "sample " << k;
}

TEST (Delay, ANewChannelCountOrAClearRestartsFromZeros)
{
    Delay<float> delay;
        setUp (delay, 50, 4);
    delay.process (Signal32 (1, 50, 1.0f));

    const Signal<float> stereo = delay.process (Signal32 (2, 8, 1.0f));
    ASSERT_EQ (stereo.getNumChannels(), 2);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ (stereo.getChannel (1)[k], k < 4 ? 0.0f : 1.0f);

    // clear after a new maximum: read at the new delay at once, from fresh zeros
    delay.maxDelay = 10;
    delay.targetDelay = 6;
    // channels = 0 forces a rebuild, and equal current and target delays make the new delay apply
    // from the first sample.
    delay.channels = 0;
    delay.currentDelay = delay.targetDelay;
    const Signal<float> cleared = delay.process (Signal32 (2, 8, 1.0f));
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ (cleared.getChannel (0)[k], k < 6 ? 0.0f : 1.0f);
}

TEST (Delay, CrossfadeWeightsAreThoseOfTheSinusRampToTheBit)
{
    // longer blocks than the delay works in at once, too
    for (int n : { 1, 2, 19, 256, 300, 700 })
    {
        SCOPED_TRACE (testing::Message() << "block " << n);
        Delay<float> delay;
        setUp (delay, 1000, 37);
        const Signal32 history = ramp (1, 1000, 1.0f);
        delay.process (history);

        delay.targetDelay = 911;
        const Signal32 block = ramp (1, n, 1001.0f);
        const Signal<float> out = delay.process (block);

        // what the old and the new read position give, and the ramps the engine uses elsewhere
        const Signal32 all = Signal32::concatenate (history, block);
        // The old delay 37 reads from 1000 - 37 in the joined history and block, and the new delay
        // 911 from 1000 - 911. Each read is weighted by a sinus ramp, and the test demands bitwise
        // equality.
        const Signal<float> fadeOut = SignalGenerator<float>::generateSinusRamp (1, n, 1.0f, 0.0f)
                                      * all.extractSection (1000 - 37, n);
        const Signal<float> fadeIn = SignalGenerator<float>::generateSinusRamp (1, n, 0.0f, 1.0f)
                                     * all.extractSection (1000 - 911, n);
        const Signal<float> expected = fadeIn + fadeOut;
        for (int k = 0; k < n; ++k)
            ASSERT_EQ (out.getChannel (0)[k], expected.getChannel (0)[k]) << "sample " << k;
    }
}
