/*
 * Tests the pool that signals take their sample blocks from while a SignalPool::Scope is alive. A
 * block is identified by the address of its channel 0. Prepared blocks are recorded as they are
 * first used, and later signals are checked for reuse. The tests cover reuse in smaller shapes,
 * clearing on reuse, held blocks never being handed out twice, shapes larger than any prepared
 * block, and signals that outlive their pool. The last test fills every block with NaN and checks
 * that each operation writes all of its samples.
 */
#include "dsp/orvel_dsp.h"
#include "tests/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

using namespace orvel::audio;

namespace
{
// A signal with no channels counts as all zero.
bool allZero (const Signal32& s)
{
    for (int c = 0; c < s.getNumChannels(); ++c)
        if (! std::all_of (s.getChannel (c), s.getChannel (c) + s.getNumSamples(), [] (float x) { return x == 0.0f; }))
            return false;
    return true;
}
} // namespace

TEST (SignalPool, LetGoBlocksComeBackClearedInNewShapesWhileHeldOnesAreNeverShared)
{
    SignalPool pool;
    // The first two signals made in the scope take the two 4×256 blocks and give them back when
    // they go out of scope.
    pool.prepare (4, 256, 2);
    const SignalPool::Scope scope (pool);

    std::vector<const float*> prepared;
    {
        const Signal32 a (4, 256, 1.0f);
        const Signal32 b (4, 256, 1.0f);
        prepared = { a.getChannel (0), b.getChannel (0) };
    }
    const auto isPrepared = [&] (const Signal32& s) {
        return std::find (prepared.begin(), prepared.end(), s.getChannel (0)) != prepared.end();
    };

    // A 3×100 and a 1×7 signal both fit inside a 4×256 block and reuse the prepared ones. small
    // reads as zeros even though its block held 1.0.
    Signal32 held (3, 100, 2.0f);
    const Signal32 small (1, 7);
    EXPECT_TRUE (isPrepared (held));
    EXPECT_TRUE (isPrepared (small));
    EXPECT_EQ (held.getNumChannels(), 3);
    EXPECT_EQ (held.getNumSamples(), 100);
    EXPECT_EQ (small.getNumSamples(), 7);
    EXPECT_TRUE (allZero (small));

    // with both blocks held, results are new signals of their own and the operands stay
    const Signal32 sum = held + held;
    // Both prepared blocks are in use, so the sum gets storage outside the prepared pair.
    EXPECT_FALSE (isPrepared (sum));
    EXPECT_EQ (test::samples (sum, 2)[99], 4.0f);
    EXPECT_EQ (test::samples (held, 2)[99], 2.0f);

    // a copy of the handle holds the block as well as the original did
    const Signal32 shared = held;
    // shared still holds held's block after held is reset, so fresh gets a different block,
    // cleared.
    held = Signal32();
    const Signal32 fresh (3, 100);
    EXPECT_NE (fresh.getChannel (0), shared.getChannel (0));
    EXPECT_EQ (test::samples (shared, 2)[99], 2.0f);
    EXPECT_TRUE (allZero (fresh));
}

TEST (SignalPool, ShapesBeyondThePreparedOnesAndSignalsOutsideItStillWork)
{
    SignalPool pool;
    pool.prepare (1, 8, 1);
    const SignalPool::Scope scope (pool);

    // 3×1000 is larger than the single prepared 1×8 block, yet the signal works.
    Signal32 big (3, 1000, 0.5f);
    EXPECT_EQ (big.getNumChannels(), 3);
    EXPECT_EQ (test::samples (big, 2)[999], 0.5f);
    big = Signal32();
    // After big lets go, a new signal of the same shape reads as zeros.
    EXPECT_TRUE (allZero (Signal32 (3, 1000))) << "a grown block comes back cleared";

    // a signal made in no scope owns its buffers; the pool goes before it
    Signal32 kept;
    {
        SignalPool shortLived;
        shortLived.prepare (2, 16, 1);
        const SignalPool::Scope inner (shortLived);
        // kept is assigned inside the inner scope and read after shortLived is destroyed.
        kept = Signal32 (2, 16, 3.0f);
    }
    EXPECT_EQ (test::samples (kept, 1)[15], 3.0f);
}

TEST (SignalPool, OperationsOverwriteEverySampleOfABlockThatHeldOtherSamples)
{
    const Signal32 a = test::uniformNoise (2, 40, 1);
    const Signal32 b = test::uniformNoise (2, 40, 2);
    // a and b are made before any scope. Each entry builds a result from them, or from nothing, so
    // the same operation can run once outside the pool and once inside it.
    const std::vector<std::pair<const char*, std::function<Signal32()>>> operations {
        { "cleared", [] { return Signal32 (2, 40); } },
        { "filled", [] { return Signal32 (2, 40, 0.25f); } },
        { "copy", [&] { return a.copy(); } },
        { "section", [&] { return a.extractSection (3, 30); } },
        { "channels", [&] { return a.extractChannels (1, 1); } },
        { "multichannel", [&] { return a.createMultichannelSignal (3); } },
        { "bound", [&] { return Signal32::bound (a, -0.5f, 0.5f); } },
        { "concatenate", [&] { return Signal32::concatenate (a, b); } },
        { "sum", [&] { return Signal32 (a + b); } },
        { "product", [&] { return Signal32 (a * b); } },
        { "difference", [&] { return Signal32 (a - b); } },
        { "gain", [&] { return 0.5f * a; } },
        { "narrowed", [&] { return a.toSignal64().toSignal32(); } },
        { "ramp", [] { return SignalGenerator<float>::generateSinusRamp (2, 40, 0.25f, 1.0f); } },
    };

    SignalPool pool;
    pool.prepare (3, 80, 4);
    for (const auto& [name, operation] : operations)
    {
        // expected is made before the scope opens, so it comes from ordinary allocation.
        const Signal32 expected = operation();

        // every block of the pool full of NaN, then let go
        const SignalPool::Scope scope (pool);
        {
            std::vector<Signal32> dirty;
            // Four 3×80 NaN signals take all four prepared blocks and return them dirty. Any
            // sample an operation fails to write stays NaN, and NaN never compares equal.
            for (int k = 0; k < 4; ++k)
                dirty.emplace_back (3, 80, std::numeric_limits<float>::quiet_NaN());
        }
        const Signal32 result = operation();

        ASSERT_EQ (result.getNumChannels(), expected.getNumChannels()) << name;
        ASSERT_EQ (result.getNumSamples(), expected.getNumSamples()) << name;
        for (int c = 0; c < result.getNumChannels(); ++c)
            EXPECT_EQ (test::samples (result, c), test::samples (expected, c)) << name << ", channel " << c;
    }
}
