#include "bench/BenchEngines.h"
#include "tests/TestSignals.h"
#include "dsp/prim/RandomStream.h"
#include "reverb/Reverberation.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

using namespace orvel;
using namespace orvel::audio;

namespace
{
using namespace orvel::bench;

/** "Medium hall" stretched to the longest decay and the largest room. */
const Settings longest = [] {
    Settings s = mediumHall;
    s.push_back ({ P::ReverbTime, 32.0f });
    s.push_back ({ P::RoomSize, 100.0f });
    return s;
}();

const Settings& settingsOf (std::int64_t which) { return which == 0 ? mediumHall : longest; }

Signal32 noise (int channels, int n, std::uint32_t seed)
{
    return test::uniformNoise (channels, n, seed, 0.5f);
}

void reportNsPerFrame (benchmark::State& state, int blockLength)
{
    state.counters["ns_per_frame"] = benchmark::Counter (double (state.iterations()) * blockLength,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void settingsAndBlocks (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "longest", "block" });
    for (const int which : { 0, 1 })
        for (const int blockLength : { 64, 256, 1024 })
            b->Args ({ which, blockLength });
}

void withAndWithoutAutomation (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "longest", "block", "automation" });
    for (const int which : { 0, 1 })
        for (const int blockLength : { 64, 256, 1024 })
            for (const int automate : { 0, 1 })
                b->Args ({ which, blockLength, automate });
}
} // namespace

/** Stereo noise in, settings range(0) (0 "Medium hall", 1 the longest), blocks of range(1). */
static void EngineSignal (benchmark::State& state)
{
    const int blockLength = int (state.range (1));
    Engine engine (settingsOf (state.range (0)), blockLength);

    constexpr int numBlocks = 64;
    std::vector<Signal32> blocks;
    for (int i = 0; i < numBlocks; ++i)
        blocks.push_back (noise (2, blockLength, std::uint32_t (100 + i)));

    int i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (engine.process (blocks[size_t (i)]));
        i = (i + 1) % numBlocks;
    }
    reportNsPerFrame (state, blockLength);
}
BENCHMARK (EngineSignal)->Apply (settingsAndBlocks);

/** Silence after a second of noise: the tail decays through the denormal range and on to
    zero while the engine keeps computing it. */
static void EngineDecayingTail (benchmark::State& state)
{
    const int blockLength = int (state.range (1));
    Engine engine (settingsOf (state.range (0)), blockLength);
    for (int i = 0; i < 48000 / blockLength; ++i)
        engine.process (noise (2, blockLength, std::uint32_t (i)));

    const Signal32 silence (2, blockLength);
    for (auto _ : state)
    {
        engine.keepProcessing();
        benchmark::DoNotOptimize (engine.process (silence));
    }
    reportNsPerFrame (state, blockLength);
}
BENCHMARK (EngineDecayingTail)->Apply (settingsAndBlocks);

/** The longest single block while another thread moves the cut-offs, the reverb time and
    the room size every 10 ms, each as host automation (set and effectuate); with range(2) 0
    the same without the automation, for the scheduling noise of the machine. Blocks come at
    the pace of real time for four seconds (run it at a real-time priority, as a host runs its
    audio thread: chrt -f 50); worst_ms is to be held against a quarter of the block's
    real-time budget (budget_ms). */
static void EngineWorstBlockUnderAutomation (benchmark::State& state)
{
    const int blockLength = int (state.range (1));
    Engine engine (settingsOf (state.range (0)), blockLength);
    const bool large = state.range (0) != 0;
    const bool automate = state.range (2) != 0;

    constexpr int numBlocks = 64;
    std::vector<Signal32> blocks;
    for (int i = 0; i < numBlocks; ++i)
        blocks.push_back (noise (2, blockLength, std::uint32_t (200 + i)));

    using Clock = std::chrono::steady_clock;
    double worst = 0.0;
    std::vector<double> times;
    int rebuilds = 0;

    for (auto _ : state)
    {
        std::atomic<bool> running { true };
        std::thread automation ([&] {
            for (int step = 0; running.load() && automate; ++step)
            {
                const bool up = step % 2 == 0;
                engine.setParameterValue (P::LowCutOff, up ? 40.0f : 10.0f, true);
                engine.setParameterValue (P::HighCutOff, up ? 7000.0f : 10000.0f, true);
                engine.setParameterValue (P::ReverbTime, large ? (up ? 30.0f : 32.0f) : (up ? 2.0f : 2.4f), true);
                engine.setParameterValue (P::RoomSize, large ? (up ? 95.0f : 100.0f) : (up ? 35.0f : 40.0f), true);
                ++rebuilds;
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
            }
        });

        // blocks at the pace of real time, as a host's audio thread calls them
        const auto period = std::chrono::duration<double> (blockLength / 48000.0);
        const auto end = Clock::now() + std::chrono::seconds (4);
        auto due = Clock::now();
        for (int i = 0; Clock::now() < end; i = (i + 1) % numBlocks)
        {
            const auto start = Clock::now();
            benchmark::DoNotOptimize (engine.process (blocks[size_t (i)]));
            const double ms = std::chrono::duration<double, std::milli> (Clock::now() - start).count();
            worst = std::max (worst, ms);
            times.push_back (ms);

            due += std::chrono::duration_cast<Clock::duration> (period);
            std::this_thread::sleep_until (due);
        }

        running = false;
        automation.join();
    }

    std::sort (times.begin(), times.end());
    state.counters["worst_ms"] = worst;
    state.counters["p999_ms"] = times.empty() ? 0.0 : times[times.size() * 999 / 1000];
    state.counters["median_ms"] = times.empty() ? 0.0 : times[times.size() / 2];
    state.counters["budget_ms"] = 0.25 * 1000.0 * blockLength / 48000.0;
    state.counters["changes"] = double (rebuilds);
}
BENCHMARK (EngineWorstBlockUnderAutomation)->Apply (withAndWithoutAutomation)->Iterations (1)->Unit (benchmark::kMillisecond);
