// Renders a WAV file through a built Halvane plug-in, hosted as a DAW hosts it.

#include "host/PluginHost.h"

#include <cstring>
#include <iostream>
#include <iterator>
#include <string>

namespace
{
// One rule serves both the help text and the render, so the thresholds that --help prints are the
// ones the tail actually stops on.
const halvane::host::TailRule tailRule;

// the plug-in's factory programs in its order, for --help without loading it; a test checks
// them against the plug-in's own list
const char* const factoryPrograms[] = { "Medium hall", "Studio A", "Gold plate", "Medium chamber",
                                        "Large gothic cathedral" };

// Printed to standard output when help is asked for, and to standard error (with exit code 2) when
// no plug-in is named.
void printUsage (std::ostream& out, const char* program)
{
    out << "usage: " << program << " <plugin.vst3|plugin.lv2> [in.wav|-] [out.wav] [program name]\n"
        << "\n"
        << "Renders in.wav (WAV or AIFF, mono or stereo) through the plug-in and writes out.wav (default\n"
        << "halvane-out.wav) as 32-bit float WAV. Without an input file (\"-\" or none) a few generated drum\n"
        << "hits go in. After the input the reverb's tail is rendered until the output has stayed below\n"
        << tailRule.floorDb << " dBFS for " << tailRule.quietSeconds << " s, or for " << tailRule.maxSeconds
        << " s at most. out.wav is written under a temporary name\n"
        << "beside it and replaces an earlier file only when complete.\n"
        << "\n"
        << "The program name picks one of the " << std::size (factoryPrograms)
        << " factory programs (without one, the first); quote it:\n";
    for (const char* name : factoryPrograms)
        out << "  \"" << name << "\"\n";
    out << "e.g. " << program << " Halvane.vst3 in.wav out.wav \"" << factoryPrograms[2] << "\"\n";
}

/** "1", "1 or 2", "1 to 4": the input channel counts a plug-in with that many inputs takes. */
std::string channelCounts (int inputs)
{
    // For example, 0 or 1 inputs give "1", 2 give "1 or 2", and 4 give "1 to 4".
    if (inputs <= 1)
        return "1";
    return "1 " + std::string (inputs == 2 ? "or " : "to ") + std::to_string (inputs);
}
} // namespace

int main (int argc, char* argv[])
{
    // Every argument is scanned before anything else, so --help or -h anywhere wins, even over
    // other arguments, and JUCE is never started for it.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp (argv[i], "--help") == 0 || std::strcmp (argv[i], "-h") == 0)
        {
            printUsage (std::cout, argv[0]);
            return 0;
        }
    // Exit code 2 marks a usage error; every failure past this point returns 1.
    if (argc < 2)
    {
        printUsage (std::cerr, argv[0]);
        return 2;
    }

    // This sets up JUCE's message loop, which loadPlugin and pumpMessages need. It is declared
    // before the instance, so it is destroyed after the plug-in.
    juce::ScopedJuceInitialiser_GUI juce;

    const juce::File plugin = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    // A missing input argument means the same as "-": generated hits.
    const juce::String inPath = argc > 2 ? argv[2] : "-";
    const juce::File outFile = juce::File::getCurrentWorkingDirectory().getChildFile (argc > 3 ? argv[3] : "halvane-out.wav");
    const juce::String programName = argc > 4 ? juce::String (argv[4]) : juce::String();
    constexpr int blockSize = 512;

    // a folder, or a folder that takes no new file, is known before any work is done
    juce::String error;
    // The output is opened before the input is read or the plug-in loaded, so a bad output path
    // fails at once. The file is only replaced by the commit in writeWav.
    halvane::host::ReplacingFile outputFile (outFile);
    if (! outputFile.open (error))
    {
        std::cerr << error << "\n";
        return 1;
    }

    juce::AudioBuffer<float> input;
    // This rate applies only to the generated hits; readWav overwrites it with the file's own
    // rate, and the plug-in is loaded at whichever rate results.
    double sampleRate = 48000.0;
    juce::String inName = "the generated input";
    if (inPath == "-")
    {
        input = halvane::host::makeDrumHits (sampleRate, 2, 6.0);
        std::cout << "input: generated drum hits, 6 s stereo at 48 kHz\n";
    }
    else
    {
        const auto inFile = juce::File::getCurrentWorkingDirectory().getChildFile (inPath);
        inName = inFile.getFullPathName();
        if (! halvane::host::readWav (inFile, input, sampleRate, error))
        {
            std::cerr << error << "\n";
            return 1;
        }
        std::cout << "input: " << inName << " (" << input.getNumChannels() << " channels, "
                  << input.getNumSamples() << " samples at " << sampleRate << " Hz)\n";
    }
    // A zero-frame file reads without error, so it is rejected here rather than producing a
    // tail-only render.
    if (input.getNumSamples() == 0)
    {
        std::cerr << inName << " has no audio frames; there is nothing to render\n";
        return 1;
    }

    auto instance = halvane::host::loadPlugin (plugin, sampleRate, blockSize, error);
    if (instance == nullptr)
    {
        std::cerr << "cannot load " << plugin.getFullPathName() << ": " << error << "\n";
        return 1;
    }

    // a bounce, as a DAW renders one: prepared again in offline mode
    instance->releaseResources();
    // In offline mode the plug-in applies pending parameter changes before each block, so the
    // render does not depend on thread timing.
    instance->setNonRealtime (true);
    instance->prepareToPlay (sampleRate, blockSize);
    std::cout << "plug-in: " << instance->getName() << " (" << instance->getPluginDescription().pluginFormatName
              << ", " << instance->getTotalNumInputChannels() << " in, " << instance->getTotalNumOutputChannels()
              << " out)\n";

    // channels past the plug-in's inputs would be dropped without a word
    if (input.getNumChannels() > instance->getTotalNumInputChannels())
    {
        std::cerr << inName << " has " << input.getNumChannels() << " channels; " << instance->getName() << " takes "
                  << channelCounts (instance->getTotalNumInputChannels()) << "\n";
        return 1;
    }

    if (programName.isNotEmpty())
    {
        int found = -1;
        // Without a break, the last match wins if two programs share a name.
        for (int i = 0; i < instance->getNumPrograms(); ++i)
            if (instance->getProgramName (i) == programName)
                found = i;
        if (found < 0)
        {
            std::cerr << "no program named \"" << programName << "\"; the programs are:\n";
            for (int i = 0; i < instance->getNumPrograms(); ++i)
                std::cerr << "  " << instance->getProgramName (i) << "\n";
            return 1;
        }
        // the plug-in refuses program changes for 200 ms after a state restore, and JUCE's LV2
        // host restores one while creating it
        halvane::host::pumpMessages (250);
        instance->setCurrentProgram (found);
    }
    // This reports whichever program is current, whether chosen here or left as the plug-in set
    // it.
    std::cout << "program: " << instance->getProgramName (instance->getCurrentProgram()) << "\n";

    const auto output = halvane::host::renderWithTail (*instance, input, blockSize, sampleRate, tailRule);
    // The plug-in is released before writing, since the render is complete.
    instance->releaseResources();

    // On failure the temporary file is removed and any earlier out.wav stays untouched.
    if (! halvane::host::writeWav (outputFile, output, sampleRate, error))
    {
        std::cerr << error << "\n";
        return 1;
    }

    // Peak over all channels together. A silent output gives JUCE's default floor of -100 dB
    // rather than minus infinity.
    const float peak = output.getMagnitude (0, output.getNumSamples());
    std::cout << "output: " << outFile.getFullPathName() << " (" << output.getNumChannels() << " channels, "
              << output.getNumSamples() << " samples with " << (output.getNumSamples() - input.getNumSamples()) / sampleRate
              << " s of tail, peak " << juce::Decibels::gainToDecibels (peak) << " dBFS, 32-bit float)\n";
    return 0;
}
