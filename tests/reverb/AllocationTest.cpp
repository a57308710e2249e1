/*
 * Uses CountedAllocations to check three things. First, that the counter itself sees new, new[]
 * and malloc in nested scopes. Second, that a prepared Delay, and the engine's pre-delay and delay
 * lines, run without allocating. Third, that a whole prepared Reverberation processes blocks
 * without allocating. Each test does all of its preparation first and opens a counting scope only
 * around the work that must not allocate, so allocations made during setup never reach the count.
 */
#include "ReverberationProbe.h"
#include "tests/AllocationCounter.h"
#include "tests/TestSignals.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace orvel::audio::test
{

TEST (AllocationCounter, CountsNewAndMallocInNestedScopes)
{
    // volatile, so the compiler cannot drop the pairs
    std::int64_t outer = 0, inner = 0;
    {
        const CountedAllocations counted;
        int* volatile number = new int (1);
        delete number;
        void* volatile bytes = std::malloc (16);
        std::free (bytes);
        {
            const CountedAllocations nested;
            float* volatile samples = new float[100];
            delete[] samples;
            inner = nested.count();
        }
        outer = counted.count();
    }
    // The nested scope counts only its new[], while the outer scope also counts the nested
    // allocation: 1 + 1 + 1 = 3. A scope therefore counts everything made while it lives, nested
    // scopes included.
    EXPECT_EQ (inner, 1);
    EXPECT_EQ (outer, 3);
}

TEST (AllocationFreeDelay, PreparedDelayAllocatesNothingWhateverTheBlocksMovesAndClears)
{
    struct Case { int channels; int maxDelay; int blockLength; };
    // The cases cover single-sample blocks, an odd length of 7, long blocks, and blocks of 1000
    // samples against a maximum delay of only 300.
    for (const Case k : { Case { 2, 24000, 1 }, Case { 2, 24000, 7 }, Case { 1, 48000, 256 }, Case { 4, 300, 1000 } })
    {
        SCOPED_TRACE (testing::Message() << k.channels << " channels, max " << k.maxDelay << ", blocks of " << k.blockLength);
        Delay<float> delay;
        // The target is set before prepare, at a third of the maximum, so the first blocks already
        // run at a nonzero delay: for example 8000 of 24000.
        delay.targetDelay = k.maxDelay / 3;
        delay.prepare (k.channels, k.maxDelay);

        Signal32 block = uniformNoise (k.channels, k.blockLength, 7);
        const CountedAllocations counted;
        // Runs at least 3000 samples plus three extra blocks: 3003 blocks of 1, 431 of 7, 14 of
        // 256 and 6 of 1000.
        for (int i = 0; i < 3000 / k.blockLength + 3; ++i)
        {
            if (i % 5 == 2)
                delay.targetDelay = (i * 977) % (k.maxDelay + 1); // a crossfade
            if (i % 11 == 10)
            {
                // Runs on every eleventh block (i = 10, 21, …), so clears fall both between
                // crossfades and right after them.
                delay.channels = 0; // the owner's clear
                delay.currentDelay = delay.targetDelay;
            }
            // Input and output are the same signal, so in-place processing is what gets counted.
            delay.process (block, block);
        }
        EXPECT_EQ (counted.count(), 0);
    }
}

TEST (AllocationFreeDelay, TheEnginePreparesItsPreDelayAndDelayLinesWithTheFormat)
{
    for (const double rate : { 44100.0, 96000.0 })
    {
        ReverberationProbe engine;
        // The 250 ms pre-delay is effectuated before setFormat, so each rate's setFormat must size
        // the pre-delay for it: at 96 kHz that is 24000 samples.
        engine.setParameterValue (Reverberation::Parameter::PreDelay, 250.0f, true);
        const AudioFormat stereo (2, rate);
        ASSERT_TRUE (engine.setFormat (stereo, stereo));

        Signal32 block = uniformNoise (2, 64, 3);
        std::vector<float> taken (64);
        const CountedAllocations counted;
        for (int i = 0; i < 20; ++i)
        {
            engine.preDelay.process (block, block);
            for (int c = 0; c < engine.tailChannels; ++c)
                for (auto& delayLine : engine.line[c])
                {
                    // Reads 64 samples at the line's whole length and writes them back, so every
                    // read and write goes through the prepared storage only.
                    delayLine.read (delayLine.getLength(), taken.data(), 64);
                    delayLine.write (taken.data(), 64);
                }
        }
        EXPECT_EQ (counted.count(), 0) << rate;
    }
}

TEST (AllocationFreeEngine, PreparedBlocksAllocateNothing)
{
    // Everything in a block is counted, convolutions included, from the first block after
    // preparation and again once warm. Blocks of every length come in turn, so a length
    // change must not allocate either.
    using P = Reverberation::Parameter;
    struct Case { int inputs; int outputs; };
    // Lengths 1 and 7 are shorter than any usual block, and 1024 equals maxBlockSize, so each
    // round changes length several times.
    const std::vector<int> lengths { 64, 256, 1, 7, 1024 };
    for (const Case k : { Case { 2, 2 }, Case { 1, 2 }, Case { 2, 4 } })
    {
        SCOPED_TRACE (testing::Message() << k.inputs << " in, " << k.outputs << " out");
        Reverberation engine;
        engine.maxBlockSize = 1024;
        // Modulation, spread and pre-delay are switched on so that their paths run inside the
        // counted scopes too.
        engine.setParameterValue (P::ModulationDepth, 30.0f, true);
        engine.setParameterValue (P::ModulationRate, 1.5f, true);
        engine.setParameterValue (P::StereoSpread, 60.0f, true);
        engine.setParameterValue (P::PreDelay, 20.0f, true);
        ASSERT_TRUE (engine.setFormat (AudioFormat (k.inputs, 48000.0), AudioFormat (k.outputs, 48000.0)));
        engine.reset();

        std::vector<Signal32> blocks;
        for (const int n : lengths)
            blocks.push_back (uniformNoise (k.inputs, n, std::uint32_t (n), 0.5f));

        int round = 0, wrongLengths = 0;
        const auto run = [&] (int rounds) {
            for (int r = 0; r < rounds; ++r, ++round)
                for (const Signal32& block : blocks)
                {
                    // levels that move now and then: the ramps run too
                    engine.setParameterValue (P::ReverbLevel, round % 3 == 0 ? -6.0f : -7.0f, false);
                    // A block whose output length differs from its input length is counted here
                    // rather than failing inside the loop, so allocations are still counted over
                    // the whole run.
                    wrongLengths += engine.process (block).getNumSamples() != block.getNumSamples();
                }
        };
        // The first count covers one round of five blocks right after reset. The steady count
        // covers 20 rounds that follow 40 rounds of warm-up.
        std::int64_t first = 0, steady = 0;
        {
            // what reset prepared already serves the first blocks
            const CountedAllocations counted;
            run (1);
            first = counted.count();
        }
        run (40); // past the pre-delay and the longest line
        {
            const CountedAllocations counted;
            run (20);
            steady = counted.count();
        }
        EXPECT_EQ (first, 0);
        EXPECT_EQ (steady, 0);
        EXPECT_EQ (wrongLengths, 0);
    }
}

} // namespace orvel::audio::test
