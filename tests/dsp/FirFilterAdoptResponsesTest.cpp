/*
 * Compares two FirFilters fed the same input: one takes new responses directly through
 * setMultipleIRs, the other adopts them from a separately prepared filter. Six layouts of block
 * length, channel count and response length are each run with processSummed and processMultiple,
 * with and without a 700-sample crossfade. Every output sample must match exactly.
 */
#include "tests/TestSignals.h"
#include "dsp/FirFilter.h"
#include "dsp/prim/RandomStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace orvel::audio::test
{

namespace
{
    // Wraps uniformNoise at full amplitude, so a given seed always gives the same signal.
    Signal32 randomSignal (int channels, int length, std::uint32_t seed)
    {
        return uniformNoise (channels, length, seed);
    }

    std::vector<Signal32> responses (int count, int channels, int length, std::uint32_t seed)
    {
        std::vector<Signal32> irs;
        for (int k = 0; k < count; ++k)
            irs.push_back (randomSignal (channels, length, seed + std::uint32_t (k)));
        return irs;
    }
} // namespace

// Adopting responses prepared elsewhere must behave exactly as installing them directly:
// the same partitions keep their history, the same ones start afresh.
TEST (FirFilterAdoptResponses, GivesExactlyWhatSettingTheResponsesGives)
{
    struct Case
    {
        const char* name;
        int blockSize;         // host blocks before and after the change
        int preparedBlockSize; // what the responses were laid out for
        int channels, newChannels, length, newLength;
    };
    const Case cases[] = {
        { "head mode, same layout", 100, 100, 2, 2, 3000, 3000 },
        { "block mode, same layout", 256, 256, 2, 2, 3000, 3000 },
        { "block mode, longer responses", 256, 256, 2, 2, 3000, 9000 },
        { "head mode, shorter responses", 64, 64, 1, 1, 9000, 700 },
        { "new channel count", 256, 256, 1, 2, 3000, 3000 },
        { "laid out for another block length", 256, 512, 2, 2, 3000, 5000 },
    };

    // with a crossfade as well, and a second change while the first one fades
    for (const Case& test : cases)
    {
        for (const auto& [summed, crossfade] : { std::pair { false, 0 }, { true, 0 }, { false, 700 }, { true, 700 } })
        {
            FirFilter direct, adopting;
            direct.setResponseCrossfade (crossfade);
            adopting.setResponseCrossfade (crossfade);
            direct.setMultipleIRs (responses (2, test.channels, test.length, 1), test.blockSize);
            adopting.setMultipleIRs (responses (2, test.channels, test.length, 1), test.blockSize);

            const int numBlocks = 60;
            const int changeAt = 23;
            // The input has newChannels channels from the first block, so in the channel-change
            // case the one-channel responses already meet two-channel input before the change.
            const Signal32 input = randomSignal (test.newChannels, numBlocks * test.blockSize, 7);

            for (int b = 0; b < numBlocks; ++b)
            {
                // With a crossfade, a second change follows one block later while the first still
                // fades; seeds 3 and then 4 make the two sets differ.
                if (b == changeAt || (crossfade > 0 && b == changeAt + 1))
                {
                    const auto irs = responses (2, test.newChannels, test.newLength, std::uint32_t (3 + b - changeAt));
                    direct.setMultipleIRs (irs, test.blockSize);
                    FirFilter prepared;
                    // The layout is made for preparedBlockSize, which differs from blockSize in
                    // one case, so adoptResponses must accept a layout prepared for another block
                    // length.
                    prepared.setMultipleIRs (irs, test.preparedBlockSize);
                    adopting.adoptResponses (prepared, test.blockSize);

                    // what is left in `prepared` gives nothing and stays safe to use
                    EXPECT_EQ (prepared.processMultiple (Signal32 (test.newChannels, 16)).size(), size_t (0));
                    prepared.reset();
                }

                // Each block is the next blockSize samples of one fixed input, so both filters see
                // the same stream.
                const Signal32 block = input.extractSection (b * test.blockSize, test.blockSize);
                if (summed)
                {
                    const Signal32 expected = direct.processSummed (block);
                    const Signal32 out = adopting.processSummed (block);
                    ASSERT_EQ (out.getNumChannels(), expected.getNumChannels()) << test.name;
                    for (int k = 0; k < out.getNumChannels(); ++k)
                        for (int i = 0; i < test.blockSize; ++i)
                            ASSERT_EQ (out.getChannel (k)[i], expected.getChannel (k)[i])
                                << test.name << ", summed, block " << b << ", response " << k;
                }
                else
                {
                    const auto expected = direct.processMultiple (block);
                    const auto out = adopting.processMultiple (block);
                    ASSERT_EQ (out.size(), expected.size()) << test.name;
                    for (size_t k = 0; k < out.size(); ++k)
                        for (int c = 0; c < out[k].getNumChannels(); ++c)
                            for (int i = 0; i < test.blockSize; ++i)
                                ASSERT_EQ (out[k].getChannel (c)[i], expected[k].getChannel (c)[i])
                                    << test.name << ", block " << b << ", response " << k << ", channel " << c;
                }
            }
        }
    }
}

} // namespace orvel::audio::test
