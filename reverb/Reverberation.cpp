#include "reverb/Reverberation.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

namespace orvel::audio
{

namespace
{
    struct ParameterRange
    {
        float minimum;
        float maximum;
        float defaultValue;
    };

    constexpr ParameterRange parameterTable[Reverberation::Parameter::numParameters] = {
        { -48.0f, 18.0f, 0.0f },        // DryLevel, dB
        { -48.0f, 18.0f, -15.0f },      // ReverbLevel, dB
        { 0.1f, 32.0f, 2.0f },          // ReverbTime, s
        { 20.0f, 200.0f, 100.0f },      // LowDecayRatio, % of ReverbTime
        { 50.0f, 20000.0f, 250.0f },    // CrossoverFrequency, Hz
        { 1000.0f, 20000.0f, 12000.0f },// DampingFrequency, Hz
        { 0.0f, 500.0f, 0.0f },         // PreDelay, ms
        { 0.0f, 100.0f, 30.0f },        // RoomSize, %
        { 0.0f, 100.0f, 100.0f },       // StereoSpread, %
        { 0.1f, 5.0f, 1.0f },           // ModulationRate, Hz
        { 0.0f, 100.0f, 20.0f },        // ModulationDepth, %
        { -48.0f, 18.0f, 0.0f },        // EarlyReflectionsLevel, dB
        { 0.0f, 10.0f, 2.0f },          // ReflectionPattern, table index
        { 1.0f, 5000.0f, 10.0f },       // LowCutOff, Hz
        { 3.0f, 24.0f, 24.0f },         // LowCutSlope, dB per octave
        { 20.0f, 20000.0f, 200.0f },    // LowShelfFrequency, Hz
        { -12.0f, 12.0f, 0.0f },        // LowShelfGain, dB
        { 3.0f, 24.0f, 12.0f },         // LowShelfSlope, dB per octave
        { 20.0f, 20000.0f, 2000.0f },   // HighShelfFrequency, Hz
        { -12.0f, 12.0f, 0.0f },        // HighShelfGain, dB
        { 3.0f, 24.0f, 12.0f },         // HighShelfSlope, dB per octave
        { 200.0f, 25000.0f, 8000.0f },  // HighCutOff, Hz
        { 3.0f, 24.0f, 6.0f },          // HighCutSlope, dB per octave
        { 0.0f, 1.0f, 0.0f },           // BypassDrySignal
        { 0.0f, 1.0f, 0.0f },           // BypassLateReverb
        { 0.0f, 1.0f, 0.0f },           // BypassEarlyReflections
    };

    /** The word the modulation's noise starts from at every change of its rate, depth or
        format, as the responses start from theirs: a render then depends on the settings and
        the input alone, not on what the process drew from rand() before (the VST3 SDK seeds
        it from an object's address). */
    constexpr std::uint32_t modulationSeed = 2;

    bool isValidIndex (int index) noexcept
    {
        return index >= 0 && index < Reverberation::Parameter::numParameters;
    }
} // namespace

Reverberation::Reverberation()
{
    for (int index = 0; index < Parameter::numParameters; ++index)
        storeValue (index, parameterTable[index].defaultValue);

    // Single precision in this order: the line lengths depend on the exact values.
    for (int i = 0; i < numLines; ++i)
    {
        const float frequency = 30.0f + float (i) * -16.75f * 0.0625f;
        delayTime[i] = 1.0f / frequency;
    }

    modulation.setFixedSeed (modulationSeed);

    const AudioFormat mono (1, 48000.0);
    setFormat (mono, mono);
}

Reverberation::~Reverberation() = default;

bool Reverberation::isUsableFormatPair (const AudioFormat& input, const AudioFormat& output) const
{
    if (input.sampleRate != output.sampleRate)
        return false;

    for (const AudioFormat* format : { &input, &output })
        if (format->numChannels < 1 || format->speakers.size() != size_t (format->numChannels))
            return false;

    const double fs = input.sampleRate;
    if (! (fs > 0.0) || ! std::isfinite (fs))
        return false;

    // The shortest line a room size can give must hold a sample, or the tail would make no
    // progress.
    if (int (double (delayTime[0]) * fs) < 1)
        return false;

    // The longest line (5 x 70 ms, with room for the channel factor) and the pre-delay must
    // fit the sample counters.
    constexpr double limit = double (std::numeric_limits<int>::max());
    return 5.0 * 0.07 * 1.2 * fs < limit && 500.0 * fs / 1000.0 < limit;
}

bool Reverberation::setFormat (const AudioFormat& input, const AudioFormat& output)
{
    // A refused pair changes nothing: processing and rebuilds keep the last accepted formats.
    if (! isUsableFormatPair (input, output))
        return false;

    const std::lock_guard<FairRecursiveMutex> building (builderLock);
    const std::lock_guard<std::recursive_mutex> early (earlyReflectionsLock);
    const std::lock_guard<std::recursive_mutex> tail (tailLock);

    BaseAudioProcessor::setFormat (input, output);
    blockSize = maxBlockSize;

    // speaker lists match when they have one length and equal positions, all five fields
    if (input.speakers == output.speakers && input.numChannels <= 2)
    {
        mixRequired = false;
        tailChannels = input.numChannels;
    }
    else
    {
        mixRequired = true;
        tailChannels = output.numChannels <= 2 ? output.numChannels : 4;
    }

    // New responses (a cut-off, a reverb time, a program) fade in rather than switch, so
    // the wet output never jumps; the length is fixed, whatever the blocks.
    const int crossfade = int (changeSeconds * inputFormat.sampleRate);
    earlyFilter.setResponseCrossfade (crossfade);
    postFilter.setResponseCrossfade (crossfade);

    updatePreDelay();
    modulation.setFormat (tailChannels, float (inputFormat.sampleRate));
    modulation.prepareBlockLength (maxBlockSize);
    updateRoomSize();
    updateModulation();
    updatePostProcessor();
    reset();
    return true;
}

void Reverberation::updatePreDelay()
{
    const std::lock_guard<std::recursive_mutex> tail (tailLock);

    const double fs = inputFormat.sampleRate;
    const int target = int (double (load (PreDelay)) * fs / 1000.0);
    const int maximum = int (500.0 * fs / 1000.0);

    preDelay.targetDelay = target;
    // a new maximum refills the history with silence and starts at the target at once
    if (maximum != preDelay.maxDelay || ! preDelay.isPreparedFor (outputFormat.numChannels))
        preDelay.prepare (outputFormat.numChannels, maximum);
}

void Reverberation::updateModulation()
{
    const std::lock_guard<std::recursive_mutex> tail (tailLock);
    const float rate = load (ModulationRate);
    const float depth = load (ModulationDepth) / 100.0f * (3.0f / rate) / 1000.0f;
    modulation.setDelay (0.0f, FractionalDelay::noiseModulation, depth, rate, 0.0f);
}

void Reverberation::getParameterRange (int index, float& minimum, float& maximum)
{
    if (! isValidIndex (index))
        throwBadParameterIndex();

    minimum = parameterTable[index].minimum;
    maximum = parameterTable[index].maximum;
}

std::atomic<float>* Reverberation::getFloatValue (int index)
{
    using P = Parameter;
    switch (index)
    {
        case P::DryLevel: return &DryLevel;
        case P::ReverbLevel: return &ReverbLevel;
        case P::ReverbTime: return &ReverbTime;
        case P::LowDecayRatio: return &LowDecayRatio;
        case P::CrossoverFrequency: return &CrossoverFrequency;
        case P::DampingFrequency: return &DampingFrequency;
        case P::PreDelay: return &PreDelay;
        case P::RoomSize: return &RoomSize;
        case P::StereoSpread: return &StereoSpread;
        case P::ModulationRate: return &ModulationRate;
        case P::ModulationDepth: return &ModulationDepth;
        case P::EarlyReflectionsLevel: return &EarlyReflectionsLevel;
        case P::LowCutOff: return &LowCutOff;
        case P::LowCutSlope: return &LowCutSlope;
        case P::LowShelfFrequency: return &LowShelfFrequency;
        case P::LowShelfGain: return &LowShelfGain;
        case P::LowShelfSlope: return &LowShelfSlope;
        case P::HighShelfFrequency: return &HighShelfFrequency;
        case P::HighShelfGain: return &HighShelfGain;
        case P::HighShelfSlope: return &HighShelfSlope;
        case P::HighCutOff: return &HighCutOff;
        case P::HighCutSlope: return &HighCutSlope;
        default: return nullptr;
    }
}

std::atomic<bool>* Reverberation::getSwitch (int index)
{
    using P = Parameter;
    switch (index)
    {
        case P::BypassDrySignal: return &BypassDrySignal;
        case P::BypassLateReverb: return &BypassLateReverb;
        case P::BypassEarlyReflections: return &BypassEarlyReflections;
        default: return nullptr;
    }
}

void Reverberation::storeValue (int index, float v)
{
    if (index == Parameter::ReflectionPattern)
        ReflectionPattern.store (std::uint32_t (int (v + 0.5f)), std::memory_order_relaxed);
    else if (auto* onOff = getSwitch (index))
        onOff->store (v > 0.5f, std::memory_order_relaxed);
    else if (auto* field = getFloatValue (index))
        field->store (v, std::memory_order_relaxed);
}

float Reverberation::getParameterValue (int index)
{
    if (! isValidIndex (index))
        throwBadParameterIndex();

    if (index == Parameter::ReflectionPattern)
        return float (load (ReflectionPattern));
    if (auto* onOff = getSwitch (index))
        return load (*onOff) ? 1.0f : 0.0f;
    return load (*getFloatValue (index));
}

void Reverberation::setParameterValue (int index, float value, bool effectuate)
{
    float minimum = 0.0f, maximum = 0.0f;
    getParameterRange (index, minimum, maximum); // throws for a bad index before anything changes

    if (std::isnan (value))
        return;

    // Each value is stored before its flag is raised, so an effectuation that takes the flag
    // sees the value.
    storeValue (index, value < minimum ? minimum : std::min (maximum, value));

    using P = Parameter;
    switch (index)
    {
        case P::ReverbTime:
            updateGains();
            earlyDirty.store (true);
            break;
        case P::LowDecayRatio:
        case P::CrossoverFrequency:
        case P::DampingFrequency:
            updateGains();
            break;
        case P::PreDelay:
            updatePreDelay();
            break;
        case P::RoomSize:
            updateGains();
            sizeDirty.store (true);
            break;
        case P::ModulationRate:
        case P::ModulationDepth:
            updateModulation();
            break;
        case P::EarlyReflectionsLevel:
        case P::ReflectionPattern:
            earlyDirty.store (true);
            break;
        case P::LowCutOff:
        case P::LowCutSlope:
        case P::LowShelfFrequency:
        case P::LowShelfGain:
        case P::LowShelfSlope:
        case P::HighShelfFrequency:
        case P::HighShelfGain:
        case P::HighShelfSlope:
        case P::HighCutOff:
        case P::HighCutSlope:
            earlyDirty.store (true);
            postDirty.store (true);
            break;
        default:
            break;
    }

    if (effectuate)
        effectuateParameterChanges();
}

void Reverberation::effectuateParameterChanges()
{
    const std::lock_guard<FairRecursiveMutex> building (builderLock);

    if (inputFormat.numChannels == 0 || outputFormat.numChannels == 0)
        return;

    // Each flag is taken before the rebuild it stands for: a change that arrives meanwhile
    // raises it again for the next call.
    if (sizeDirty.exchange (false))
    {
        earlyDirty.store (false);
        updateRoomSize(); // rebuilds the early reflections too
    }
    else if (earlyDirty.exchange (false))
    {
        updateEarlyReflections();
    }

    if (postDirty.exchange (false))
        updatePostProcessor();
}

void Reverberation::reset()
{
    const std::lock_guard<std::recursive_mutex> early (earlyReflectionsLock);
    const std::lock_guard<std::recursive_mutex> tail (tailLock);

    for (int l = 0; l < numLines; ++l)
    {
        shelf[l].reset();
        damping[l].reset();
        gainRampLeft[l] = 0;
    }
    modulation.reset();

    // a new prepared length without a new format: lay the convolutions out for it
    if (blockSize != maxBlockSize)
    {
        earlyFilter.setInputBlockSize (maxBlockSize);
        postFilter.setInputBlockSize (maxBlockSize);
        modulation.prepareBlockLength (maxBlockSize);
        blockSize = maxBlockSize;
    }
    // The convolutions keep working blocks as long as the longest block they have filtered:
    // one silent block of the prepared length now, forgotten by their reset, leaves them
    // ready for the first real block.
    if (maxBlockSize > 0 && inputFormat.numChannels > 0 && outputFormat.numChannels > 0)
    {
        earlyFilter.processSummed (Signal32 (inputFormat.numChannels, maxBlockSize));
        postFilter.process (Signal32 (outputFormat.numChannels, maxBlockSize));
    }
    postFilter.reset();
    earlyFilter.reset();

    // a block lives through a few stages and the tail keeps its frame buffers; a warm-up
    // adds whatever a layout needs beyond this
    signalPool.prepare (std::max ({ inputFormat.numChannels, outputFormat.numChannels, tailChannels }),
                        maxBlockSize > 0 ? maxBlockSize : 1024, 48);

    preDelay.channels = 0;
    preDelay.currentDelay = preDelay.targetDelay;

    lastDryDb = load (DryLevel);
    lastWetDb = load (ReverbLevel);
}

} // namespace orvel::audio
