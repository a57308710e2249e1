#include "RecordingReverberation.h"
#include "tests/AllocationCounter.h"
#include "tests/TestSignals.h"

#include <gtest/gtest.h>

#include <vector>

// The allocation counter replaces the allocator: this file is built only without sanitizers.

using P = orvel::audio::Reverberation::Parameter;

TEST (HalvaneAudioProcessor, SteadyBlocksAllocateNothing)
{
    // "Medium hall" with its modulation, in host buffers of every length in turn, one of them
    // longer than prepared
    TestHalvane processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, 1024);
    processor.prepareToPlay (48000.0, 1024);
    ASSERT_GT (processor.getEngine().getParameterValue (P::ModulationDepth), 0.0f);

    std::vector<juce::AudioBuffer<float>> buffers;
    for (const int n : { 64, 256, 1, 7, 1024, 2500 })
        buffers.emplace_back (2, n);
    const auto noise = orvel::audio::test::uniformNoise (2, 2500, 5, 0.5f);
    juce::MidiBuffer midi;
    const auto run = [&] (int rounds) {
        for (int r = 0; r < rounds; ++r)
            for (auto& buffer : buffers)
            {
                for (int c = 0; c < 2; ++c)
                    buffer.copyFrom (c, 0, noise.getChannel (c), buffer.getNumSamples());
                processor.processBlock (buffer, midi);
            }
    };
    run (40);

    const orvel::audio::test::CountedAllocations counted;
    run (20);
    EXPECT_EQ (counted.count(), 0);
}
