#include "plugin/BasePlugInProcessor.h"

#include "dsp/Primitives.h"
#include "plugin/PlugInBundle.h"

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
      engine (engineToOwn)
{
    const auto language = juce::SystemStats::getDisplayLanguage();
    const juce::File translations (PlugInBundle::getTranslationFilePath (PlugInBundle::getCurrentBundleRoot(),
                                                                         shortName, language));

    if (translations.existsAsFile())
        juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (translations, false));
}

BasePlugInProcessor::~BasePlugInProcessor()
{
    // the engine goes first; descriptions and programs only point at it
    engine.reset();
}

const juce::String BasePlugInProcessor::getName() const
{
    return "Orvel Digital Halvane";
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
}

void BasePlugInProcessor::releaseResources() {}

void BasePlugInProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int n = buffer.getNumSamples();

    if (n <= 0)
        return;

    // denormals in the long decays would cost far more than the whole block
    juce::ScopedNoDenormals noDenormals;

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

int BasePlugInProcessor::getNumPrograms()
{
    return programs.size();
}

int BasePlugInProcessor::getCurrentProgram()
{
    return currentProgram;
}

void BasePlugInProcessor::setCurrentProgram (int) {}

const juce::String BasePlugInProcessor::getProgramName (int index)
{
    if (auto* program = programs[index])
        return program->name;

    return {};
}

void BasePlugInProcessor::changeProgramName (int, const juce::String&) {}

void BasePlugInProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    destData.reset();
}

void BasePlugInProcessor::setStateInformation (const void*, int) {}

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
