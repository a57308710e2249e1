/*
 * Builds the product's processor on top of the shell: seven public parameters from a table, five
 * factory programs from a value table, and the editor. It accepts only matching mono or stereo
 * main buses. Its state block is the shell's block followed by a tag and the current preset name.
 * On restore, a factory name found after the shell's part selects the program that supplies every
 * engine value the block leaves out, and the name is shown before listeners are told. The current
 * preset name is read and written only under nameLock.
 */
#include "plugin/HalvaneAudioProcessor.h"

#include "dsp/DspCore.h"
#include "editor/HalvaneAudioProcessorEditor.h"
#include "reverb/Reverberation.h"

using orvel::audio::Reverberation;

namespace
{
    // The number of values each PlugInProgram holds.
    constexpr int numEngineParameters = Reverberation::Parameter::numParameters;

    // Engine indices 0 to 22 of each factory program; the three switches after them stay off.
    constexpr int numProgramValues = 23;

    // Row p belongs to entry p of getFactoryProgramNames, so the two lists must keep the same
    // order and length.
    const float programValues[5][numProgramValues] = {
        // Medium hall
        { 0.0f, -6.0f, 2.4f, 110.0f, 500.0f, 11500.0f, 0.0f, 40.0f, 100.0f, 1.0f, 30.0f, -6.0f, 2.0f, 10.0f, 24.0f,
          125.0f, 5.0f, 12.0f, 1050.0f, 0.0f, 12.0f, 10000.0f, 6.0f },
        // Studio A
        { 0.0f, -12.0f, 1.0f, 80.0f, 200.0f, 11800.0f, 0.0f, 20.0f, 100.0f, 2.0f, 5.0f, 8.0f, 0.0f, 10.0f, 12.0f,
          185.0f, 6.0f, 12.0f, 1750.0f, -6.0f, 12.0f, 11800.0f, 12.0f },
        // Gold plate
        { 0.0f, -6.0f, 1.4f, 100.0f, 200.0f, 11800.0f, 0.0f, 10.0f, 100.0f, 1.0f, 0.0f, 3.0f, 5.0f, 100.0f, 10.5f,
          196.0f, -3.3f, 12.0f, 2000.0f, 0.0f, 12.0f, 4935.0f, 6.0f },
        // Medium chamber
        { 0.0f, -6.0f, 1.5f, 100.0f, 100.0f, 12920.0f, 0.0f, 22.0f, 100.0f, 0.5f, 5.0f, 3.0f, 4.0f, 10.0f, 24.0f,
          200.0f, 0.0f, 12.0f, 5000.0f, 0.0f, 12.0f, 3985.0f, 5.85f },
        // Large gothic cathedral
        { 0.0f, -6.0f, 6.5f, 100.0f, 250.0f, 10430.0f, 0.0f, 45.0f, 100.0f, 0.5f, 50.0f, 0.0f, 2.0f, 15.0f, 12.0f,
          250.0f, 0.0f, 12.0f, 1275.0f, -4.2f, 12.0f, 3395.0f, 6.15f },
    };

    struct PublicParameter
    {
        const char* name;
        const char* label;
        int engineIndex;
        float step;
    };

    // The position in this table is the public parameter index. State blocks store engine indices,
    // so reordering the table does not change how saved blocks are read.
    const PublicParameter publicParameters[] = {
        { "DryLevel", "dB", Reverberation::Parameter::DryLevel, 0.1f },
        { "ReverbLevel", "dB", Reverberation::Parameter::ReverbLevel, 0.1f },
        { "ReverbTime", "sec", Reverberation::Parameter::ReverbTime, 0.01f },
        { "LowCutOff", "", Reverberation::Parameter::LowCutOff, 1.0f },
        { "HighCutOff", "", Reverberation::Parameter::HighCutOff, 1.0f },
        { "BypassDrySignal", "", Reverberation::Parameter::BypassDrySignal, 1.0f },
        { "BypassLateReverb", "", Reverberation::Parameter::BypassLateReverb, 1.0f },
    };
} // namespace

const juce::StringArray& HalvaneAudioProcessor::getFactoryProgramNames()
{
    // Restores find the program that supplies missing values by an exact match on these names, and
    // changeProgramName does not alter this list.
    static const juce::StringArray names { "Medium hall", "Studio A", "Gold plate", "Medium chamber",
                                           "Large gothic cathedral" };
    return names;
}

// Descriptions are created first, so their defaults are the engine's construction values. The
// programs follow, and program 0 is selected last.
HalvaneAudioProcessor::HalvaneAudioProcessor (orvel::audio::BaseAudioProcessor* engineToOwn)
    : BasePlugInProcessor (engineToOwn, "Halvane")
{
    // The defaults are the engine's own, read before any program is applied.
    for (const auto& parameter : publicParameters)
    {
        auto* description = new ParameterDescription();
        description->engine = engine.get();
        description->engineIndex = parameter.engineIndex;
        description->name = parameter.name;
        description->label = parameter.label;
        description->step = parameter.step;
        description->defaultValue = engine->getParameterValue (parameter.engineIndex);
        parameters.add (description);
    }

    // Set directly as well as by selecting program 0 below, which writes the same name when it
    // applies the program.
    currentPresetName = getFactoryProgramNames()[0];

    const auto& names = getFactoryProgramNames();
    for (int p = 0; p < names.size(); ++p)
    {
        auto* program = new PlugInProgram (numEngineParameters, names[p]);

        // the first program keeps its zeros; the others take the engine's defaults beyond index 22
        if (p > 0)
            program->receiveSettings (engine.get());

        // Overwrites only the first 23 values, leaving the rest as zeros or the engine defaults
        // chosen above.
        for (int i = 0; i < numProgramValues; ++i)
            program->setParameter (i, programValues[p][i]);

        programs.add (program);
    }

    // no host listens yet: hosts read the starting values themselves
    setCurrentProgram (0);
}

HalvaneAudioProcessor::~HalvaneAudioProcessor() = default;

bool HalvaneAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();

    // The input and output must be the same set, so for example mono in with stereo out is
    // rejected.
    return input == output && (output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo());
}

juce::AudioProcessorEditor* HalvaneAudioProcessor::createEditor()
{
    return new HalvaneAudioProcessorEditor (this);
}

bool HalvaneAudioProcessor::hasEditor() const
{
    return true;
}

juce::String HalvaneAudioProcessor::getCurrentPresetName() const
{
    const juce::ScopedLock lock (nameLock);
    return currentPresetName;
}

void HalvaneAudioProcessor::setCurrentProgram (int index)
{
    // With an empty ignore list, every engine parameter takes the program's value.
    setCurrentProgram (index, juce::Array<int>());
}

void HalvaneAudioProcessor::setCurrentProgram (int index, const juce::Array<int>& ignore)
{
    // Passing the member lets selectProgram write the name under nameLock, and only when the
    // change is accepted.
    selectProgram (index, &ignore, &currentPresetName);
}

void HalvaneAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    getCurrentProgramStateInformation (destData);
}

void HalvaneAudioProcessor::getCurrentProgramStateInformation (juce::MemoryBlock& destData)
{
    juce::MemoryOutputStream stream (destData, false);
    getParameterSettings (stream);
    // Written after the shell's part, so a block without it still reads through the shell and the
    // name check below fails.
    stream.writeInt64 (presetNameTag);
    stream.writeString (getCurrentPresetName());
}

void HalvaneAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    setCurrentProgramStateInformation (data, sizeInBytes);
}

void HalvaneAudioProcessor::setCurrentProgramStateInformation (const void* data, int sizeInBytes)
{
    if (data != nullptr && sizeInBytes > 0)
    {
        juce::MemoryInputStream stream (data, size_t (sizeInBytes), false);
        juce::Array<ParameterSetting> settings;

        if (readParameterSettings (stream, settings))
        {
            // the tag and at least the closing 0 byte
            const bool hasName = stream.getPosition() + 8 < juce::int64 (sizeInBytes)
                                 && stream.readInt64() == presetNameTag;
            const juce::String name = hasName ? stream.readString() : juce::String();

            // The block holds only the public values: the program it was saved on brings the others.
            const PlugInProgram* savedOn = nullptr;
            if (hasName)
            {
                const int factoryIndex = getFactoryProgramNames().indexOf (name);
                // A name outside the factory list gives index -1, which yields null, so only the
                // block's values change and the others keep their current engine values.
                savedOn = programs[factoryIndex];
            }

            // the name first: the listeners told by the apply show it at once
            if (hasName)
            {
                const juce::ScopedLock lock (nameLock);
                currentPresetName = name;
            }

            // currentProgram is left as it was, since a restore only sets values.
            applyParameterSettings (settings, savedOn);
        }
    }

    updateSetStateTime();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // Runs before the engine is constructed on the next line.
    orvel::audio::DspCore::initialize();
    return new HalvaneAudioProcessor (new Reverberation());
}
