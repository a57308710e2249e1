#pragma once

#include "dsp/AudioFormat.h"
#include "dsp/Signal.h"
#include "dsp/SignalQueue.h"
#include "plugin/ParameterDescription.h"
#include "plugin/PlugInProgram.h"
#include "reverb/BaseAudioProcessor.h"
#include "reverb/ProcessingInfo.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <memory>

/** The processor that the plug-in wrappers drive. It owns one engine and turns every host
    request into engine calls; the product derives from it and provides the editor.

    The engine's block latency is compensated here: its output passes a queue primed with that
    many zeros, so the host hears it delayed by exactly the latency it was told. */
class BasePlugInProcessor : public juce::AudioProcessor
{
public:
    /** Told when public parameters change; the index is -1 when any of them may have changed. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void parameterChanged (int index) = 0;
    };

    /** Takes ownership of the engine. shortName names the translation file (<shortName>_<language>.loc
        in the bundle's resources), which becomes the process-wide translation when it exists. */
    BasePlugInProcessor (orvel::audio::BaseAudioProcessor* engine, const juce::String& shortName);
    ~BasePlugInProcessor() override;

    const juce::String getName() const override;

    /** Hands the engine the host's formats and block size, resets it and reports its latency. */
    void prepareToPlay (double sampleRate, int blockSize) override;
    void releaseResources() override;

    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    const juce::String getInputChannelName (int index) const override;
    const juce::String getOutputChannelName (int index) const override;
    bool isInputChannelStereoPair (int index) const override;
    bool isOutputChannelStereoPair (int index) const override;
    bool silenceInProducesSilenceOut() const override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    // Programs and the state block: neutral answers until they are built.
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** The engine; it stays owned by the processor. */
    orvel::audio::BaseAudioProcessor* getProcessor() const noexcept { return engine.get(); }

    /** The position of one speaker name of a host arrangement, compared ignoring case; names
        outside the table are unassigned. */
    static orvel::audio::SpeakerPosition speakerIdToPosition (const juce::String& id);

    /** The format for a blank-separated arrangement such as "L R". When the names do not match
        the channel count one for one, the default layout for the channel count. */
    static orvel::audio::AudioFormat arrangementToFormat (const juce::String& arrangement, int numChannels,
                                                          double sampleRate);

protected:
    juce::Array<Listener*> listeners;
    std::uint32_t lastSetStateTime = 0;
    orvel::audio::ProcessingInfo processingInfo;
    int lastBlockLatency = 0;
    int lastAlgorithmLatency = 0;
    juce::OwnedArray<ParameterDescription> parameters;
    juce::OwnedArray<PlugInProgram> programs;
    std::unique_ptr<orvel::audio::BaseAudioProcessor> engine;
    int currentProgram = 0;
    orvel::audio::SignalQueue<orvel::audio::Signal32> outputQueue;

private:
    juce::String getMainBusArrangement (bool isInput) const;
    void primeOutputQueue();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BasePlugInProcessor)
};
