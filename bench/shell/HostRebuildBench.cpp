// How long a host's own thread waits for a state restore while automation on the audio thread
// keeps the rebuild worker busy. Built when the plug-in targets are.
#include "dsp/DspCore.h"
#include "plugin/HalvaneAudioProcessor.h"
#include "reverb/Reverberation.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;
using P = orvel::audio::Reverberation::Parameter;

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
/** The engine, timing how long the host's thread waits for the builder lock and counting the
    rebuilds of other threads that take it meanwhile: each is one the host's rebuild was made
    to wait behind. */
class CountingEngine : public orvel::audio::Reverberation
{
public:
    void effectuateParameterChanges() override
    {
        using Lock = std::lock_guard<decltype (builderLock)>;
        if (std::this_thread::get_id() == hostThread)
        {
            hostWaiting = true;
            const auto asked = Clock::now();
            const Lock building (builderLock);
            lastWait = std::chrono::duration<double, std::milli> (Clock::now() - asked).count();
            hostWaiting = false;
            Reverberation::effectuateParameterChanges();
        }
        else
        {
            const Lock building (builderLock);
            if (hostWaiting)
                ++overtakes;
            Reverberation::effectuateParameterChanges();
        }
    }

    std::thread::id hostThread = std::this_thread::get_id();
    std::atomic<bool> hostWaiting { false };
    std::atomic<int> overtakes { 0 };
    double lastWait = 0.0; // ms, the host's thread only
};

/** The plug-in at 48 kHz stereo with an audio thread that processes blocks of blockLength at the
    pace a host would, setting the high cut-off before every block while `automate` is on. */
class PacedHost
{
public:
    explicit PacedHost (int blockLength)
        : engine (new CountingEngine()), length (blockLength)
    {
        orvel::audio::DspCore::initialize();
        processor = std::make_unique<HalvaneAudioProcessor> (engine);

        processor->setPlayConfigDetails (2, 2, 48000.0, length);
        processor->prepareToPlay (48000.0, length);

        // two states to alternate between, so every restore changes the sound
        processor->getStateInformation (states[0]);
        processor->setCurrentProgram (1);
        processor->getStateInformation (states[1]);

        audio = std::thread ([this] { run(); });
    }

    ~PacedHost()
    {
        stop = true;
        audio.join();
        processor->releaseResources();
    }

    struct Restore
    {
        double ms;
        double waitMs; // for the builder lock
        int overtakes;
    };

    /** One restore on the calling thread. */
    Restore timeRestore()
    {
        const auto& state = states[next];
        next = 1 - next;
        const int overtakenBefore = engine->overtakes;
        const auto start = Clock::now();
        processor->setStateInformation (state.getData(), int (state.getSize()));
        const auto end = Clock::now();
        return { std::chrono::duration<double, std::milli> (end - start).count(), engine->lastWait,
                 engine->overtakes - overtakenBefore };
    }

    std::atomic<bool> automate { false };

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, length);
        juce::MidiBuffer midi;
        juce::Random random (7);
        const int highCut = processor->findPublicParameterIndex (P::HighCutOff);
        const auto period = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (length / 48000.0));
        bool high = false;

        for (auto due = Clock::now(); ! stop; due += period)
        {
            if (automate)
            {
                high = ! high;
                processor->setParameter (highCut, high ? 0.4f : 0.3f);
            }

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < length; ++i)
                    buffer.setSample (c, i, random.nextFloat() - 0.5f);
            processor->processBlock (buffer, midi);
            std::this_thread::sleep_until (due + period);
        }
    }

    CountingEngine* engine; // owned by the processor
    std::unique_ptr<HalvaneAudioProcessor> processor;
    juce::MemoryBlock states[2];
    int next = 0;
    int length;
    std::atomic<bool> stop { false };
    std::thread audio;
};

struct Times
{
    double median;
    double p90;
    double max;
    double waitMedian;
    double waitMax;
    int overtakes; // the most worker rebuilds one restore waited behind, beyond the one running
};

/** `count` restores, each after a pause of 2-12 ms so that they start at every point of the
    worker's rebuilds. */
Times timeRestores (PacedHost& host, int count, std::minstd_rand& pauses)
{
    std::vector<double> times, waits;
    int overtakes = 0;
    for (int k = 0; k < count; ++k)
    {
        std::this_thread::sleep_for (std::chrono::microseconds (2000 + pauses() % 10000));
        const auto restore = host.timeRestore();
        times.push_back (restore.ms);
        waits.push_back (restore.waitMs);
        overtakes = std::max (overtakes, restore.overtakes);
    }
    std::sort (times.begin(), times.end());
    std::sort (waits.begin(), waits.end());
    return { times[times.size() / 2], times[times.size() * 9 / 10], times.back(),
             waits[waits.size() / 2], waits.back(), overtakes };
}
} // namespace

/** setStateInformation on the host's thread while the audio thread runs blocks of range(0)
    samples in real time: first without automation (idle_*), then with the high cut-off set
    before every block, which hands a rebuild to the worker each time (256: about 190 changes
    a second; 48: 1000). Milliseconds; *_x is the automated time over the idle one; wait_* the
    part spent waiting for the builder lock; overtakes the most rebuilds of the worker that one
    restore waited behind beyond the one running. */
static void HostRestoreUnderAutomation (benchmark::State& state)
{
    constexpr int restores = 100;
    PacedHost host (int (state.range (0)));
    std::minstd_rand pauses (11);
    Times idle {}, automated {};

    for (auto _ : state)
    {
        idle = timeRestores (host, restores, pauses);
        host.automate = true;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        automated = timeRestores (host, restores, pauses);
        host.automate = false;
    }

    state.counters["idle_median_ms"] = idle.median;
    state.counters["idle_p90_ms"] = idle.p90;
    state.counters["idle_max_ms"] = idle.max;
    state.counters["median_ms"] = automated.median;
    state.counters["p90_ms"] = automated.p90;
    state.counters["max_ms"] = automated.max;
    state.counters["median_x"] = automated.median / idle.median;
    state.counters["p90_x"] = automated.p90 / idle.p90;
    state.counters["max_x"] = automated.max / idle.max;
    state.counters["wait_median_ms"] = automated.waitMedian;
    state.counters["wait_max_ms"] = automated.waitMax;
    state.counters["overtakes"] = automated.overtakes;
}
BENCHMARK (HostRestoreUnderAutomation)->Arg (256)->Arg (48)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
