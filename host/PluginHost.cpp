#include "host/PluginHost.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace halvane::host
{

namespace
{
/** The tokens of a Turtle text: an IRI as "<...>", any literal as a lone '"', the punctuation
    . ; , [ ] ( ) one character each, anything else (prefixed names, 'a', numbers,
    directives, language tags, "^^") as a word. Comments are dropped. */
std::vector<std::string> turtleTokens (const std::string& text)
{
    std::vector<std::string> tokens;
    const size_t n = text.size();
    auto isSpace = [] (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    auto isPunctuation = [] (char c) { return c != 0 && std::strchr (".;,[]()", c) != nullptr; };

    for (size_t i = 0; i < n;)
    {
        const char c = text[i];
        if (isSpace (c))
        {
            ++i;
        }
        else if (c == '#')
        {
            while (i < n && text[i] != '\n')
                ++i;
        }
        else if (c == '<')
        {
            const size_t end = std::min (text.find ('>', i), n - 1);
            tokens.push_back (text.substr (i, end + 1 - i));
            i = end + 1;
        }
        else if (c == '"' || c == '\'')
        {
            // what a literal says never matters here; its quotes (long or short) and escapes do
            const std::string close (text.compare (i, 3, std::string (3, c)) == 0 ? 3 : 1, c);
            size_t j = i + close.size();
            while (j < n && text.compare (j, close.size(), close) != 0)
                j += text[j] == '\\' ? 2 : 1;
            tokens.push_back ("\"");
            i = std::min (n, j + close.size());
        }
        else if (isPunctuation (c))
        {
            tokens.push_back (std::string (1, c));
            ++i;
        }
        else
        {
            // a '.' ends a word only where the statement ends: "ex:a.b" and "1.5" are words
            size_t j = i;
            while (j < n && ! isSpace (text[j]) && std::strchr (";,[]()<\"'#", text[j]) == nullptr
                   && ! (text[j] == '.' && (j + 1 == n || isSpace (text[j + 1]) || isPunctuation (text[j + 1]) || text[j + 1] == '#')))
                ++j;
            tokens.push_back (text.substr (i, j - i));
            i = j;
        }
    }
    return tokens;
}

/** The index after the ']' or ')' that closes the bracket at `open`. */
size_t skipNested (const std::vector<std::string>& tokens, size_t open)
{
    int depth = 0;
    size_t k = open;
    do
    {
        const auto& t = tokens[k++];
        if (t == "[" || t == "(")
            ++depth;
        else if (t == "]" || t == ")")
            --depth;
    } while (depth > 0 && k < tokens.size());
    return k;
}

juce::StringArray manifestPluginUris (const juce::File& bundle)
{
    return lv2PluginUris (bundle.getChildFile ("manifest.ttl").loadFileAsString());
}

/** The path with every link resolved, or as it is when it can't be resolved. */
juce::String resolvedPath (const juce::File& file)
{
    char resolved[PATH_MAX];
    return ::realpath (file.getFullPathName().toRawUTF8(), resolved) != nullptr ? juce::String::fromUTF8 (resolved)
                                                                               : file.getFullPathName();
}

/** The LV2 bundles in `locations` other than `bundle` whose manifests declare `uri`. A link
    to `bundle` itself (a DAW's ~/.lv2 pointing at the build) is no other bundle: JUCE would
    load the same files through it. */
juce::StringArray otherBundlesDeclaring (const juce::String& uri, const juce::FileSearchPath& locations,
                                         const juce::File& bundle)
{
    juce::StringArray others;
    const auto bundlePath = resolvedPath (bundle);
    for (int i = 0; i < locations.getNumPaths(); ++i)
        for (const auto& folder : locations[i].findChildFiles (juce::File::findDirectories, false, "*.lv2"))
            if (resolvedPath (folder) != bundlePath && manifestPluginUris (folder).contains (uri))
                others.add (folder.getFullPathName());
    return others;
}

/** Finds the types of the LV2 plug-in that the bundle's manifest declares; false with a
    reason when there is not exactly one, or JUCE would load another plug-in in its place. */
bool findLv2Types (juce::AudioPluginFormat& format, const juce::File& bundle,
                   juce::OwnedArray<juce::PluginDescription>& types, juce::String& error)
{
    const auto manifest = bundle.getChildFile ("manifest.ttl");
    if (! manifest.existsAsFile())
    {
        error = "no manifest.ttl in " + bundle.getFullPathName();
        return false;
    }
    const auto declared = manifestPluginUris (bundle);
    if (declared.size() != 1)
    {
        error = manifest.getFullPathName() + " declares " + juce::String (declared.size())
                + " plug-ins, not one" + (declared.isEmpty() ? juce::String() : ": " + declared.joinIntoString (", "));
        return false;
    }
    const auto uri = declared[0];

    // JUCE's LV2 host has read these folders before ours, so their copy would win
    const auto others = otherBundlesDeclaring (uri, format.getDefaultLocationsToSearch(), bundle);
    if (! others.isEmpty())
    {
        error = uri + " is declared by " + others.joinIntoString (", ") + " as well, and JUCE would load that one";
        return false;
    }

    // JUCE's LV2 host knows plug-ins by URI, after the bundle's folder has been searched
    const auto found = format.searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()),
                                                     false, false);
    if (! found.contains (uri))
    {
        error = "JUCE's LV2 host does not find " + uri + ", which " + manifest.getFullPathName()
                + " declares; it finds: " + (found.isEmpty() ? juce::String ("nothing") : found.joinIntoString (", "));
        return false;
    }
    format.findAllTypesForFile (types, uri);
    return true;
}
} // namespace

juce::StringArray lv2PluginUris (const juce::String& turtle)
{
    static const std::string rdfType = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type";
    static const std::string lv2Plugin = "http://lv2plug.in/ns/lv2core#Plugin";

    const auto tokens = turtleTokens (turtle.toStdString());
    std::map<std::string, std::string> prefixes;
    std::string base;

    // an absolute IRI, or empty for a literal, a blank node or an unknown prefix
    auto expand = [&] (const std::string& t) -> std::string {
        if (t.size() >= 2 && t.front() == '<')
        {
            const auto iri = t.substr (1, t.size() - 2);
            return iri.find (':') == std::string::npos ? base + iri : iri;
        }
        if (t == "a")
            return rdfType;
        const auto colon = t.find (':');
        if (colon == std::string::npos)
            return {};
        const auto prefix = prefixes.find (t.substr (0, colon));
        return prefix == prefixes.end() ? std::string() : prefix->second + t.substr (colon + 1);
    };
    auto isDirective = [] (const std::string& t, const char* name) {
        return t == std::string ("@") + name || juce::String (t).equalsIgnoreCase (name);
    };

    juce::StringArray uris;
    for (size_t k = 0; k < tokens.size();)
    {
        if (isDirective (tokens[k], "prefix") && k + 2 < tokens.size())
        {
            auto name = tokens[k + 1];
            prefixes[name.substr (0, name.find (':'))] = expand (tokens[k + 2]);
            k += 3;
        }
        else if (isDirective (tokens[k], "base") && k + 1 < tokens.size())
        {
            base = expand (tokens[k + 1]);
            k += 2;
        }
        else
        {
            // subject, then predicate-object lists up to the '.'
            std::string subject;
            if (tokens[k] == "[" || tokens[k] == "(")
                k = skipNested (tokens, k);
            else
                subject = expand (tokens[k++]);

            std::string predicate;
            bool expectPredicate = true;
            for (; k < tokens.size() && tokens[k] != "."; ++k)
            {
                const auto& t = tokens[k];
                if (t == ";")
                    expectPredicate = true;
                else if (t == "," || t.front() == '@')
                    continue; // the next object, a language tag
                else if (t == "[" || t == "(")
                    k = skipNested (tokens, k) - 1;
                else if (t == "^^")
                    ++k; // the datatype's IRI follows
                else if (t.compare (0, 2, "^^") == 0)
                    continue;
                else if (expectPredicate)
                {
                    predicate = expand (t);
                    expectPredicate = false;
                }
                else if (predicate == rdfType && ! subject.empty() && expand (t) == lv2Plugin)
                    uris.addIfNotAlreadyThere (juce::String::fromUTF8 (subject.c_str()));
            }
        }
        if (k < tokens.size() && tokens[k] == ".")
            ++k;
    }
    return uris;
}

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
        format = std::make_unique<juce::LV2PluginFormat>();
        if (! findLv2Types (*format, bundle, types, error))
            return nullptr;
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
    manager.addFormat (format.release());
    auto instance = manager.createPluginInstance (*types.getFirst(), sampleRate, blockSize, error);
    if (instance == nullptr)
        return nullptr;

    instance->setRateAndBufferSizeDetails (sampleRate, blockSize);
    instance->prepareToPlay (sampleRate, blockSize);
    return instance;
}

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

namespace
{
/** Runs the input through a processor block by block into `output`, which may be longer than
    the input: silence goes in past the input's end. */
class BlockRenderer
{
public:
    BlockRenderer (juce::AudioProcessor& p, const juce::AudioBuffer<float>& in, int blockSizeToUse)
        : processor (p), input (in), numIn (p.getTotalNumInputChannels()), numOut (p.getTotalNumOutputChannels()),
          block (juce::jmax (numIn, numOut), blockSizeToUse)
    {
    }

    int getNumOutputChannels() const noexcept { return numOut; }

    /** Renders output samples [start, start + n), n at most the block size. */
    void renderBlock (juce::AudioBuffer<float>& output, int start, int n)
    {
        block.setSize (block.getNumChannels(), n, false, false, true);
        block.clear();
        const int fromInput = juce::jlimit (0, n, input.getNumSamples() - start);
        for (int c = 0; c < numIn && fromInput > 0; ++c)
            block.copyFrom (c, 0, input, juce::jmin (c, input.getNumChannels() - 1), start, fromInput);
        processor.processBlock (block, midi);
        for (int c = 0; c < numOut; ++c)
            output.copyFrom (c, start, block, c, 0, n);
    }

private:
    juce::AudioProcessor& processor;
    const juce::AudioBuffer<float>& input;
    const int numIn;
    const int numOut;
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;
};
} // namespace

juce::AudioBuffer<float> render (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& input, int blockSize)
{
    BlockRenderer renderer (processor, input, blockSize);
    const int length = input.getNumSamples();
    juce::AudioBuffer<float> output (renderer.getNumOutputChannels(), length);
    for (int start = 0; start < length; start += blockSize)
        renderer.renderBlock (output, start, juce::jmin (blockSize, length - start));
    return output;
}

juce::AudioBuffer<float> renderWithTail (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& input,
                                         int blockSize, double sampleRate, const TailRule& rule)
{
    BlockRenderer renderer (processor, input, blockSize);
    const int inputLength = input.getNumSamples();
    const int limit = inputLength + int (rule.maxSeconds * sampleRate);
    const int quietNeeded = juce::jmax (1, int (rule.quietSeconds * sampleRate));
    const float floor = juce::Decibels::decibelsToGain (float (rule.floorDb), -1000.0f);

    juce::AudioBuffer<float> output (renderer.getNumOutputChannels(), limit);
    int end = 0;
    int lastLoud = -1; // the last sample at or above the floor on any channel
    while (end < limit && (end < inputLength || end - 1 - lastLoud < quietNeeded))
    {
        const int n = juce::jmin (blockSize, limit - end);
        renderer.renderBlock (output, end, n);
        for (int c = 0; c < output.getNumChannels(); ++c)
        {
            const float* samples = output.getReadPointer (c, end);
            for (int i = n; --i >= 0;)
                if (! (std::abs (samples[i]) < floor))
                {
                    lastLoud = juce::jmax (lastLoud, end + i);
                    break;
                }
        }
        end += n;
    }
    output.setSize (output.getNumChannels(), end, true);
    return output;
}

juce::AudioBuffer<float> makeDrumHits (double sampleRate, int numChannels, double seconds)
{
    const int length = int (sampleRate * seconds);
    juce::AudioBuffer<float> buffer (numChannels, length);
    buffer.clear();
    juce::Random random (42);

    const double hitTimes[] = { 0.1, 0.6, 1.1, 1.35, 1.6 };
    for (double t : hitTimes)
    {
        const int start = int (t * sampleRate);
        const int hitLength = juce::jmin (int (0.25 * sampleRate), length - start);
        for (int i = 0; i < hitLength; ++i)
        {
            const double time = i / sampleRate;
            const double thump = std::sin (2.0 * juce::MathConstants<double>::pi * 60.0 * time) * std::exp (-time * 18.0);
            const double snap = (random.nextDouble() * 2.0 - 1.0) * std::exp (-time * 60.0);
            const float v = float (0.6 * thump + 0.3 * snap);
            for (int c = 0; c < numChannels; ++c)
                buffer.addSample (c, start + i, v);
        }
    }
    return buffer;
}

namespace
{
/** A file's stream that notes, from `watch` on, where reads began and where the file first
    ran out inside one: how much of its data a reader found. */
class WatchedInput : public juce::InputStream
{
public:
    explicit WatchedInput (std::unique_ptr<juce::InputStream> source) : in (std::move (source)) {}

    juce::int64 getTotalLength() override { return in->getTotalLength(); }
    bool isExhausted() override { return in->isExhausted(); }
    juce::int64 getPosition() override { return in->getPosition(); }
    bool setPosition (juce::int64 position) override { return in->setPosition (position); }

    int read (void* destination, int size) override
    {
        const auto at = in->getPosition();
        const int got = in->read (destination, size);
        if (firstReadAt < 0)
            firstReadAt = at;
        if (got < size && endedAt < 0)
            endedAt = at + juce::jmax (0, got);
        return got;
    }

    void watch() { firstReadAt = endedAt = -1; }

    juce::int64 firstReadAt = -1;
    juce::int64 endedAt = -1;

private:
    std::unique_ptr<juce::InputStream> in;
};

/** Why JUCE reads no audio from a file, told by its first bytes. */
juce::String whyUnreadable (const juce::File& file)
{
    juce::MemoryBlock head;
    if (auto in = file.createInputStream())
        in->readIntoMemoryBlock (head, 12);
    auto has = [&head] (size_t offset, const char* magic) {
        const auto length = std::strlen (magic);
        return head.getSize() >= offset + length
               && std::memcmp (static_cast<const char*> (head.getData()) + offset, magic, length) == 0;
    };

    // formats JUCE has readers for, left out of this build (Debian strips FLAC and Ogg)
    static const std::pair<const char*, const char*> leftOut[] = { { "fLaC", "FLAC" }, { "OggS", "Ogg" }, { "ID3", "MP3" } };
    for (auto [magic, name] : leftOut)
        if (has (0, magic))
            return juce::String ("it is ") + name + " audio, which this build does not read (WAV and AIFF only)";
    if ((has (0, "RIFF") || has (0, "RF64")) && has (8, "WAVE"))
        return "it is a WAV file in an encoding JUCE does not read";
    if (has (0, "FORM") && (has (8, "AIFF") || has (8, "AIFC")))
        return "it is an AIFF file in an encoding JUCE does not read";
    return "not an audio file JUCE reads (WAV or AIFF)";
}
} // namespace

bool readWav (const juce::File& file, juce::AudioBuffer<float>& buffer, double& sampleRate, juce::String& error)
{
    auto fail = [&] (const juce::String& why) {
        error = "cannot read " + file.getFullPathName() + ": " + why;
        return false;
    };
    if (file.isDirectory())
        return fail ("it is a folder");
    if (! file.exists())
        return fail ("no such file");
    auto stream = std::make_unique<juce::FileInputStream> (file);
    if (stream->failedToOpen())
        return fail (stream->getStatus().getErrorMessage());

    // by content, not by the file's extension
    auto watched = std::make_unique<WatchedInput> (std::move (stream));
    auto& input = *watched;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (watched)));
    if (reader == nullptr)
        return fail (whyUnreadable (file));
    if (reader->numChannels < 1)
        return fail ("it has no channels");
    if (reader->lengthInSamples > std::numeric_limits<int>::max())
        return fail ("it has " + juce::String (reader->lengthInSamples) + " frames, more than "
                     + juce::String (std::numeric_limits<int>::max()) + " are read");

    buffer.setSize (int (reader->numChannels), int (reader->lengthInSamples));
    input.watch();
    if (! reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true))
        return fail ("its audio data can't be read");
    // JUCE's readers fill what a file lacks with silence
    if (input.endedAt >= 0)
    {
        const auto bytesPerFrame = juce::int64 (reader->numChannels * reader->bitsPerSample / 8);
        const auto held = bytesPerFrame > 0 ? (input.endedAt - input.firstReadAt) / bytesPerFrame : 0;
        return fail ("its header gives " + juce::String (reader->lengthInSamples) + " frames, but its data holds only "
                     + juce::String (held));
    }
    sampleRate = reader->sampleRate;
    return true;
}

bool writeWav (ReplacingFile& file, const juce::AudioBuffer<float>& buffer, double sampleRate, juce::String& error)
{
    auto stream = file.createOutputStream();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, unsigned (buffer.getNumChannels()), 32, {}, 0));
    if (writer == nullptr)
    {
        error = "cannot write a WAV file of " + juce::String (buffer.getNumChannels()) + " channels at "
                + juce::String (sampleRate) + " Hz";
        return false;
    }
    stream.release(); // the writer owns it now
    // a failed write is kept by the file, which reports it when committing
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    writer.reset(); // writes the header with the final length
    return file.commit (error);
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, juce::String& error)
{
    ReplacingFile replacing (file);
    return replacing.open (error) && writeWav (replacing, buffer, sampleRate, error);
}

} // namespace halvane::host
