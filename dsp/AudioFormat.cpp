/*
 * Builds the default speaker layout for a channel count, which the AudioFormat constructor stores
 * beside the count and rate, one speaker per channel.
 */
#include "dsp/AudioFormat.h"

#include <cstddef>

namespace orvel::audio
{

namespace
{
    const SpeakerPosition L { -1.0f, 1.0f, 0.0f, SpeakerPosition::fullRange };
    const SpeakerPosition R { 1.0f, 1.0f, 0.0f, SpeakerPosition::fullRange };
    const SpeakerPosition C { 0.0f, 1.0f, 0.0f, SpeakerPosition::fullRange };
    const SpeakerPosition LFE { 0.0f, 0.0f, 0.0f, SpeakerPosition::lowFrequencyEffects };
    const SpeakerPosition Ls { -1.0f, -1.0f, 0.0f, SpeakerPosition::fullRange };
    const SpeakerPosition Rs { 1.0f, -1.0f, 0.0f, SpeakerPosition::fullRange };
    const SpeakerPosition Sl { -1.0f, 0.0f, 0.0f, SpeakerPosition::fullRange };
    const SpeakerPosition Sr { 1.0f, 0.0f, 0.0f, SpeakerPosition::fullRange };

    std::vector<SpeakerPosition> defaultLayout (int numChannels)
    {
        switch (numChannels)
        {
            // A single channel is the centre speaker, of full-range kind rather than mono.
            case 1: return { C };
            case 2: return { L, R };
            case 3: return { L, R, LFE };
            case 4: return { L, R, Ls, Rs };
            case 5: return { L, R, C, Ls, Rs };
            case 6: return { L, R, C, LFE, Ls, Rs };
            case 7: return { L, R, C, Ls, Rs, Sl, Sr };
            case 8: return { L, R, C, LFE, Ls, Rs, Sl, Sr };
            // Counts above 8 get that many default speakers, unassigned and at the origin; zero or
            // negative counts get an empty list, while numChannels keeps the count as given.
            default: return std::vector<SpeakerPosition> (std::size_t (numChannels > 0 ? numChannels : 0));
        }
    }
} // namespace

AudioFormat::AudioFormat (int channels, double rate)
    : numChannels (channels), sampleRate (rate), speakers (defaultLayout (channels))
{
}

} // namespace orvel::audio
