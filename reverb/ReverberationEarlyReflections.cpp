#include "reverb/Reverberation.h"

#include "dsp/MathEx.h"
#include "dsp/NoiseGenerator.h"
#include "reverb/ReverberationSettings.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace orvel::audio
{

void Reverberation::updateEarlyReflections()
{
    const std::lock_guard<FairRecursiveMutex> building (builderLock);

    // built without a lock: the audio thread waits only for the installation
    const std::vector<Signal32> responses = createEarlyReflections();

    // an empty set, or responses without input channels, would leave nothing to convolve
    if (responses.empty() || responses.front().getNumChannels() == 0 || responses.front().getNumSamples() == 0)
        return;

    // transformed for the convolution outside the lock too, for the block length of now;
    // installing them moves pointers only (or lays out anew if the length changed meanwhile)
    int layoutBlockSize = 0;
    {
        const std::lock_guard<std::recursive_mutex> early (earlyReflectionsLock);
        layoutBlockSize = blockSize;
    }
    FirFilter prepared;
    prepared.setMultipleIRs (responses, layoutBlockSize);

    const std::lock_guard<std::recursive_mutex> early (earlyReflectionsLock);
    earlyFilter.adoptResponses (prepared, blockSize);
}

std::vector<Signal32> Reverberation::createEarlyReflections()
{
    const auto table = ReverberationSettings::getReflectionTable (int (load (ReflectionPattern)));
    const double fs = inputFormat.sampleRate;
    if (table.numRows < 2 || ! (fs > 0.0))
        return {};

    const int numInputs = std::max (inputFormat.numChannels, 0);
    const int numOutputs = std::max (outputFormat.numChannels, 0);
    const float level = load (EarlyReflectionsLevel);

    // S: 1 at room size 0 to 5 at room size 100; D: the base duration of a burst
    const float S = load (RoomSize) / 100.0f * 4.0f + 1.0f;
    const float D = 0.003f * S;
    const float widthFactor = D / 10.0f + D;

    // the extra delay, in ms, of a reflection between a front and a rear speaker
    const float Q = 3.0f * table.rows[1].delay;

    float M = 0.0f;
    for (int r = 0; r < table.numRows; ++r)
        M = std::max (M, table.rows[r].delay);

    // long enough for the furthest burst of every row
    int length = 0;
    for (int r = 0; r < table.numRows; ++r)
    {
        const auto& row = table.rows[r];
        const float x = S * (row.width * widthFactor + (row.delay + Q) / 1000.0f);
        length = std::max (length, int (double (x) * fs) + 1);
    }

    std::vector<Signal32> responses;
    responses.reserve (size_t (numOutputs));
    for (int k = 0; k < numOutputs; ++k)
        responses.emplace_back (numInputs, length);

    // Decay law: a reflection at t seconds is weighted by G^t with G = G0 a^(1000 / (M S)),
    // so the latest reflection carries an extra a. G itself leaves single precision (in small
    // rooms at low levels a^(1000 / (M S)) reaches 1e40; at short reverb times and high levels
    // it falls below the smallest float), while every weight G^t lies between G0^t and a: the
    // weights come from the logarithm of G, in double.
    const float G0 = MathEx::reverbTimeToGain (load (ReverbTime), 1.0f);
    const float a = MathEx::fromDecibel (-std::max (level, -24.0f));
    double logG = std::log (double (G0));
    if (M * S > 0.0f)
        logG += 1000.0 / (double (M) * double (S)) * std::log (double (a));

    unsigned int seed = 0;
    for (int i = 0; i < numInputs; ++i)
    {
        const SpeakerPosition input = inputFormat.getSpeaker (i);

        for (int r = 0; r < table.numRows; ++r)
        {
            const auto& row = table.rows[r];

            // drawn even for a speaker that gets none of it, so that the noise of every other
            // path stays as it would be with a full-range speaker there
            const Signal32 burst = createEnvelopedNoise (i, D / 10.0f * row.width, D * row.width, row.pan, seed);
            const int burstLength = burst.getNumSamples();

            const float t = row.delay * S / 1000.0f;
            const float weight = t > 0.0f ? float (std::exp (double (t) * logG)) : 1.0f;

            for (int k = 0; k < numOutputs; ++k)
            {
                const SpeakerPosition output = outputFormat.getSpeaker (k);
                const float ady = std::fabs (output.y - input.y) * 0.5f;

                // front to rear: 6 dB less
                const float scale = weight * 0.01f * MathEx::fromDecibel (row.gain) * MathEx::fromDecibel (-6.0f * ady);

                // no reflections to or from low-frequency or unassigned speakers
                if (input.kind > 1 || output.kind > 1)
                    continue;

                // front to rear: later by the spread delay
                const double start = double (t + ady * Q * S / 1000.0f) * fs;
                if (! (start >= 0.0 && start < double (length)))
                    continue;

                const int offset = int (start);
                const int n = std::min (burstLength, length - offset);
                const float* src = burst.getChannel (k);
                float* dst = responses[size_t (k)].getChannel (i) + offset;
                for (int s = 0; s < n; ++s)
                    dst[s] += scale * src[s];
            }
        }
    }

    // the equaliser of the post filter, linear phase, and the level
    const int eqLength = MathEx::findNearestPowerOfTwo (int (fs / 25.0));
    const Signal32 equaliser = createEqualizerImpulseResponse (eqLength);
    const float gain = MathEx::fromDecibel (level);
    FirFilter convolution; // built once for all responses, which share their channel count
    for (auto& response : responses)
        response = gain * applyFilter (response, equaliser, convolution);

    return responses;
}

Signal32 Reverberation::createEnvelopedNoise (int inputChannel, float attackSeconds, float decaySeconds, float pan,
                                              unsigned int& seed)
{
    const int numOutputs = std::max (outputFormat.numChannels, 0);
    const double fs = inputFormat.sampleRate;
    const int A = std::max (int (double (attackSeconds) * fs), 0);
    const int B = std::max (int (double (decaySeconds) * fs), 0);

    NoiseGenerator generator (numOutputs, NoiseGenerator::gaussian, 1.0f, 0.0f);
    generator.setSeed (seed);
    Signal32 noise = generator.generate (A + B);
    seed = generator.getSeed();

    if (numOutputs == 0)
        return Signal32 (0, A + B);

    // from -24 dB up to just below 0 dB over the attack, then from 0 dB down towards -24 dB
    const double b = double (MathEx::fromDecibel (-24.0f));
    std::vector<float> envelope (size_t (A + B));
    double factor = b;
    const double rise = A > 0 ? std::pow (b, -1.0 / A) : 1.0;
    for (int s = 0; s < A; ++s)
    {
        envelope[size_t (s)] = float (factor);
        factor *= rise;
    }
    factor = 1.0;
    const double fall = B > 0 ? std::pow (b, 1.0 / B) : 1.0;
    for (int s = A; s < A + B; ++s)
    {
        envelope[size_t (s)] = float (factor);
        factor *= fall;
    }

    const SpeakerPosition input = inputFormat.getSpeaker (inputChannel);
    for (int k = 0; k < numOutputs; ++k)
    {
        // positive pan favours speakers near the input's, negative pan the far ones
        const SpeakerPosition output = outputFormat.getSpeaker (k);
        const float m = std::max (std::fabs (input.x - output.x), std::fabs (input.y - output.y));
        const float v = 1.0f + pan * (1.0f - m);
        const float w = v > 0.0f ? 0.5f * std::sqrt (v) : 0.0f;

        float* channel = noise.getChannel (k);
        for (int s = 0; s < A + B; ++s)
            channel[s] *= w * envelope[size_t (s)];
    }

    return noise;
}

} // namespace orvel::audio
