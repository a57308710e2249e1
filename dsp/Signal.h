#pragma once

#include "dsp/prim/Complex32.h"
#include "dsp/prim/Primitives.h"

#include <memory>
#include <new>
#include <vector>

namespace orvel::audio
{

/** The storage behind a signal: samples per channel and one aligned buffer per channel,
    planar. Owns its buffers and is never copied. */
template <typename T>
struct SignalData
{
    int numSamples = 0;
    std::vector<T*> channels;

    SignalData (int numChannels, int samplesPerChannel) : numSamples (samplesPerChannel)
    {
        channels.reserve (size_t (numChannels > 0 ? numChannels : 0));
        for (int c = 0; c < numChannels; ++c)
        {
            T* buffer = prim::allocate<T> (numSamples);
            // new buffers hold zeros, so every result is deterministic
            for (int i = 0; i < numSamples; ++i)
                buffer[i] = T {};
            channels.push_back (buffer);
        }
    }

    ~SignalData()
    {
        for (T* buffer : channels)
            prim::alignedFree (buffer);
    }

    SignalData (const SignalData&) = delete;
    SignalData& operator= (const SignalData&) = delete;
};

/** A multichannel block of samples behind a handle with shared ownership: copies of the handle
    share the samples, copy() makes an independent one. The default handle is the null signal
    (no channels, no samples). Float operations return new signals and never change their
    operands. */
template <typename T>
class Signal
{
public:
    Signal() = default;

    /** New buffers, cleared. */
    Signal (int numChannels, int numSamples)
        : data (std::make_shared<SignalData<T>> (numChannels, numSamples))
    {
    }

    /** New buffers with every sample set to value. */
    Signal (int numChannels, int numSamples, T value) : Signal (numChannels, numSamples)
    {
        for (T* channel : data->channels)
            for (int i = 0; i < numSamples; ++i)
                channel[i] = value;
    }

    bool isNull() const noexcept { return data == nullptr; }
    int getNumChannels() const noexcept { return data ? int (data->channels.size()) : 0; }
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
