#pragma once

#include "dsp/IirFilter.h"
#include "dsp/NoiseGenerator.h"
#include "dsp/Signal.h"

#include <cstdint>
#include <vector>

namespace orvel::audio
{

/** A multichannel delay whose read position wanders with low-passed Gaussian noise: the
    modulation stage of the reverberation tail. The input is raised to twice the sample rate by
    a 15-tap windowed-sinc interpolator, kept as a history at that rate and read back at the
    modulated position by linear interpolation.

    Call setFormat, then setDelay (again after every setFormat), then process for each block.

    Threads: no lock of its own; the owner serialises every call. setFormat and
    prepareBlockLength come from the preparing thread; setDelay and reset from it or, under the
    owner's audio-side lock, from any thread (a modulation change); process from the audio
    thread. */
class FractionalDelay
{
public:
    enum ModulationType : std::int32_t
    {
        noModulation = 0,
        noiseModulation = 1
    };

    FractionalDelay();
    ~FractionalDelay();
    FractionalDelay (const FractionalDelay&) = delete;
    FractionalDelay& operator= (const FractionalDelay&) = delete;

    void setFormat (int numChannels, float newSampleRate);

    /** Sizes the history for the requested delay plus twice the depth (seconds), seeds the
        noise afresh (from rand(), or from the fixed seed once one is set), sets its low-pass
        to `rate` Hz and restarts from silence. Returns the base delay: the larger of the
        requested delay and the depth. */
    float setDelay (float requestedDelay, ModulationType type, float newDepth, float newRate, float newCorrelation);

    /** Every later setDelay starts the noise from this state word, so equal settings give
        equal modulation whatever else in the process draws from rand() (a host may seed it,
        from any thread, at any time). */
    void setFixedSeed (std::uint32_t seed) noexcept;

    /** Silence in the history and the noise low-pass; the interpolator and the noise stream
        go on. Allocates only when the history must hold more than ever before (a larger depth
        or a longer block than prepared). */
    void reset();

    /** Room in the history for blocks of up to n samples, so process allocates nothing for
        them; from the preparing thread. */
    void prepareBlockLength (int n);

    /** A new block of the delay's channel count and the input's length. A block of 0
        samples changes nothing. */
    Signal32 process (const Signal32& input);

private:
    void updateSincFilter();
    /** Samples each channel's interpolator input holds for blocks of n. */
    size_t interpolatorRoom (int n) const;
    /** Every channel's history long enough for bufferLength and blocks of n samples. */
    void reserveHistory (int n);
    /** Modulation buffers for blocks of n samples and the noise's and filter's channels. */
    void reserveModulation (int n);
    /** The input at twice the rate, interpolated, into every channel's history from `at`. */
    void upsampleInto (const Signal32& input, int at);
    /** The next n samples of the modulation signal into `modulation` (bounded to +-1), and
        its channel count: 0 without noise modulation. Allocates nothing for blocks up to the
        prepared length. */
    int getModulationSignal (int n);

    /** One buffer per channel, all of one length: a channel added later gets the length the
        others have grown to, so a bound checked against length() holds for every channel. */
    class ChannelBuffers
    {
    public:
        /** numChannels buffers of `samples` zeros each. */
        void assign (int numChannels, size_t samples);
        /** At least numChannels buffers, every one at least `samples` long (the new samples
            zero); allocates only to grow. */
        void fit (int numChannels, size_t samples);
        int getNumChannels() const noexcept { return int (buffers.size()); }
        size_t length() const noexcept { return samplesPerChannel; }
        float* operator[] (int channel) noexcept { return buffers[size_t (channel)].data(); }

    private:
        std::vector<std::vector<float>> buffers;
        size_t samplesPerChannel = 0;
    };

    std::int32_t channels = 0;
    float sampleRate = 0.0f;
    float delay = 0.0f;
    std::int32_t bufferLength = 15;
    std::int32_t oversampling = 2;
    std::int32_t sincLength = 15;
    /** The history at twice the rate, one buffer per channel: the window a block reads (the
        last bufferLength samples and the block's own) lies whole from `historyEnd -
        bufferLength` on. It moves back to the front when a block no longer fits behind it, so
        a block costs its own length, however short. */
    ChannelBuffers history;
    int historyEnd = 0;
    /** The channels and buffer length the history was cleared for (0 channels before a usable
        format); another format restarts it. */
    int historyChannels = 0;
    int historyLength = 0;
    int preparedBlockLength = 512;
    /** The interpolator's kernel, reversed, and per channel its input: the last seven samples,
        then room for blocks. Half the kernel meets each input sample, the other half the
        zeros between them, so only that half is computed. */
    float sincTaps[15] {};
    ChannelBuffers interpolatorInput;
    /** Where every channel's kept samples start in interpolatorInput. */
    int interpolatorAt = 0;
    ModulationType modulationType = noModulation;
    float depth = 0.0f;
    float rate = 0.0f;
    float correlation = 0.0f;
    NoiseGenerator noise;
    bool hasFixedSeed = false;
    std::uint32_t fixedSeed = 0;
    IirFilter64 noiseFilter;
    /** The modulation's working buffers, of the prepared length: the noise, then its
        low-passed form in double precision. */
    Signal32 modulation;
    Signal64 modulationWide;
    /** The noise is drawn this many samples per channel at a time and handed out from
        noiseChunk, so every channel meets the same values however the blocks are split. */
    static constexpr int noiseChunkLength = 64;
    Signal32 noiseChunk;
    int noiseChunkUsed = noiseChunkLength; // samples of noiseChunk handed out already
};

} // namespace orvel::audio
