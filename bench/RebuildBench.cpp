#include "reverb/Reverberation.h"

#include <benchmark/benchmark.h>

#include <mutex>
#include <vector>

using namespace orvel::audio;

namespace
{
/** A stereo engine prepared for a host block of 512 samples, its rebuilds opened up. */
class RebuildingEngine : public Reverberation
{
public:
    explicit RebuildingEngine (double sampleRate)
    {
        maxBlockSize = 512;
        const AudioFormat stereo (2, sampleRate);
        setFormat (stereo, stereo);
    }

    using Reverberation::createEarlyReflections;
    using Reverberation::updateEarlyReflections;
    using Reverberation::updatePostProcessor;

    /** The part of a rebuild the audio thread waits for. */
    void install (const std::vector<Signal32>& responses)
    {
        const std::lock_guard<std::recursive_mutex> early (earlyReflectionsLock);
        earlyFilter.setMultipleIRs (responses, blockSize);
    }
};
} // namespace

// One rebuild as host automation of an equaliser or reflection parameter triggers it
// (argument: sample rate in Hz).
static void EarlyReflectionsRebuild (benchmark::State& state)
{
    RebuildingEngine engine (double (state.range (0)));
    for (auto _ : state)
        engine.updateEarlyReflections();
}
BENCHMARK (EarlyReflectionsRebuild)->Arg (48000)->Arg (96000)->Unit (benchmark::kMillisecond);

static void EarlyReflectionsInstall (benchmark::State& state)
{
    RebuildingEngine engine (double (state.range (0)));
    const auto responses = engine.createEarlyReflections();
    for (auto _ : state)
        engine.install (responses);
}
BENCHMARK (EarlyReflectionsInstall)->Arg (48000)->Arg (96000)->Unit (benchmark::kMillisecond);

// Built and installed under the tail lock: the late reverberation waits for all of it.
static void PostFilterRebuild (benchmark::State& state)
{
    RebuildingEngine engine (double (state.range (0)));
    for (auto _ : state)
        engine.updatePostProcessor();
}
BENCHMARK (PostFilterRebuild)->Arg (48000)->Arg (96000)->Unit (benchmark::kMillisecond);
