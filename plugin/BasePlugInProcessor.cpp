#include "plugin/BasePlugInProcessor.h"

#include "dsp/prim/Primitives.h"
#include "plugin/PlugInBundle.h"
#include "plugin/PlugInIdentity.h"

using orvel::audio::Signal32;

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
    signalPool.prepare (juce::jmax (getTotalNumInputChannels(), getTotalNumOutputChannels()), blockSize, 4);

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
    // the signals made here take blocks the pool had before
    const orvel::audio::SignalPool::Scope pooled (signalPool);

    rememberAudioThread();

    // what the host is told from inside this block leaves with it
    processingThread.store (juce::Thread::getCurrentThreadId());
    const juce::ScopeGuard processed { [this] { processingThread.store (nullptr); } };

    // The engine takes at most the length it was prepared for: a longer block (some hosts
    // send them in offline bounces) goes through in pieces of that length, as if the host had
    // sent those, so its output is theirs and nothing is allocated for it.
    const int most = engine->maxBlockSize > 0 ? engine->maxBlockSize : n;
    for (int start = 0; start < n; start += most)
        processPiece (buffer, start, juce::jmin (most, n - start));
}

void BasePlugInProcessor::processPiece (juce::AudioBuffer<float>& buffer, int start, int n)
{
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

    // every channel is written: the host's samples, or silence where it sent fewer channels
    Signal32 input = Signal32::forOverwrite (numInputs, n);
    const int received = juce::jmin (numInputs, buffer.getNumChannels());
    for (int i = 0; i < numInputs; ++i)
    {
        if (i < received)
            orvel::prim::copy (buffer.getReadPointer (i, start), input.getChannel (i), n);
        else
            orvel::prim::zero (input.getChannel (i), n);
    }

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
            buffer.copyFrom (j, start, output.getChannel (j), length);

        if (j >= output.getNumChannels())
            buffer.clear (j, start, n);
        else if (length < n)
            buffer.clear (j, start + length, n - length);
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

void BasePlugInProcessor::primeOutputQueue()
{
    outputQueue.clear();

    if (lastBlockLatency > 0)
        outputQueue.push (Signal32 (getTotalNumOutputChannels(), lastBlockLatency));
}
