// The engine's real-time figures: cost per frame against a fixed reference, tiny blocks against
// 256-sample blocks, a decaying tail against the signal that made it, the cost of each call
// phase at 64-sample blocks under automation, and the allocator calls of a steady-state block.
#include "bench/BenchEngines.h"
#include "bench/RealTimeMeasures.h"
#include "tests/AllocationCounter.h"
#include "tests/TestSignals.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <time.h>

using namespace orvel;
using namespace orvel::audio;
using namespace orvel::bench;

namespace
{
/** Stereo noise blocks of one length, taken in turn. */
class NoiseBlocks
{
public:
    explicit NoiseBlocks (int length, std::uint32_t seed = 100)
    {
        for (int i = 0; i < 64; ++i)
            blocks.push_back (test::uniformNoise (2, length, seed + std::uint32_t (i), 0.5f));
    }

    const Signal32& next()
    {
        const Signal32& b = blocks[next_];
        next_ = (next_ + 1) % blocks.size();
        return b;
    }

private:
    std::vector<Signal32> blocks;
    size_t next_ = 0;
};

/** An engine fed noise in blocks of one length, `frames` frames a chunk. */
struct EngineRun
{
    EngineRun (int blockLength, int preparedLength, double sampleRate)
        : engine (mediumHall, preparedLength, sampleRate), noise (blockLength), length (blockLength)
    {
        chunk (8192); // past the first partitions and the pre-delay's first pass
    }

    void chunk (int frames)
    {
        for (int done = 0; done < frames; done += length)
            benchmark::DoNotOptimize (engine.process (noise.next()));
    }

    Engine engine;
    NoiseBlocks noise;
    int length;
};

/** CPU time this thread has used: a call whose wall time is far above it was kept waiting
    (preempted, or blocked on something). */
double threadCpuMicroseconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return 1.0e6 * double (t.tv_sec) + 1.0e-3 * double (t.tv_nsec);
}

/** Allocator calls per block on this thread, over `blocks` blocks of a warmed-up run; with
    `skip`, those made while it holds are left out. */
double allocationsPerBlock (EngineRun& run, int blocks, bool (*skip)() noexcept = nullptr)
{
    run.chunk (run.length * blocks); // warm: every partition has completed at least once
    const test::CountedAllocations counted (skip);
    run.chunk (run.length * blocks);
    return double (counted.count()) / double (blocks);
}
} // namespace

/** "Medium hall", 48 kHz stereo noise, blocks of 64, 256 and 1024 samples in turn against the
    reference workload; allocs_<n> is the allocator calls per steady-state block,
    allocs_nonconv_<n> those outside the convolutions. */
static void RealTimeEngineCost (benchmark::State& state)
{
    Contest contest;
    std::vector<std::unique_ptr<EngineRun>> runs;
    constexpr int chunkFrames = 8192;
    for (const int n : { 64, 256, 1024 })
    {
        runs.push_back (std::make_unique<EngineRun> (n, n, 48000.0));
        EngineRun* run = runs.back().get();
        contest.add (std::to_string (n), chunkFrames, [run] { run->chunk (chunkFrames); });
    }
    ReferenceWorkload reference;
    contest.add ("ref", chunkFrames, [&reference] { reference.run (chunkFrames); });

    for (auto _ : state)
        contest.round();

    contest.report (state);
    for (const int n : { 64, 256, 1024 })
        state.counters["ref_x_" + std::to_string (n)] = contest.nsPerFrame (std::to_string (n)) / contest.nsPerFrame ("ref");
    for (auto& run : runs)
        state.counters["allocs_" + std::to_string (run->length)] = allocationsPerBlock (*run, 256);
    state.SetLabel (referenceNote());
}
BENCHMARK (RealTimeEngineCost)->Unit (benchmark::kMillisecond)->MinTime (2.0);

/** Blocks of 1 and 7 samples against blocks of 256 (all on engines prepared for 256), at the
    rate range(0): x_<n> is the cost per frame over that of 256-sample blocks. */
static void RealTimeTinyBlocks (benchmark::State& state)
{
    const double rate = double (state.range (0));
    Contest contest;
    std::vector<std::unique_ptr<EngineRun>> runs;
    constexpr int chunkFrames = 1792; // a whole number of 7- and 256-sample blocks
    for (const int n : { 1, 7, 256 })
    {
        runs.push_back (std::make_unique<EngineRun> (n, 256, rate));
        EngineRun* run = runs.back().get();
        contest.add (std::to_string (n), chunkFrames, [run] { run->chunk (chunkFrames); });
    }

    for (auto _ : state)
        contest.round();

    contest.report (state);
    const double base = contest.nsPerFrame ("256");
    state.counters["x_1"] = contest.nsPerFrame ("1") / base;
    state.counters["x_7"] = contest.nsPerFrame ("7") / base;
    state.counters["call_us_1"] = contest.nsPerFrame ("1") / 1000.0;
    state.SetLabel ("targets x_7 <= 3, x_1 <= 10");
}
BENCHMARK (RealTimeTinyBlocks)->Arg (48000)->Arg (96000)->Unit (benchmark::kMillisecond)->MinTime (2.0);

/** One second of noise, then silence in 256-sample blocks: tail_x is the cost per frame of the
    decay (until the silence hold passes) over that of the signal, held_x the same once the
    hold has passed. */
static void RealTimeDecayingTail (benchmark::State& state)
{
    constexpr int n = 256;
    constexpr double rate = 48000.0;
    Engine engine (mediumHall, n, rate);
    NoiseBlocks noise (n);
    const Signal32 silence (2, n);

    // the hold: twice the pre-delay plus the longest decay, 2 x 2.4 s x 1.1 for "Medium hall"
    const double hold = 2.0 * 2.4 * 1.1;
    const int signalBlocks = int (rate) / n;
    const int tailBlocks = int (hold * rate) / n - 2;
    const int heldBlocks = int (rate) / n;

    using Clock = std::chrono::steady_clock;
    double signalSeconds = 0.0, tailSeconds = 0.0, heldSeconds = 0.0;
    auto timed = [&] (int blocks, const Signal32* input, double& seconds) {
        const auto start = Clock::now();
        for (int i = 0; i < blocks; ++i)
            benchmark::DoNotOptimize (engine.process (input != nullptr ? *input : noise.next()));
        seconds += std::chrono::duration<double> (Clock::now() - start).count();
    };

    for (auto _ : state)
    {
        engine.reset();
        timed (signalBlocks, nullptr, signalSeconds);
        timed (tailBlocks, &silence, tailSeconds);
        timed (8, &silence, heldSeconds); // across the end of the hold; not counted below
        heldSeconds = 0.0;
        timed (heldBlocks, &silence, heldSeconds);
    }

    const double iterations = double (state.iterations());
    const double perSignal = 1.0e9 * signalSeconds / (double (signalBlocks) * n * iterations);
    const double perTail = 1.0e9 * tailSeconds / (double (tailBlocks) * n * iterations);
    const double perHeld = 1.0e9 * heldSeconds / (double (heldBlocks) * n);
    state.counters["ns_signal"] = perSignal;
    state.counters["ns_tail"] = perTail;
    state.counters["ns_held"] = perHeld;
    state.counters["tail_x"] = perTail / perSignal;
    state.counters["held_x"] = perHeld / perSignal;
    state.SetLabel ("targets tail_x <= 0.9, held_x near 0; held = last iteration only");
}
BENCHMARK (RealTimeDecayingTail)->Unit (benchmark::kMillisecond)->Iterations (3);

/** 64-sample blocks while another thread moves the low cut-off every 100 ms (set and
    effectuate, as the shell's worker does): the mean and the worst call of each phase (call
    index mod 128, the period of the largest partition), printed as a table, and over the
    mean call. With range(0) 1 the calls come at the pace of real time for six seconds, the
    thread sleeping between them as an audio thread does (run it at a real-time priority:
    chrt -f 50); with 2 at the same pace, spinning between them, so the core stays awake and
    its caches warm (run it at a normal priority: the kernel stops a real-time thread that
    never sleeps for 50 ms each second); with 0 back to back. The worst call's thread CPU time beside its wall
    time tells work from waiting, and a fixed reference run after every call (ref_call_us)
    tells how much slower the machine itself is at that pace. */
static void RealTimeCallPhases (benchmark::State& state)
{
    constexpr int n = 64;
    constexpr int phases = 128;
    constexpr double rate = 48000.0;
    const bool paced = state.range (0) != 0;
    const bool spinning = state.range (0) == 2;
    Engine engine (mediumHall, n, rate);
    NoiseBlocks noise (n);
    for (int i = 0; i < 4 * phases; ++i)
        engine.process (noise.next());

    std::vector<double> sum (phases, 0.0), worst (phases, 0.0);
    std::vector<int> count (phases, 0);
    int changes = 0;
    double worstWall = 0.0, worstWallCpu = 0.0, worstCpu = 0.0;
    ReferenceWorkload reference;
    double refSum = 0.0;

    using Clock = std::chrono::steady_clock;
    for (auto _ : state)
    {
        std::atomic<bool> running { true };
        std::thread automation ([&] {
            for (int step = 0; running.load(); ++step)
            {
                engine.setParameterValue (P::LowCutOff, step % 2 == 0 ? 80.0f : 10.0f, true);
                ++changes;
                std::this_thread::sleep_for (std::chrono::milliseconds (100));
            }
        });

        const auto period = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (n / rate));
        const int calls = paced ? int (6.0 * rate / n) : 64 * phases;
        auto due = Clock::now();
        for (int k = 0; k < calls; ++k)
        {
            const auto start = Clock::now();
            const double cpuStart = threadCpuMicroseconds();
            benchmark::DoNotOptimize (engine.process (noise.next()));
            const double us = std::chrono::duration<double, std::micro> (Clock::now() - start).count();
            const double cpu = threadCpuMicroseconds() - cpuStart;
            sum[size_t (k % phases)] += us;
            worst[size_t (k % phases)] = std::max (worst[size_t (k % phases)], us);
            ++count[size_t (k % phases)];
            if (us > worstWall)
            {
                worstWall = us;
                worstWallCpu = cpu;
            }
            worstCpu = std::max (worstCpu, cpu);

            // the same fixed work right after, to tell the engine's cost from the machine's
            const auto refStart = Clock::now();
            reference.run (ReferenceWorkload::framesPerTransform);
            refSum += std::chrono::duration<double, std::micro> (Clock::now() - refStart).count();
            if (paced)
            {
                due += period;
                if (spinning)
                    while (Clock::now() < due) {}
                else
                    std::this_thread::sleep_until (due);
            }
        }

        running = false;
        automation.join();
    }

    double total = 0.0, worstCall = 0.0, worstPhaseMean = 0.0;
    int calls = 0, worstPhase = 0;
    for (int p = 0; p < phases; ++p)
    {
        total += sum[size_t (p)];
        calls += count[size_t (p)];
        worstCall = std::max (worstCall, worst[size_t (p)]);
    }
    const double meanCall = total / std::max (calls, 1);

    std::printf ("\nCall phases, 64-sample blocks, %s, cut-off moved every 100 ms: mean us / worst us / mean over mean call\n",
                 ! paced ? "back to back" : spinning ? "paced at real time, spinning between calls" : "paced at real time, sleeping between calls");
    for (int p = 0; p < phases; ++p)
    {
        const double mean = sum[size_t (p)] / std::max (count[size_t (p)], 1);
        if (mean > worstPhaseMean)
        {
            worstPhaseMean = mean;
            worstPhase = p;
        }
        std::printf ("%4d %8.1f %8.1f %5.2fx%s", p, mean, worst[size_t (p)], mean / meanCall, p % 4 == 3 ? "\n" : "  |");
    }
    std::fflush (stdout);

    const double budget = 1.0e6 * n / rate;
    state.counters["mean_call_us"] = meanCall;
    state.counters["worst_phase"] = worstPhase;
    state.counters["worst_phase_x"] = worstPhaseMean / meanCall;
    state.counters["worst_call_us"] = worstCall;
    state.counters["worst_of_budget"] = worstCall / budget;
    state.counters["ref_call_us"] = refSum / std::max (calls, 1);
    state.counters["mean_call_ref_x"] = meanCall / std::max (refSum / std::max (calls, 1), 1.0e-9);
    state.counters["worst_call_cpu_us"] = worstWallCpu;
    state.counters["worst_cpu_us"] = worstCpu;
    state.counters["worst_cpu_of_budget"] = worstCpu / budget;
    state.counters["changes"] = changes;
    state.SetLabel ("targets worst_phase_x <= 2.5, worst_of_budget < 0.25 (paced)");
}
BENCHMARK (RealTimeCallPhases)->Arg (0)->Arg (1)->Arg (2)->Iterations (1)->Unit (benchmark::kMillisecond);
