// The plug-in's processor as a host drives it (processBlock on a buffer it fills) against the
// engine alone, in one run. Built when the plug-in targets are.
#include "bench/BenchEngines.h"
#include "bench/RealTimeMeasures.h"
#include "plugin/HalvaneAudioProcessor.h"
#include "tests/AllocationCounter.h"
#include "tests/TestSignals.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

using namespace orvel;
using namespace orvel::audio;
using namespace orvel::bench;

namespace
{
/** The plug-in on its first program ("Medium hall"), stereo at 48 kHz, prepared for n. */
struct ShellRun
{
    explicit ShellRun (int blockLength)
        : processor (createPluginFilter()), buffer (2, blockLength), length (blockLength)
    {
        for (int i = 0; i < 64; ++i)
            noise.push_back (test::uniformNoise (2, blockLength, 100 + std::uint32_t (i), 0.5f));
        processor->setPlayConfigDetails (2, 2, 48000.0, blockLength);
        processor->prepareToPlay (48000.0, blockLength);
        chunk (8192);
    }

    ~ShellRun() { processor->releaseResources(); }

    void chunk (int frames)
    {
        for (int done = 0; done < frames; done += length)
        {
            const Signal32& in = noise[next];
            next = (next + 1) % noise.size();
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, in.getChannel (c), length);
            processor->processBlock (buffer, midi);
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
    }

    std::unique_ptr<juce::AudioProcessor> processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    std::vector<Signal32> noise;
    size_t next = 0;
    int length;
};

struct EngineRun
{
    explicit EngineRun (int blockLength) : engine (mediumHall, blockLength), length (blockLength)
    {
        for (int i = 0; i < 64; ++i)
            noise.push_back (test::uniformNoise (2, blockLength, 100 + std::uint32_t (i), 0.5f));
        chunk (8192);
    }

    void chunk (int frames)
    {
        for (int done = 0; done < frames; done += length)
        {
            benchmark::DoNotOptimize (engine.process (noise[next]));
            next = (next + 1) % noise.size();
        }
    }

    Engine engine;
    std::vector<Signal32> noise;
    size_t next = 0;
    int length;
};
} // namespace

/** "Medium hall", 48 kHz stereo noise in blocks of range(0): the plug-in (processBlock) and the
    engine (process) in turn, with the reference workload; shell_x is the plug-in over the
    engine, allocs_* the allocator calls per steady-state block. */
static void RealTimeShellAgainstEngine (benchmark::State& state)
{
    const int n = int (state.range (0));
    constexpr int chunkFrames = 8192;
    ShellRun shell (n);
    EngineRun engine (n);
    ReferenceWorkload reference;

    Contest contest;
    contest.add ("engine", chunkFrames, [&] { engine.chunk (chunkFrames); });
    contest.add ("shell", chunkFrames, [&] { shell.chunk (chunkFrames); });
    contest.add ("ref", chunkFrames, [&] { reference.run (chunkFrames); });

    for (auto _ : state)
        contest.round();

    contest.report (state);
    state.counters["shell_x"] = contest.nsPerFrame ("shell") / contest.nsPerFrame ("engine");
    state.counters["shell_ref_x"] = contest.nsPerFrame ("shell") / contest.nsPerFrame ("ref");

    constexpr int blocks = 256;
    {
        const test::CountedAllocations counted;
        shell.chunk (n * blocks);
        state.counters["allocs_shell"] = double (counted.count()) / blocks;
    }
    {
        const test::CountedAllocations counted;
        engine.chunk (n * blocks);
        state.counters["allocs_engine"] = double (counted.count()) / blocks;
    }
    state.SetLabel (referenceNote());
}
BENCHMARK (RealTimeShellAgainstEngine)->Arg (64)->Arg (256)->Arg (1024)->Unit (benchmark::kMillisecond)->MinTime (2.0);
