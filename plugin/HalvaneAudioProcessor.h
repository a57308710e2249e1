#pragma once

#include "plugin/BasePlugInProcessor.h"

/** Halvane's processor: seven public parameters, five factory programs, a program change
    that can keep chosen engine parameters, and a state block that carries the preset name. */
class HalvaneAudioProcessor : public BasePlugInProcessor
{
public:
    /** Takes ownership of the engine, which must hold its own defaults: the public defaults and
        the programs' unset values are read from it. Selects "Medium hall". */
    explicit HalvaneAudioProcessor (orvel::audio::BaseAudioProcessor* engine);
    ~HalvaneAudioProcessor() override;

    /** One in and one out, or two and two. */
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** A new HalvaneAudioProcessorEditor, owned by the caller; message thread. */
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    /** The name of the program last selected, or the one a restored state carried. */
    juce::String getCurrentPresetName() const;

    /** The host's program change: the program with an empty ignore list. */
    void setCurrentProgram (int index) override;

    /** Selects a program but keeps the engine parameters whose indices are on the ignore list.
        Refused within 200 ms of a state restore; an index outside the programs is ignored. */
    virtual void setCurrentProgram (int index, const juce::Array<int>& ignore);

    void getStateInformation (juce::MemoryBlock& destData) override;
    /** The shell's block, then the tag and the preset name in UTF-8 with a closing 0 byte. */
    void getCurrentProgramStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    /** A preset name that names a factory program brings that program's other values back
        first, so the restored sound is the saved one; then the stored values apply. */
    void setCurrentProgramStateInformation (const void* data, int sizeInBytes) override;

    /** The names of the factory programs, in program order. */
    static const juce::StringArray& getFactoryProgramNames();

    /** Ends a state block after the shell's part: 3E 47 43 09 4A AF 04 87 in the block. */
    static constexpr juce::int64 presetNameTag = juce::int64 (0x8704AF4A0943473EULL);

private:
    juce::String currentPresetName;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HalvaneAudioProcessor)
};

/** The factory the plug-in wrappers call once per instance: a new engine in a new processor,
    which the caller owns. */
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();
