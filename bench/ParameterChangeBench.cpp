#include "reverb/Reverberation.h"

#include <benchmark/benchmark.h>

using namespace orvel::audio;

namespace
{
/** A stereo engine as a host prepares it: 48 kHz, blocks of 256 samples. */
struct PreparedEngine
{
    explicit PreparedEngine (double sampleRate)
    {
        engine.maxBlockSize = 256;
        const AudioFormat stereo (2, sampleRate);
        engine.setFormat (stereo, stereo);
        engine.reset();
    }

    Reverberation engine;
};

// Alternates between two values so that every call is a real change.
float nextCutOff (float& value, float a, float b)
{
    value = value == a ? b : a;
    return value;
}
} // namespace

// What one host automation event of a cut-off costs the thread that delivers it when the
// engine rebuilds at once (argument: sample rate in Hz). A tenth of a 256-sample block at
// 48 kHz is 0.53 ms.
static void CutOffChangeEffectuatedAtOnce (benchmark::State& state)
{
    PreparedEngine prepared (double (state.range (0)));
    float value = 0.0f;
    for (auto _ : state)
        prepared.engine.setParameterValue (Reverberation::Parameter::HighCutOff, nextCutOff (value, 8000.0f, 9000.0f),
                                           true);
}
BENCHMARK (CutOffChangeEffectuatedAtOnce)->Arg (48000)->Arg (96000)->Unit (benchmark::kMillisecond);

static void LowCutOffChangeEffectuatedAtOnce (benchmark::State& state)
{
    PreparedEngine prepared (double (state.range (0)));
    float value = 0.0f;
    for (auto _ : state)
        prepared.engine.setParameterValue (Reverberation::Parameter::LowCutOff, nextCutOff (value, 10.0f, 20.0f), true);
}
BENCHMARK (LowCutOffChangeEffectuatedAtOnce)->Arg (48000)->Unit (benchmark::kMillisecond);

// The same event when the rebuild is left to another thread: the value is stored and marked.
static void CutOffChangeDeferred (benchmark::State& state)
{
    PreparedEngine prepared (double (state.range (0)));
    float value = 0.0f;
    for (auto _ : state)
        prepared.engine.setParameterValue (Reverberation::Parameter::HighCutOff, nextCutOff (value, 8000.0f, 9000.0f),
                                           false);
}
BENCHMARK (CutOffChangeDeferred)->Arg (48000)->Unit (benchmark::kMicrosecond);
