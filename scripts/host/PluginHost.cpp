/*
 * Loads a VST3 or LV2 plug-in from a bundle, renders audio through it block by block, and moves
 * audio in and out of WAV files, with a synthetic drum signal to use as input. Each failing step
 * returns null or false and leaves its reason in the caller's error string. loadPlugin returns the
 * instance already prepared at the given rate and block size, so render can call processBlock on
 * it straight away. pumpMessages runs the JUCE message loop for a given time.
 */
#include "PluginHost.h"

namespace halvane::host
{

// Only the first plug-in type found is instantiated.
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle, double sampleRate,
                                                       int blockSize, juce::String& error)
{
    juce::OwnedArray<juce::PluginDescription> types;
    std::unique_ptr<juce::AudioPluginFormat> format;

    if (bundle.hasFileExtension (".vst3"))
    {
        format = std::make_unique<juce::VST3PluginFormat>();
        format->findAllTypesForFile (types, bundle.getFullPathName());
    }
    else if (bundle.hasFileExtension (".lv2"))
    {
        // JUCE's LV2 host knows plug-ins by URI, after the bundle's folder has been searched
        format = std::make_unique<juce::LV2PluginFormat>();
        // The search is not recursive and covers the bundle's parent folder, so types can also
        // hold other LV2 plug-ins found beside this bundle.
        const auto uris = format->searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()),
                                                         false, false);
        for (const auto& uri : uris)
            format->findAllTypesForFile (types, uri);
    }
    else
    {
        error = "not a .vst3 or .lv2 bundle: " + bundle.getFullPathName();
        return nullptr;
    }

    if (types.isEmpty())
    {
        error = "no plug-in found in " + bundle.getFullPathName();
        return nullptr;
    }

    juce::AudioPluginFormatManager manager;
    // The manager takes ownership of the format, so format is empty after this line.
    manager.addFormat (format.release());
    auto instance = manager.createPluginInstance (*types.getFirst(), sampleRate, blockSize, error);
    if (instance == nullptr)
        return nullptr;

    instance->setRateAndBufferSizeDetails (sampleRate, blockSize);
    instance->prepareToPlay (sampleRate, blockSize);
    return instance;
}

// Names are compared after truncation to 256 characters; gives the index of the first match, or
// -1.
int findParameter (juce::AudioProcessor& processor, const juce::String& name)
{
    const auto& params = processor.getParameters();
    for (int i = 0; i < params.size(); ++i)
        if (params[i]->getName (256) == name)
            return i;
    return -1;
}

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

juce::AudioBuffer<float> render (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& input, int blockSize)
{
    const int numIn = processor.getTotalNumInputChannels();
    const int numOut = processor.getTotalNumOutputChannels();
    const int length = input.getNumSamples();
    juce::AudioBuffer<float> output (numOut, length);
    // One buffer with the larger channel count lets processBlock read inputs and write outputs in
    // place.
    juce::AudioBuffer<float> block (juce::jmax (numIn, numOut), blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < length; start += blockSize)
    {
        const int n = juce::jmin (blockSize, length - start);
        // Keeps the existing allocation and only shortens the last block: a length of 1000 with
        // blockSize 256 runs 256, 256, 256, then 232.
        block.setSize (block.getNumChannels(), n, false, false, true);
        block.clear();
        for (int c = 0; c < numIn; ++c)
            block.copyFrom (c, 0, input, juce::jmin (c, input.getNumChannels() - 1), start, n);
        processor.processBlock (block, midi);
        for (int c = 0; c < numOut; ++c)
            output.copyFrom (c, start, block, c, 0, n);
    }
    return output;
}

juce::AudioBuffer<float> makeDrumHits (double sampleRate, int numChannels, double seconds)
{
    const int length = int (sampleRate * seconds);
    juce::AudioBuffer<float> buffer (numChannels, length);
    buffer.clear();
    // A fixed seed makes the noise, and so every rendering, repeat exactly.
    juce::Random random (42);

    const double hitTimes[] = { 0.1, 0.6, 1.1, 1.35, 1.6 };
    for (double t : hitTimes)
    {
        const int start = int (t * sampleRate);
        // Clipped to the buffer's end; a hit starting past it gets a length of zero or less and
        // writes nothing.
        const int hitLength = juce::jmin (int (0.25 * sampleRate), length - start);
        for (int i = 0; i < hitLength; ++i)
        {
            const double time = i / sampleRate;
            // A 60 Hz tone decaying at 18 per second, plus noise decaying at 60 per second.
            const double thump = std::sin (2.0 * juce::MathConstants<double>::pi * 60.0 * time) * std::exp (-time * 18.0);
            const double snap = (random.nextDouble() * 2.0 - 1.0) * std::exp (-time * 60.0);
            const float v = float (0.6 * thump + 0.3 * snap);
            for (int c = 0; c < numChannels; ++c)
                buffer.addSample (c, start + i, v);
        }
    }
    return buffer;
}

bool readWav (const juce::File& file, juce::AudioBuffer<float>& buffer, double& sampleRate, juce::String& error)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
    {
        error = "cannot read audio from " + file.getFullPathName();
        return false;
    }
    // AudioBuffer sizes are int, so longer files are refused.
    if (reader->lengthInSamples > std::numeric_limits<int>::max() || reader->numChannels < 1)
    {
        error = "unusable audio file " + file.getFullPathName();
        return false;
    }
    buffer.setSize (int (reader->numChannels), int (reader->lengthInSamples));
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    sampleRate = reader->sampleRate;
    return true;
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, juce::String& error)
{
    // JUCE opens an existing file for appending, so it is deleted first.
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
    {
        error = "cannot write " + file.getFullPathName();
        return false;
    }
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, unsigned (buffer.getNumChannels()), 24, {}, 0));
    // If the writer is not created, the stream is still owned here and freed on return.
    if (writer == nullptr)
    {
        error = "cannot write a WAV file at that rate and channel count";
        return false;
    }
    stream.release(); // the writer owns it now
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

} // namespace halvane::host
