#pragma once

#include "dsp/AudioFormat.h"
#include "dsp/Delay.h"
#include "dsp/FirFilter.h"
#include "dsp/FractionalDelay.h"
#include "dsp/IirFilter.h"
#include "dsp/SampleRing.h"
#include "dsp/Signal.h"
#include "dsp/SignalPool.h"
#include "dsp/SignalQueue.h"
#include "reverb/BaseAudioProcessor.h"
#include "reverb/FairRecursiveMutex.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace orvel::audio
{

/** The reverberation engine: early reflections convolved from synthetic responses, a late
    tail from a sixteen-line feedback delay network per tail channel, a diffusing post filter,
    a pre-delay, a stereo spread and smoothed dry and wet levels.

    Threads: process runs on the audio thread. Parameters may be set and effectuated from any
    thread while blocks run; values and rebuild flags are atomics, and the audio-side state is
    guarded by two re-entrant locks, always taken earlyReflectionsLock first, then tailLock.
    Rebuilds of delay lines and impulse responses are serialised by builderLock, so the last
    values set are the ones installed; neither process nor the immediate part of
    setParameterValue takes it (the gains are recomputed whole under tailLock), so a host's
    audio thread never waits for a rebuild. builderLock lets rebuilders in in the order they
    came: a rebuild on a host's thread waits for the one in progress, not for every rebuild
    that automation keeps asking the shell's worker for. setFormat and reset come from the
    preparing thread. */
class Reverberation : public BaseAudioProcessor
{
public:
    /** Engine parameter indices. */
    struct Parameter
    {
        enum Index : int
        {
            DryLevel = 0,
            ReverbLevel,
            ReverbTime,
            LowDecayRatio,
            CrossoverFrequency,
            DampingFrequency,
            PreDelay,
            RoomSize,
            StereoSpread,
            ModulationRate,
            ModulationDepth,
            EarlyReflectionsLevel,
            ReflectionPattern,
            LowCutOff,
            LowCutSlope,
            LowShelfFrequency,
            LowShelfGain,
            LowShelfSlope,
            HighShelfFrequency,
            HighShelfGain,
            HighShelfSlope,
            HighCutOff,
            HighCutSlope,
            BypassDrySignal,
            BypassLateReverb,
            BypassEarlyReflections,
            numParameters
        };
    };

    static constexpr int numLines = 16;
    static constexpr int maxTailChannels = 4;

    /** Ready to run: mono at 48 kHz, every parameter at its default. */
    Reverberation();
    ~Reverberation() override;

    /** Refused (false, nothing changes) when the rates differ, when either format has no
        channels or a speaker list of another length, or when the rate is not a usable
        positive number. */
    bool setFormat (const AudioFormat& input, const AudioFormat& output) override;

    void getParameterRange (int index, float& minimum, float& maximum) override;
    float getParameterValue (int index) override;

    /** Clamps to the range (an infinite value clamps, NaN is ignored), stores, applies the
        cheap part of the change at once and marks the rebuilds it needs. */
    void setParameterValue (int index, float value, bool effectuate) override;

    void effectuateParameterChanges() override;
    void reset() override;
    Signal32 process (const Signal32& input) override;

protected:
    //==============================================================================
    // Late reverberation network (ReverberationTail.cpp)

    /** Resizes every delay line for the room size and format and fills it with silence, then
        recomputes the gains and the early reflections. */
    void updateRoomSize();

    /** Feedback gains, shelves and damping filters from the decay parameters; computed
        outside tailLock and installed under it. */
    void updateGains();

    /** The late reverberation of one block of tailChannels channels, in frames no longer
        than the shortest line; each frame runs in place in the lines' rings. Audio thread,
        under tailLock; allocates nothing but its pooled output. */
    Signal32 processTail (const Signal32& input);
    Signal32 processTailFrame (const Signal32& input);

    /** S: 1 at room size 0 to 5 at room size 100. */
    float getRoomScale() const;

    //==============================================================================
    // Early reflections (ReverberationEarlyReflections.cpp)

    void updateEarlyReflections();
    /** The responses updateEarlyReflections installs, one per output channel; built without a
        lock. Empty for a pattern outside the tables. */
    std::vector<Signal32> createEarlyReflections();
    Signal32 createEnvelopedNoise (int inputChannel, float attackSeconds, float decaySeconds, float pan,
                                   unsigned int& seed);

    //==============================================================================
    // Equaliser and diffusion post filter (ReverberationPostFilter.cpp)

    Signal32 getEqFrequencyResponse (int bins);
    Signal32 createEqualizerImpulseResponse (int length);
    Signal32 applyFilter (const Signal32& signal, const Signal32& filter);
    Signal32 applyFilter (const Signal32& signal, const Signal32& filter, FirFilter& convolution);
    Signal32 createDiffusion (int channels, float seconds);
    void updatePostProcessor();

    //==============================================================================
    // Block processing and channel handling (ReverberationProcess.cpp)

    /** Early reflections, tail, spread and levels of the input the silence hold lets through:
        a whole block, or the part of one where the hold ends or begins. Audio thread, from
        process; takes earlyReflectionsLock, then tailLock, one at a time. */
    Signal32 processAudible (const Signal32& input);

    Signal32 downMixSignal (const Signal32& input);
    Signal32 upMixSignal (const Signal32& tail);
    Signal32 convertChannelFormat (const Signal32& input);
    Signal32 applyStereoSpread (const Signal32& input, float spread);

    /** The gain of the last level in dB it was asked for: a level that stays put costs no
        conversion per block. Audio thread only. */
    struct LevelGain
    {
        float db = 0.0f;
        float gain = 1.0f;
        float of (float newDb) noexcept;
    };

    /** `input` scaled in place from the level oldDb to newDb over its block: by the gain of
        newDb throughout where the two are equal, otherwise along a raised cosine in linear
        gain from the old gain at sample 0 towards the new one, which the next block has
        throughout. `gain` converts the levels. Audio thread; allocates nothing but pooled
        blocks. */
    void applySmoothScaling (float newDb, float oldDb, LevelGain& gain, Signal32& input);

    /** The same, with `added` (of the input's shape) scaled likewise from addedOldDb to
        addedNewDb and summed into the input in the same pass, each product rounded before
        the sum: the dry and the wet signal mixed at their levels. */
    void applySmoothScaling (float newDb, float oldDb, LevelGain& gain, Signal32& input, float addedNewDb,
                             float addedOldDb, LevelGain& addedGain, const Signal32& added);

    /** Silence in every delay line, filter, convolution and delay of the wet path, keeping
        the layouts, lengths and levels: the way out of a state that turned non-finite. Audio
        thread; takes earlyReflectionsLock, then tailLock. */
    void clearWetState();

    //==============================================================================
    // State, parameters and format (Reverberation.cpp)

    /** Pre-delay target and maximum from PreDelay and the input rate; a new maximum or
        output channel count sizes its history anew (allocating; only a format change does
        that). The caller holds tailLock or runs before any block. */
    void updatePreDelay();

    /** Modulation depth and rate into the modulated delay, under tailLock. */
    void updateModulation();

    bool isUsableFormatPair (const AudioFormat& input, const AudioFormat& output) const;

    /** The field of a float parameter, of a switch; null for other indices. */
    std::atomic<float>* getFloatValue (int index);
    std::atomic<bool>* getSwitch (int index);

    /** Stores an in-range value: the pattern rounded, a switch as value > 0.5. */
    void storeValue (int index, float value);

    //==============================================================================
    /** Samples since the last one above the silence threshold: the hold is counted in
        samples, so it begins and ends at the same sample whatever the block lengths. Audio
        thread only. */
    std::int64_t silentSamples = 0;
    float lastDryDb = 0.0f;
    float lastWetDb = 0.0f;
    LevelGain dryGain, wetGain;

    /** Guards line, feedbackGain, shelf, damping, modulation, preDelay and postFilter. */
    std::recursive_mutex tailLock;
    /** Guards earlyFilter. Taken before tailLock, never while holding it. */
    std::recursive_mutex earlyReflectionsLock;
    /** Serialises rebuilds and format changes, first come first served; taken before the two
        others. Never taken on a real-time audio thread. */
    FairRecursiveMutex builderLock;

    FirFilter postFilter;
    /** The block length both convolutions are laid out for; blocks of any length up to it
        (and beyond) pass without a new layout. */
    int blockSize = -1;
    /** How long new impulse responses take to fade in, and new feedback gains to ramp. */
    static constexpr double changeSeconds = 0.02;
    FirFilter earlyFilter;

    float delayTime[numLines] {};
    float feedbackGain[numLines] {};
    /** While gainRampLeft runs, the lines apply appliedGain, which moves by gainStep a sample
        from the gain before the last updateGains to feedbackGain: a new decay never clicks. */
    float appliedGain[numLines] {};
    float gainStep[numLines] {};
    int gainRampLeft[numLines] {};
    /** Each line's length is its delay: a frame reads its oldest samples, then writes. */
    SampleRing line[maxTailChannels][numLines];
    /** The shortest line of every tail channel, the longest frame the tail may run: set with
        the lines, under tailLock; 0 before there are any. */
    int shortestLine = 0;
    /** The blocks of the signals process makes, taken back once they are let go; sized by
        reset for the prepared block length and the formats' channels. */
    SignalPool signalPool;
    IirFilter32 shelf[numLines];
    IirFilter32 damping[numLines];
    /** shelf (unless it rests) and damping as the tail runs them, side by side, kept loaded
        from frame to frame: reloaded only when a filter's generation, the resting or the
        channel count has moved. Each frame saves its delay lines back into the filters. */
    prim::IirLanes<float> tailLanes;
    unsigned tailLaneGenerations[2][numLines] {};
    int tailLaneChannels = 0; // 0 until loaded
    bool tailLaneShelf = false;
    FractionalDelay modulation;
    Delay<float> preDelay;

    std::atomic<bool> earlyDirty { false };
    std::atomic<bool> postDirty { false };
    std::atomic<bool> sizeDirty { false };

    int tailChannels = 0;
    bool mixRequired = false;

    // Parameter values, read by the audio thread without a lock; the constructor sets the
    // defaults. Declared in this order on purpose (RoomSize and StereoSpread before PreDelay).
    std::atomic<float> DryLevel {};
    std::atomic<float> ReverbLevel {};
    std::atomic<float> ReverbTime {};
    std::atomic<float> LowDecayRatio {};
    std::atomic<float> CrossoverFrequency {};
    std::atomic<float> DampingFrequency {};
    std::atomic<float> RoomSize {};
    std::atomic<float> StereoSpread {};
    std::atomic<float> PreDelay {};
    std::atomic<float> ModulationRate {};
    std::atomic<float> ModulationDepth {};
    std::atomic<float> EarlyReflectionsLevel {};
    std::atomic<std::uint32_t> ReflectionPattern {};
    std::atomic<float> LowCutOff {};
    std::atomic<float> LowCutSlope {};
    std::atomic<float> LowShelfFrequency {};
    std::atomic<float> LowShelfGain {};
    std::atomic<float> LowShelfSlope {};
    std::atomic<float> HighShelfFrequency {};
    std::atomic<float> HighShelfGain {};
    std::atomic<float> HighShelfSlope {};
    std::atomic<float> HighCutOff {};
    std::atomic<float> HighCutSlope {};
    std::atomic<bool> BypassDrySignal {};
    std::atomic<bool> BypassLateReverb {};
    std::atomic<bool> BypassEarlyReflections {};

    /** Relaxed: each value is read and written whole; no ordering between them is needed. */
    template <typename T>
    static T load (const std::atomic<T>& value) noexcept
    {
        return value.load (std::memory_order_relaxed);
    }
};

} // namespace orvel::audio
