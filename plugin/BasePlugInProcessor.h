#pragma once

#include "dsp/AudioFormat.h"
#include "dsp/Signal.h"
#include "dsp/SignalPool.h"
#include "dsp/SignalQueue.h"
#include "plugin/ParameterDescription.h"
#include "plugin/ParameterEffectuationThread.h"
#include "plugin/PlugInProgram.h"
#include "plugin/Vst3EditControllers.h"
#include "reverb/BaseAudioProcessor.h"
#include "reverb/ProcessingInfo.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <memory>

/** The processor that the plug-in wrappers drive. It owns one engine and turns every host
    request into engine calls; the product derives from it and provides the editor.

    The engine's block latency is compensated here: its output passes a queue primed with that
    many zeros, so the host hears it delayed by exactly the latency it was told.

    One concern a file: BasePlugInProcessor.cpp the processing shell and the latency queue,
    ...Parameters.cpp the public parameters, listeners and host notification, ...Programs.cpp
    the programs and the state block, ...Speakers.cpp the speaker arrangement. */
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
    /** The host's audio thread. A block longer than the prepared length goes to the engine in
        pieces of that length, each as if the host had sent it: the same output, and no
        allocation. Rendering offline, each piece first installs every change made before it,
        waiting for a rebuild that the worker is running (the builder lock). */
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    const juce::String getInputChannelName (int index) const override;
    const juce::String getOutputChannelName (int index) const override;
    bool isInputChannelStereoPair (int index) const override;
    bool isOutputChannelStereoPair (int index) const override;
    bool silenceInProducesSilenceOut() const override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    //==============================================================================
    // Public parameters: the host sees each description as one parameter, normalised linearly
    // over the engine's range of its engine parameter. Indices outside the list get neutral
    // answers and change nothing.

    int getNumParameters() override;
    const juce::String getParameterName (int index) override;
    /** A stable id that starts with a letter, the parameter's name: LV2 names its parameters by
        the id, and such a name cannot start with a digit. */
    juce::String getParameterID (int index) override;
    float getParameter (int index) override;
    /** Sets the engine value and tells the listeners. A value that is not finite is ignored. */
    void setParameter (int index, float newValue) override;
    /** "%.2f" of the engine value (or "On"/"Off" for a switch), a blank and the unit label,
        independent of the locale. */
    const juce::String getParameterText (int index) override;
    float getParameterDefaultValue (int index) override;

    /** Back to the default through setParameter, so listeners are told. */
    virtual void resetParameter (int index);

    /** The public index of the first description of that engine parameter, or -1. */
    int findPublicParameterIndex (int engineIndex) const;
    /** That first description, or null; it stays owned by the processor. */
    ParameterDescription* findPublicParameter (int engineIndex) const;

    /** JUCE's host listeners; a VST3 edit controller among them is also kept, so that
        notifyHostOfNewValues can reach its host on the calling thread. The host's thread. */
    void addListener (juce::AudioProcessorListener* listener) override;
    void removeListener (juce::AudioProcessorListener* listener) override;

    /** A null or already registered listener is ignored. Safe while another thread notifies:
        once removeListener returns, the listener is not called any more. */
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    //==============================================================================
    // Programs and the state block. Program indices outside the list are ignored.

    int getNumPrograms() override;
    int getCurrentProgram() override;
    /** Applies the program, unless a state was restored less than 200 ms ago. */
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void getCurrentProgramStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    void setCurrentProgramStateInformation (const void* data, int sizeInBytes) override;

    /** Writes the codes, the version and the public parameters' (engine index, value) pairs. */
    void getParameterSettings (juce::OutputStream& stream);

    /** Reads a block written by getParameterSettings and applies it, rebuilding once and telling
        the listeners -1. A block that is not whole and valid (wrong codes, shorter than its
        pairs, an engine index the engine does not know, a value that is not finite) changes
        nothing, tells nobody and gives false. */
    bool setParameterSettings (juce::InputStream& stream);

    /** Starts the 200 ms during which program changes are refused. */
    void updateSetStateTime();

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
    /** One (engine index, value) pair of a state block. */
    struct ParameterSetting
    {
        int engineIndex;
        float value;
    };

    /** Reads and checks the shell's part of a state block without applying anything; on true
        the stream stands right after the pairs. */
    bool readParameterSettings (juce::InputStream& stream, juce::Array<ParameterSetting>& settings);

    /** Applies checked pairs, after the values of `startFrom` when it is given, rebuilds once
        and tells the listeners -1. */
    void applyParameterSettings (const juce::Array<ParameterSetting>& settings, const PlugInProgram* startFrom);

    /** Tells every listener, from the last registered to the first, on the calling thread. */
    void notifyListeners (int index);

    /** Tells the host the new values of every public parameter and that the program changed,
        on the calling thread and before returning: a program change or a restore that the host
        makes on its own thread reaches it there. The thread decides how, for a VST3:
        - JUCE's message thread (the host's while an editor is open): JUCE's controller tells
          its host at once;
        - inside processBlock: the values go to JUCE's controller, which returns them with this
          block as output parameter changes;
        - any other thread (on Linux with no editor open, the host's own): the controller reads
          every value from here and asks its host to re-read them (Vst3EditControllers). Nothing
          is queued for JUCE's message thread or a later block.
        Other formats, and a VST3 with no controller connected: the listeners on this thread. */
    void notifyHostOfNewValues();

    /** Rebuilds what the changes sent to the engine need: at once, unless the calling thread
        processes audio in real time, which hands the rebuild to another thread. */
    void effectuateEngineChanges();

    /** True on a thread that has processed this processor's audio, unless it renders offline. */
    bool mustNotWaitForRebuilds() const;

    /** True when a program change now would come within 200 ms of the last restore. */
    bool isWithinRestoreGuard() const;

    /** Selects a program, keeping the engine parameters on `ignore` when it is given, and
        tells the listeners and the host. `presetName`, when given, takes the program's name
        first, under nameLock. Refused for an index outside the programs and within 200 ms of
        a state restore. */
    void selectProgram (int index, const juce::Array<int>* ignore, juce::String* presetName);

    /** A public parameter's engine value to the host's 0..1 and back, over the engine's range. */
    float toNormalised (const ParameterDescription& description, float value);
    float fromNormalised (const ParameterDescription& description, float normalised);

    /** The millisecond counter that the 200 ms rule reads. */
    virtual std::uint32_t getMillisecondCounter() const;

    juce::Array<Listener*> listeners;
    std::atomic<std::uint32_t> lastSetStateTime { 0 };
    orvel::audio::ProcessingInfo processingInfo;
    int lastBlockLatency = 0;
    int lastAlgorithmLatency = 0;
    juce::OwnedArray<ParameterDescription> parameters;
    juce::OwnedArray<PlugInProgram> programs;
    std::unique_ptr<orvel::audio::BaseAudioProcessor> engine;
    std::atomic<int> currentProgram { 0 };
    orvel::audio::SignalQueue<orvel::audio::Signal32> outputQueue;
    /** The blocks of processBlock's own signals (the engine's input, silence), prepared in
        prepareToPlay; audio thread. */
    orvel::audio::SignalPool signalPool;

    /** Guards `listeners` against a notification on another thread. */
    juce::CriticalSection listenerLock;
    /** Guards the program names and the product's preset name, which the host, the audio
        thread and the editor read and write. */
    juce::CriticalSection nameLock;

private:
    void sendNewValuesToHost();
    void sendParameterValuesToHost();

    /** Samples start .. start + n of the host's buffer through the engine, n at most the
        prepared length: processBlock's work for one piece. Audio thread; the engine's locks
        only, as processBlock. */
    void processPiece (juce::AudioBuffer<float>& buffer, int start, int n);

    juce::String getMainBusArrangement (bool isInput) const;
    void primeOutputQueue();

    /** Notes the calling thread as one that processes audio; hosts may use several. */
    void rememberAudioThread() noexcept;

    std::unique_ptr<ParameterEffectuationThread> effectuationThread;
    bool valuesAnnounced = false;
    AudioThreadRegistry audioThreads;
    Vst3EditControllers vst3Controllers;
    /** The thread inside processBlock, or null; written by the audio thread, read by any. */
    std::atomic<juce::Thread::ThreadID> processingThread { nullptr };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BasePlugInProcessor)
};
