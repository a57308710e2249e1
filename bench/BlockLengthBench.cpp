#include "tests/TestSignals.h"
#include "dsp/prim/RandomStream.h"
#include "reverb/Reverberation.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

using namespace orvel;
using namespace orvel::audio;

namespace
{
/** A stereo 48 kHz engine at its defaults, prepared for 512-sample blocks. */
class PreparedEngine : public Reverberation
{
public:
    PreparedEngine()
    {
        maxBlockSize = 512;
        const AudioFormat stereo (2, 48000.0);
        setFormat (stereo, stereo);
        reset();
    }

    void keepProcessing() { silentSamples = 0; }
};

Signal32 noiseBlock (int n, std::uint32_t seed)
{
    return test::uniformNoise (2, n, seed, 0.5f);
}
} // namespace

/** Blocks of 512 and range(0) samples in turn, as a host that splits its blocks at loop ends
    or automation points sends them; worst_ms is the longest single block. */
static void EngineAlternatingBlockLengths (benchmark::State& state)
{
    const int shortLength = int (state.range (0));
    PreparedEngine engine;
    const Signal32 blocks[] = { noiseBlock (512, 1), noiseBlock (shortLength, 2) };

    using Clock = std::chrono::steady_clock;
    double worst = 0.0;
    std::int64_t frames = 0;
    int k = 0;
    for (auto _ : state)
    {
        engine.keepProcessing();
        const Signal32& block = blocks[k];
        const auto start = Clock::now();
        benchmark::DoNotOptimize (engine.process (block));
        worst = std::max (worst, std::chrono::duration<double, std::milli> (Clock::now() - start).count());
        frames += block.getNumSamples();
        k = 1 - k;
    }
    state.counters["ns_per_frame"] = benchmark::Counter (double (frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["worst_ms"] = worst;
}
BENCHMARK (EngineAlternatingBlockLengths)->Arg (1)->Arg (7)->Arg (37)->Arg (64)->Arg (256)->Arg (512);

/** Every block range(0) samples long on an engine prepared for 512: a host that sends less
    than it announced. */
static void EngineShortBlocks (benchmark::State& state)
{
    const int length = int (state.range (0));
    PreparedEngine engine;
    constexpr int numBlocks = 64;
    std::vector<Signal32> blocks;
    for (int i = 0; i < numBlocks; ++i)
        blocks.push_back (noiseBlock (length, std::uint32_t (10 + i)));

    int i = 0;
    for (auto _ : state)
    {
        engine.keepProcessing();
        benchmark::DoNotOptimize (engine.process (blocks[size_t (i)]));
        i = (i + 1) % numBlocks;
    }
    state.counters["ns_per_frame"] = benchmark::Counter (double (state.iterations()) * length,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (EngineShortBlocks)->Arg (1)->Arg (7)->Arg (64)->Arg (256)->Arg (512);
