#pragma once

#include "dsp/prim/Complex32.h"
#include "dsp/prim/Primitives.h"

#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace orvel::audio
{

/** The storage behind a signal: samples per channel and one aligned buffer per channel,
    planar. Owns its buffers and is never copied. A pooled block (SignalPool) owns more or
    longer buffers than the signal it currently backs, so it can back another shape without
    allocating. */
template <typename T>
struct SignalData
{
    int numSamples = 0;
    int numChannels = 0;
    /** Samples each buffer holds. */
    int capacity = 0;
    /** Every buffer owned; the first numChannels are the signal's. */
    std::vector<T*> channels;

    SignalData (int channelCount, int samplesPerChannel)
        : SignalData (channelCount, samplesPerChannel, channelCount, samplesPerChannel)
    {
    }

    SignalData (int channelCount, int samplesPerChannel, int channelCapacity, int sampleCapacity)
        : numSamples (samplesPerChannel),
          numChannels (channelCount > 0 ? channelCount : 0),
          capacity (sampleCapacity)
    {
        channels.reserve (size_t (channelCapacity > 0 ? channelCapacity : 0));
        for (int c = 0; c < channelCapacity; ++c)
        {
            T* buffer = prim::allocate<T> (capacity);
            // new buffers hold zeros, so every result is deterministic
            for (int i = 0; i < capacity; ++i)
                buffer[i] = T {};
            channels.push_back (buffer);
        }
    }

    ~SignalData()
    {
        for (T* buffer : channels)
            prim::alignedFree (buffer);
    }

    bool fits (int channelCount, int samplesPerChannel) const noexcept
    {
        return channelCount <= int (channels.size()) && samplesPerChannel <= capacity;
    }

    /** Backs a new signal of a shape that fits, cleared like a new one unless the caller
        overwrites every sample anyway; allocates nothing. */
    void reshape (int channelCount, int samplesPerChannel, bool clear = true) noexcept
    {
        numChannels = channelCount > 0 ? channelCount : 0;
        numSamples = samplesPerChannel;
        if (clear)
            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < numSamples; ++i)
                    channels[size_t (c)][i] = T {};
    }

    SignalData (const SignalData&) = delete;
    SignalData& operator= (const SignalData&) = delete;
};

/** A block from the SignalPool in scope on this thread, cleared unless `clear` is false;
    null when there is none or it cannot serve the shape without allocating. */
std::shared_ptr<SignalData<float>> takePooledSignalData (int numChannels, int numSamples, bool clear = true) noexcept;

/** A multichannel block of samples behind a handle with shared ownership: copies of the handle
    share the samples, copy() makes an independent one. The default handle is the null signal
    (no channels, no samples). Float operations return new signals and never change their
    operands. */
template <typename T>
class Signal
{
public:
    Signal() = default;

    /** New buffers, cleared: float signals take them from the SignalPool in scope on this
        thread, if any. */
    Signal (int numChannels, int numSamples) : data (makeData (numChannels, numSamples, true)) {}

    /** New buffers whose samples are unspecified (a pooled block keeps what it last held),
        for a caller that writes every sample before reading any: saves clearing a block
        only to overwrite it. */
    static Signal forOverwrite (int numChannels, int numSamples)
    {
        Signal s;
        s.data = makeData (numChannels, numSamples, false);
        return s;
    }

    /** New buffers with every sample set to value. */
    Signal (int numChannels, int numSamples, T value) : data (makeData (numChannels, numSamples, false))
    {
        for (int c = 0; c < getNumChannels(); ++c)
            for (int i = 0; i < numSamples; ++i)
                data->channels[size_t (c)][i] = value;
    }

    bool isNull() const noexcept { return data == nullptr; }
    int getNumChannels() const noexcept { return data ? data->numChannels : 0; }
    int getNumSamples() const noexcept { return data ? data->numSamples : 0; }
    T* getChannel (int channel) const noexcept { return data->channels[size_t (channel)]; }

    /** Float operations; defined for Signal<float> only. */
    Signal copy() const;
    Signal extractSection (int start, int length) const;
    Signal extractChannels (int first, int count) const;
    Signal createMultichannelSignal (int count) const;
    static Signal bound (const Signal& signal, float low, float high);
    static Signal concatenate (const Signal& a, const Signal& b);
    Signal operator+ (const Signal& other) const;
    Signal operator* (const Signal& other) const;
    Signal operator- (Signal other) const;

protected:
    std::shared_ptr<SignalData<T>> data;

private:
    static std::shared_ptr<SignalData<T>> makeData (int numChannels, int numSamples, bool clear)
    {
        if constexpr (std::is_same_v<T, float>)
            if (auto pooled = takePooledSignalData (numChannels, numSamples, clear))
                return pooled;
        return std::make_shared<SignalData<T>> (numChannels, numSamples);
    }
};

template <> Signal<float> Signal<float>::copy() const;
template <> Signal<float> Signal<float>::extractSection (int, int) const;
template <> Signal<float> Signal<float>::extractChannels (int, int) const;
template <> Signal<float> Signal<float>::createMultichannelSignal (int) const;
template <> Signal<float> Signal<float>::bound (const Signal<float>&, float, float);
template <> Signal<float> Signal<float>::concatenate (const Signal<float>&, const Signal<float>&);
template <> Signal<float> Signal<float>::operator+ (const Signal<float>&) const;
template <> Signal<float> Signal<float>::operator* (const Signal<float>&) const;
template <> Signal<float> Signal<float>::operator- (Signal<float>) const;

/** Every sample times the gain. */
Signal<float> operator* (float gain, const Signal<float>& signal);

template <typename T>
class RealSignal;

/** A float signal that can report its signed channel maxima. */
template <>
class RealSignal<float> : public Signal<float>
{
public:
    using Signal<float>::Signal;
    RealSignal() = default;
    RealSignal (const Signal<float>& other) : Signal<float> (other) {}

    /** The largest sample of each channel, signed; 0 for an empty channel, nothing for the
        null signal. */
    std::vector<float> getMaxLevels() const;
};

class Signal64;
class ComplexSignal32;

/** The signal of 32-bit float samples: all audio passed between parts. */
class Signal32 : public RealSignal<float>
{
public:
    using RealSignal<float>::RealSignal;
    Signal32() = default;
    Signal32 (const Signal<float>& other) : RealSignal<float> (other) {}

    Signal64 toSignal64() const;
    ComplexSignal32 toComplex() const;
};

/** The signal of 64-bit float samples. */
class Signal64 : public Signal<double>
{
public:
    using Signal<double>::Signal;
    Signal64() = default;
    Signal64 (const Signal<double>& other) : Signal<double> (other) {}

    Signal32 toSignal32() const;
};

/** Spectra: N/2 + 1 complex bins per channel for a real transform of N. */
class ComplexSignal32 : public Signal<complex32>
{
public:
    using Signal<complex32>::Signal;
    ComplexSignal32() = default;
    ComplexSignal32 (const Signal<complex32>& other) : Signal<complex32> (other) {}
};

template <typename T>
class SignalGenerator;

template <>
class SignalGenerator<float>
{
public:
    /** A raised-cosine ramp of identical channels from `from`, stopping one step short of
        `to`: v[k] = from + (to - from) (1 - cos (pi k / n)) / 2. */
    static Signal32 generateSinusRamp (int numChannels, int numSamples, float from, float to);
};

} // namespace orvel::audio
