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
    EXPECT_EQ (inner, 1);
    EXPECT_EQ (outer, 3);
}

TEST (AllocationFreeDelay, PreparedDelayAllocatesNothingWhateverTheBlocksMovesAndClears)
{
    struct Case { int channels; int maxDelay; int blockLength; };
    for (const Case k : { Case { 2, 24000, 1 }, Case { 2, 24000, 7 }, Case { 1, 48000, 256 }, Case { 4, 300, 1000 } })
    {
        SCOPED_TRACE (testing::Message() << k.channels << " channels, max " << k.maxDelay << ", blocks of " << k.blockLength);
        Delay<float> delay;
        delay.targetDelay = k.maxDelay / 3;
        delay.prepare (k.channels, k.maxDelay);

        Signal32 block = uniformNoise (k.channels, k.blockLength, 7);
        const CountedAllocations counted;
        for (int i = 0; i < 3000 / k.blockLength + 3; ++i)
        {
            if (i % 5 == 2)
                delay.targetDelay = (i * 977) % (k.maxDelay + 1); // a crossfade
            if (i % 11 == 10)
            {
                delay.channels = 0; // the owner's clear
                delay.currentDelay = delay.targetDelay;
            }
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
                    delayLine.read (delayLine.getLength(), taken.data(), 64);
                    delayLine.write (taken.data(), 64);
                }
        }
        EXPECT_EQ (counted.count(), 0) << rate;
    }
}

} // namespace orvel::audio::test
