#include "tests/AllocationCounter.h"
#include "tests/TestSignals.h"
#include "dsp/FirFilter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace orvel::audio::test
{

TEST (FirFilterAllocation, PreparedFilterAllocatesNothingForAnyBlockLengthWhileFading)
{
    // Responses long enough for deferred partitions, every block length up to the longest
    // (made before counting: a block's length is its signal's), and new responses fading in
    // twice during the run. Only the installs, which belong to another thread, may allocate.
    const int maxBlock = 512;
    const int length = 9600;
    std::vector<Signal32> blocks;
    for (int n = 1; n <= maxBlock; ++n)
        blocks.push_back (uniformNoise (2, n, std::uint32_t (n)));
    const std::vector<std::vector<Signal32>> sets { { uniformNoise (2, length, 1, 0.05f), uniformNoise (2, length, 2, 0.05f) },
                                                    { uniformNoise (2, length, 3, 0.05f), uniformNoise (2, length, 4, 0.05f) } };

    for (const int layout : { -1, 256 })
        for (const bool summed : { false, true })
        {
            SCOPED_TRACE ("layout " + std::to_string (layout) + (summed ? ", summed" : ", first response"));
            FirFilter f;
            f.setResponseCrossfade (960);
            f.setMultipleIRs (sets[0], layout);
            Signal32 out (2, maxBlock);
            const auto filter = [&] (const Signal32& x) {
                if (summed)
                    f.processSummed (x, out);
                else
                    f.process (x, out);
            };

            // the working blocks grow to the longest block once
            for (int i = 0; i < 4; ++i)
                filter (blocks.back());

            std::int64_t calls = 0;
            for (int change = 0; change < 2; ++change)
            {
                FirFilter prepared;
                prepared.setMultipleIRs (sets[size_t (1 - change)], layout);
                f.adoptResponses (prepared, layout);

                const CountedAllocations counted;
                for (int i = 0; i < maxBlock; ++i)
                    filter (blocks[size_t ((i * 37 + change * 101) % maxBlock)]);
                calls += counted.count();
            }
            EXPECT_EQ (calls, 0);
        }
}

} // namespace orvel::audio::test
