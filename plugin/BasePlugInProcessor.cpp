#include "plugin/BasePlugInProcessor.h"

#include "dsp/Primitives.h"
#include "plugin/PlugInBundle.h"
#include "plugin/PlugInIdentity.h"

#include <cmath>
#include <stdexcept>

using orvel::audio::AudioFormat;
using orvel::audio::Signal32;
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
    // 'ORVL' and 'HLVN' with the first character in the most significant byte
    constexpr int manufacturerCode = ('O' << 24) | ('R' << 16) | ('V' << 8) | 'L';
    constexpr int productCode = ('H' << 24) | ('L' << 16) | ('V' << 8) | 'N';
    constexpr int stateFormatVersion = 0x00010001;
    constexpr int stateHeaderSize = 16;
    constexpr std::uint32_t restoreGuardMilliseconds = 200;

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

BasePlugInProcessor::BasePlugInProcessor (orvel::audio::BaseAudioProcessor* engineToOwn, const juce::String& shortName)
    // one stereo bus each way, active: the wrappers take their channel counts from these
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      engine (engineToOwn),
      effectuationThread (std::make_unique<ParameterEffectuationThread> (*engineToOwn))
{
    const auto language = PlugInBundle::getDisplayLanguage();
    const juce::File translations (PlugInBundle::getTranslationFilePath (PlugInBundle::getCurrentBundleRoot(),
                                                                         shortName, language));

    if (translations.existsAsFile())
        juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (translations, false));
}

BasePlugInProcessor::~BasePlugInProcessor()
{
    // the rebuild thread uses the engine, and the engine goes before the descriptions and
    // programs, which only point at it
    cancelPendingUpdate();
    effectuationThread.reset();
    engine.reset();
}

const juce::String BasePlugInProcessor::getName() const
{
    return PlugInIdentity::displayName;
}

void BasePlugInProcessor::prepareToPlay (double sampleRate, int blockSize)
{
    engine->maxBlockSize = blockSize;

    const auto input = arrangementToFormat (getMainBusArrangement (true), getTotalNumInputChannels(), sampleRate);
    const auto output = arrangementToFormat (getMainBusArrangement (false), getTotalNumOutputChannels(), sampleRate);

    // both formats carry the host's one sample rate, the only thing an engine refuses
    engine->setFormat (input, output);
    engine->reset();

    engine->getProcessingInfo (processingInfo);
    setLatencySamples (processingInfo.blockLatency + processingInfo.algorithmLatency);
    lastBlockLatency = processingInfo.blockLatency;
    lastAlgorithmLatency = processingInfo.algorithmLatency;

    primeOutputQueue();

    // An LV2 host starts from the defaults of the plug-in's description, not from the program
    // the constructor selected, and learns values only from the plug-in's messages.
    if (wrapperType == wrapperType_LV2 && ! valuesAnnounced)
    {
        valuesAnnounced = true;
        for (int i = 0; i < parameters.size(); ++i)
            sendParamChangeMessageToListeners (i, getParameter (i));
    }
}

void BasePlugInProcessor::releaseResources() {}

void BasePlugInProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int n = buffer.getNumSamples();

    if (n <= 0)
        return;

    // denormals in the long decays would cost far more than the whole block
    juce::ScopedNoDenormals noDenormals;

    rememberAudioThread();

    // A render must not depend on thread timing: offline, a change handed to the worker while
    // the host still ran in real time is in place before the block.
    if (isNonRealtime())
        engine->effectuateParameterChanges();

    engine->getProcessingInfo (processingInfo);

    if (processingInfo.algorithmLatency != lastAlgorithmLatency || processingInfo.blockLatency != lastBlockLatency)
    {
        setLatencySamples (processingInfo.blockLatency + processingInfo.algorithmLatency);
        lastAlgorithmLatency = processingInfo.algorithmLatency;
    }

    if (processingInfo.blockLatency != lastBlockLatency)
    {
        lastBlockLatency = processingInfo.blockLatency;
        primeOutputQueue();
    }

    const int numInputs = getTotalNumInputChannels();
    const int numOutputs = getTotalNumOutputChannels();

    Signal32 input (numInputs, n);
    for (int i = 0; i < juce::jmin (numInputs, buffer.getNumChannels()); ++i)
        orvel::prim::copy (buffer.getReadPointer (i), input.getChannel (i), n);

    const Signal32 result = engine->process (input);
    Signal32 output;

    if (lastBlockLatency < 1)
    {
        output = result;
    }
    else
    {
        outputQueue.push (result);

        if (outputQueue.getNumAvailable() < n)
            output = Signal32 (numOutputs, n); // silence; the queued samples wait for the next block
        else
            output = outputQueue.get (n);
    }

    // an engine that broke its contract leaves silence rather than reads past its blocks
    const int length = juce::jmin (n, output.getNumSamples());
    for (int j = 0; j < juce::jmin (numOutputs, buffer.getNumChannels()); ++j)
    {
        if (j < output.getNumChannels() && length > 0)
            buffer.copyFrom (j, 0, output.getChannel (j), length);

        if (j >= output.getNumChannels())
            buffer.clear (j, 0, n);
        else if (length < n)
            buffer.clear (j, length, n - length);
    }
}

const juce::String BasePlugInProcessor::getInputChannelName (int index) const
{
    return juce::String (index + 1);
}

const juce::String BasePlugInProcessor::getOutputChannelName (int index) const
{
    return juce::String (index + 1);
}

bool BasePlugInProcessor::isInputChannelStereoPair (int) const { return true; }
bool BasePlugInProcessor::isOutputChannelStereoPair (int) const { return true; }
bool BasePlugInProcessor::silenceInProducesSilenceOut() const { return false; }
double BasePlugInProcessor::getTailLengthSeconds() const { return 0.0; }
bool BasePlugInProcessor::acceptsMidi() const { return false; }
bool BasePlugInProcessor::producesMidi() const { return false; }

//==============================================================================
int BasePlugInProcessor::getNumParameters()
{
    return parameters.size();
}

const juce::String BasePlugInProcessor::getParameterName (int index)
{
    if (auto* description = parameters[index])
        return description->name;

    return {};
}

juce::String BasePlugInProcessor::getParameterID (int index)
{
    if (auto* description = parameters[index])
        return description->name;

    return "Parameter" + juce::String (index);
}

float BasePlugInProcessor::getParameter (int index)
{
    auto* description = parameters[index];
    if (description == nullptr)
        return -1.0f;

    return toNormalised (*description, engine->getParameterValue (description->engineIndex));
}

void BasePlugInProcessor::setParameter (int index, float newValue)
{
    auto* description = parameters[index];
    if (description == nullptr || ! std::isfinite (newValue))
        return;

    const float value = fromNormalised (*description, newValue);

    // A cut-off rebuilds impulse responses for milliseconds, far more than an audio thread can
    // spare within a block: there the value is stored now and the rebuild runs elsewhere.
    if (mustNotWaitForRebuilds())
    {
        engine->setParameterValue (description->engineIndex, value, false);
        effectuationThread->requestEffectuation();
    }
    else
    {
        engine->setParameterValue (description->engineIndex, value, true);
    }

    notifyListeners (index);
}

const juce::String BasePlugInProcessor::getParameterText (int index)
{
    auto* description = parameters[index];
    if (description == nullptr)
        return {};

    float minimum = 0.0f, maximum = 0.0f;
    engine->getParameterRange (description->engineIndex, minimum, maximum);
    const float value = engine->getParameterValue (description->engineIndex);

    // a step as wide as the range marks a switch
    const juce::String text = description->step == maximum - minimum ? juce::String (value > 0.5f ? "On" : "Off")
                                                                      : juce::String (double (value), 2);

    // the C locale's "%.2f", whatever locale the host runs in
    return text + " " + description->label;
}

float BasePlugInProcessor::getParameterDefaultValue (int index)
{
    auto* description = parameters[index];
    if (description == nullptr)
        return 0.0f;

    return toNormalised (*description, description->defaultValue);
}

void BasePlugInProcessor::resetParameter (int index)
{
    auto* description = parameters[index];
    if (description == nullptr)
        return;

    setParameter (index, toNormalised (*description, description->defaultValue));
}

float BasePlugInProcessor::toNormalised (const ParameterDescription& description, float value)
{
    float minimum = 0.0f, maximum = 0.0f;
    engine->getParameterRange (description.engineIndex, minimum, maximum);
    return (value - minimum) / (maximum - minimum);
}

float BasePlugInProcessor::fromNormalised (const ParameterDescription& description, float normalised)
{
    float minimum = 0.0f, maximum = 0.0f;
    engine->getParameterRange (description.engineIndex, minimum, maximum);
    return ((maximum - minimum) * normalised) + minimum;
}

int BasePlugInProcessor::findPublicParameterIndex (int engineIndex) const
{
    for (int i = 0; i < parameters.size(); ++i)
        if (parameters.getUnchecked (i)->engineIndex == engineIndex)
            return i;

    return -1;
}

ParameterDescription* BasePlugInProcessor::findPublicParameter (int engineIndex) const
{
    return parameters[findPublicParameterIndex (engineIndex)];
}

void BasePlugInProcessor::addListener (Listener* listener)
{
    if (listener == nullptr)
        return;

    const juce::ScopedLock lock (listenerLock);
    listeners.addIfNotAlreadyThere (listener);
}

void BasePlugInProcessor::removeListener (Listener* listener)
{
    const juce::ScopedLock lock (listenerLock);
    listeners.removeFirstMatchingValue (listener);
}

void BasePlugInProcessor::notifyListeners (int index)
{
    // Held through the walk, so a listener that removes itself from another thread waits for the
    // call it is in; the lock is re-entrant for one that removes itself during its call.
    const juce::ScopedLock lock (listenerLock);

    int i = listeners.size() - 1;
    if (i < 0)
        return;

    listeners.getUnchecked (i)->parameterChanged (index);

    while (i > 0)
    {
        --i;

        // listeners removed during a call must not end the walk or be read past the end
        const int k = listeners.size();
        if (i >= k)
        {
            if (k == 0)
                break;
            i = k - 1;
        }

        listeners.getUnchecked (i)->parameterChanged (index);
    }
}

void BasePlugInProcessor::notifyHostOfNewValues (bool afterProgramChange)
{
    if (afterProgramChange && wrapperType == wrapperType_VST3 && ! juce::MessageManager::existsAndIsCurrentThread())
        triggerAsyncUpdate();
    else
        sendNewValuesToHost();
}

void BasePlugInProcessor::discardPendingHostNotification()
{
    cancelPendingUpdate();
}

void BasePlugInProcessor::handleAsyncUpdate()
{
    sendNewValuesToHost();
}

void BasePlugInProcessor::sendNewValuesToHost()
{
    // hosts keep their own copy of every value, which only these messages update
    for (int i = 0; i < parameters.size(); ++i)
        sendParamChangeMessageToListeners (i, getParameter (i));

    updateHostDisplay (ChangeDetails().withProgramChanged (true));
}

void BasePlugInProcessor::effectuateEngineChanges()
{
    if (mustNotWaitForRebuilds())
        effectuationThread->requestEffectuation();
    else
        engine->effectuateParameterChanges();
}

bool BasePlugInProcessor::mustNotWaitForRebuilds() const
{
    if (isNonRealtime())
        return false;

    const auto thread = juce::Thread::getCurrentThreadId();
    for (const auto& slot : audioThreads)
    {
        const auto known = slot.load (std::memory_order_relaxed);
        if (known == thread)
            return true;
        if (known == nullptr)
            return false;
    }

    // more audio threads than places: any thread may be one of them
    return true;
}

void BasePlugInProcessor::rememberAudioThread() noexcept
{
    const auto thread = juce::Thread::getCurrentThreadId();
    for (auto& slot : audioThreads)
    {
        auto known = slot.load (std::memory_order_relaxed);
        if (known == thread)
            return;

        // a thread that takes the free place first makes this one look further
        if (known == nullptr && (slot.compare_exchange_strong (known, thread) || known == thread))
            return;
    }
}

//==============================================================================
int BasePlugInProcessor::getNumPrograms()
{
    return programs.size();
}

int BasePlugInProcessor::getCurrentProgram()
{
    return currentProgram;
}

void BasePlugInProcessor::setCurrentProgram (int index)
{
    selectProgram (index, nullptr, nullptr);
}

void BasePlugInProcessor::selectProgram (int index, const juce::Array<int>* ignore, juce::String* presetName)
{
    auto* program = programs[index];
    if (program == nullptr)
        return;

    // a restore just now (a host loading a project) keeps its settings
    if (isWithinRestoreGuard())
        return;

    if (presetName != nullptr)
    {
        const juce::ScopedLock lock (nameLock);
        *presetName = program->getName();
    }
    currentProgram = index;

    program->sendSettings (engine.get(), ignore);
    effectuateEngineChanges();

    notifyListeners (-1);
    notifyHostOfNewValues (true);
}

const juce::String BasePlugInProcessor::getProgramName (int index)
{
    const juce::ScopedLock lock (nameLock);

    if (auto* program = programs[index])
        return program->getName();

    return {};
}

void BasePlugInProcessor::changeProgramName (int index, const juce::String& newName)
{
    const juce::ScopedLock lock (nameLock);

    if (auto* program = programs[index])
        program->setName (newName);
}

bool BasePlugInProcessor::isWithinRestoreGuard() const
{
    // unsigned, so the difference stays right when the counter wraps
    return std::uint32_t (getMillisecondCounter() - lastSetStateTime.load()) < restoreGuardMilliseconds;
}

std::uint32_t BasePlugInProcessor::getMillisecondCounter() const
{
    return juce::Time::getMillisecondCounter();
}

void BasePlugInProcessor::updateSetStateTime()
{
    lastSetStateTime = getMillisecondCounter();
}

void BasePlugInProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    getCurrentProgramStateInformation (destData);
}

void BasePlugInProcessor::getCurrentProgramStateInformation (juce::MemoryBlock& destData)
{
    // replaces the block's content; the block is trimmed to what was written
    juce::MemoryOutputStream stream (destData, false);
    getParameterSettings (stream);
}

void BasePlugInProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    setCurrentProgramStateInformation (data, sizeInBytes);
}

void BasePlugInProcessor::setCurrentProgramStateInformation (const void* data, int sizeInBytes)
{
    if (data != nullptr && sizeInBytes > 0)
    {
        juce::MemoryInputStream stream (data, size_t (sizeInBytes), false);
        setParameterSettings (stream);
    }

    updateSetStateTime();
}

void BasePlugInProcessor::getParameterSettings (juce::OutputStream& stream)
{
    stream.writeInt (manufacturerCode);
    stream.writeInt (productCode);
    stream.writeInt (stateFormatVersion);
    stream.writeInt (parameters.size());

    for (auto* description : parameters)
    {
        stream.writeInt (description->engineIndex);
        stream.writeFloat (engine->getParameterValue (description->engineIndex));
    }
}

bool BasePlugInProcessor::setParameterSettings (juce::InputStream& stream)
{
    juce::Array<ParameterSetting> settings;
    if (! readParameterSettings (stream, settings))
        return false;

    applyParameterSettings (settings, nullptr);
    return true;
}

bool BasePlugInProcessor::readParameterSettings (juce::InputStream& stream, juce::Array<ParameterSetting>& settings)
{
    settings.clearQuick();

    // A block comes from outside: all of it is checked before any of it is applied.
    const juce::int64 length = stream.getTotalLength();
    if (length < stateHeaderSize)
        return false;

    const int firstCode = stream.readInt();
    const int secondCode = stream.readInt();
    stream.readInt(); // the version; every version so far has this layout

    if (firstCode != manufacturerCode || secondCode != productCode)
        return false;

    const int count = stream.readInt();
    if (count < 0 || length < stateHeaderSize + 8 * juce::int64 (count))
        return false;

    settings.ensureStorageAllocated (count);

    for (int k = 0; k < count; ++k)
    {
        const int engineIndex = stream.readInt();
        const float value = stream.readFloat();

        if (! std::isfinite (value))
            return false;

        try
        {
            // asks the engine whether it knows the index, without changing anything
            float minimum = 0.0f, maximum = 0.0f;
            engine->getParameterRange (engineIndex, minimum, maximum);
        }
        catch (const std::out_of_range&)
        {
            return false;
        }

        settings.add ({ engineIndex, value });
    }

    return true;
}

void BasePlugInProcessor::applyParameterSettings (const juce::Array<ParameterSetting>& settings,
                                                  const PlugInProgram* startFrom)
{
    if (startFrom != nullptr)
        startFrom->sendSettings (engine.get(), nullptr);

    // in block order: an index listed twice keeps its last value
    for (const auto& setting : settings)
        engine->setParameterValue (setting.engineIndex, setting.value, false);

    effectuateEngineChanges();
    notifyListeners (-1);
    notifyHostOfNewValues (false);
}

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

void BasePlugInProcessor::primeOutputQueue()
{
    outputQueue.clear();

    if (lastBlockLatency > 0)
        outputQueue.push (Signal32 (getTotalNumOutputChannels(), lastBlockLatency));
}
