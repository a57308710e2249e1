#pragma once

#include <cstddef>
#include <vector>

namespace orvel::audio
{

/** Where one channel's speaker stands. */
struct SpeakerPosition
{
    enum Kind
    {
        fullRange = 0,
        mono = 1,
        lowFrequencyEffects = 2,
        unassigned = 3
    };

    float x = 0.0f; // left -1 to right +1
    float y = 0.0f; // front +1, side 0, rear -1
    float z = 0.0f; // 0 at ear level, 1 for a top speaker
    int kind = unassigned;
    float w = -1.0f;

    SpeakerPosition() = default;
    SpeakerPosition (float px, float py, float pz, int speakerKind)
        : x (px), y (py), z (pz), kind (speakerKind)
    {
    }

    /** Mono (kind 1) counts as a full-range speaker too. */
    bool isFullRange() const noexcept { return kind == fullRange || kind == mono; }

    bool operator== (const SpeakerPosition& o) const noexcept
    {
        return x == o.x && y == o.y && z == o.z && kind == o.kind && w == o.w;
    }
    bool operator!= (const SpeakerPosition& o) const noexcept { return ! (*this == o); }
};

/** Channel count, sample rate and one speaker position per channel. */
struct AudioFormat
{
    int numChannels = 0;
    double sampleRate = 0.0;
    std::vector<SpeakerPosition> speakers;

    AudioFormat() = default;

    /** The default layout for 1 to 8 channels; other counts get unassigned speakers. */
    AudioFormat (int numChannels, double sampleRate);

    /** The speaker of a channel; unassigned for a channel without a listed speaker, so that
        it takes part in nothing. */
    SpeakerPosition getSpeaker (int channel) const
    {
        if (channel >= 0 && size_t (channel) < speakers.size())
            return speakers[size_t (channel)];
        return {};
    }

    bool operator== (const AudioFormat& o) const noexcept
    {
        return numChannels == o.numChannels && sampleRate == o.sampleRate && speakers == o.speakers;
    }
    bool operator!= (const AudioFormat& o) const noexcept { return ! (*this == o); }
};

} // namespace orvel::audio
