#include "tests/TestSignals.h"
#include "dsp/orvel_dsp.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

using namespace orvel;
using namespace orvel::audio;

namespace
{
Signal32 noise (int channels, int n, std::uint32_t seed)
{
    return test::uniformNoise (channels, n, seed);
}

/** process() of a stereo response in blocks of range(0); range(1) is the layout argument
    (-1 for head mode, the block length for block mode), range(2) the response length. */
void firFilterProcess (benchmark::State& state)
{
    const int blockLength = int (state.range (0));
    const int layout = int (state.range (1));
    const int length = int (state.range (2));

    FirFilter filter (noise (2, length, 1), layout);

    // varied input; the timed loop runs long enough for every partition to complete many frames
    constexpr int numBlocks = 64;
    std::vector<Signal32> blocks;
    for (int i = 0; i < numBlocks; ++i)
        blocks.push_back (noise (2, blockLength, std::uint32_t (100 + i)));

    int i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (filter.process (blocks[size_t (i)]));
        i = (i + 1) % numBlocks;
    }

    // an inverted rate: seconds per sample, printed with an n (nano) prefix
    state.counters["ns_per_sample"] = benchmark::Counter (double (state.iterations()) * blockLength,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// 0.2 s at 48 kHz
constexpr int responseLength = 9600;

void blockLengths (benchmark::internal::Benchmark* b)
{
    // hosts split blocks at automation points, down to single samples
    for (int n : { 1, 7, 64, 128, 256, 480, 512 })
        b->Args ({ n, -1, responseLength });
    for (int n : { 256, 512 })
        b->Args ({ n, n, responseLength });
}

// the cost per sample should grow with the logarithm of the response length
void responseLengths (benchmark::internal::Benchmark* b)
{
    for (int length : { 1200, 2400, 4800, 9600, 19200, 38400, 76800 })
    {
        b->Args ({ 128, -1, length });
        b->Args ({ 512, 512, length });
    }
}
} // namespace

BENCHMARK (firFilterProcess)->ArgNames ({ "block", "layout", "length" })->Apply (blockLengths);
BENCHMARK (firFilterProcess)->Name ("firFilterProcess/lengthSweep")->ArgNames ({ "block", "layout", "length" })->Apply (responseLengths);
