#include "plugin/BasePlugInProcessor.h"

using orvel::audio::AudioFormat;
using orvel::audio::SpeakerPosition;

namespace
{
    struct SpeakerName
    {
        const char* name;
        float x, y, z;
        int kind;
    };

    // The names a host uses in its arrangement strings. "Tfc" shares the point of "Tm", "S" and
    // "Cs" stand at the origin and "Lfe" in front: kept as hosts have always been given them.
    const SpeakerName speakerNames[] = {
        { "M", 0.0f, 1.0f, 0.0f, SpeakerPosition::mono },
        { "L", -1.0f, 1.0f, 0.0f, SpeakerPosition::fullRange },
        { "R", 1.0f, 1.0f, 0.0f, SpeakerPosition::fullRange },
        { "C", 0.0f, 1.0f, 0.0f, SpeakerPosition::fullRange },
        { "Ls", -1.0f, -1.0f, 0.0f, SpeakerPosition::fullRange },
        { "Rs", 1.0f, -1.0f, 0.0f, SpeakerPosition::fullRange },
        { "Lc", -0.5f, 1.0f, 0.0f, SpeakerPosition::fullRange },
        { "Rc", 0.5f, 1.0f, 0.0f, SpeakerPosition::fullRange },
        { "S", 0.0f, 0.0f, 0.0f, SpeakerPosition::fullRange },
        { "Cs", 0.0f, 0.0f, 0.0f, SpeakerPosition::fullRange },
        { "Sl", -1.0f, 0.0f, 0.0f, SpeakerPosition::fullRange },
        { "Sr", 1.0f, 0.0f, 0.0f, SpeakerPosition::fullRange },
        { "Tm", 0.0f, 0.0f, 1.0f, SpeakerPosition::fullRange },
        { "Tfl", -1.0f, 1.0f, 1.0f, SpeakerPosition::fullRange },
        { "Tfc", 0.0f, 0.0f, 1.0f, SpeakerPosition::fullRange },
        { "Tfr", 1.0f, 1.0f, 1.0f, SpeakerPosition::fullRange },
        { "Trl", -1.0f, -1.0f, 1.0f, SpeakerPosition::fullRange },
        { "Trc", 0.0f, -1.0f, 1.0f, SpeakerPosition::fullRange },
        { "Trr", 1.0f, -1.0f, 1.0f, SpeakerPosition::fullRange },
        { "Lfe", 0.0f, 1.0f, 0.0f, SpeakerPosition::lowFrequencyEffects },
        { "Lfe1", -1.0f, 1.0f, 0.0f, SpeakerPosition::lowFrequencyEffects },
        { "Lfe2", 1.0f, 1.0f, 0.0f, SpeakerPosition::lowFrequencyEffects },
    };
} // namespace

SpeakerPosition BasePlugInProcessor::speakerIdToPosition (const juce::String& id)
{
    for (const auto& speaker : speakerNames)
        if (id.compareIgnoreCase (speaker.name) == 0)
            return { speaker.x, speaker.y, speaker.z, speaker.kind };

    return { 0.0f, 0.0f, 0.0f, SpeakerPosition::unassigned };
}

AudioFormat BasePlugInProcessor::arrangementToFormat (const juce::String& arrangement, int numChannels, double sampleRate)
{
    // every blank ends a name, so a doubled or trailing blank adds an empty one
    juce::StringArray names;
    names.addTokens (arrangement, " ", "");

    if (names.size() != numChannels)
        return AudioFormat (numChannels, sampleRate);

    AudioFormat format;
    format.numChannels = numChannels;
    format.sampleRate = sampleRate;
    for (const auto& name : names)
        format.speakers.push_back (speakerIdToPosition (name));

    return format;
}

juce::String BasePlugInProcessor::getMainBusArrangement (bool isInput) const
{
    // the arrangement string the VST host used to hand over, now read from the main bus
    if (getBusCount (isInput) < 1)
        return {};

    return getChannelLayoutOfBus (isInput, 0).getSpeakerArrangementAsString();
}
