#pragma once

#include "host/ReplacingFile.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** Loading and running a built plug-in the way a DAW does, through JUCE's own hosting: the
    render tool and the host tests share it. Every call belongs to the thread that runs JUCE's
    message loop (the program's main thread); none takes a lock. */
namespace halvane::host
{

/** Loads the plug-in of a VST3 bundle (".vst3") or an LV2 bundle (".lv2" folder) and prepares
    it for the given rate and block size. Null with a reason in `error` on failure.

    An LV2 is picked by the URI that its bundle's manifest.ttl declares, since JUCE's LV2 host
    also finds every plug-in in the system's LV2 folders. Loading fails when JUCE does not find
    that URI, or when another bundle in those folders declares it too (JUCE would load that
    one). */
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle, double sampleRate,
                                                       int blockSize, juce::String& error);

/** The URIs of the plug-ins (subjects typed lv2:Plugin) in the text of an LV2 manifest, in
    the order they appear. Reads the Turtle that manifests use: prefixes, comments, blank
    nodes, literals; a relative IRI is resolved against @base by joining only. */
juce::StringArray lv2PluginUris (const juce::String& turtle);

/** The index of the host parameter of that name, or -1. */
int findParameter (juce::AudioProcessor& processor, const juce::String& name);

/** Runs the message loop for a while so values posted from the message thread arrive. */
void pumpMessages (int milliseconds);

/** Processes `input` through the plug-in in blocks of `blockSize` and returns the output,
    with the plug-in's output channel count and the input's length. */
juce::AudioBuffer<float> render (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& input,
                                 int blockSize);

/** When a render with tail stops after the input: once the output has stayed below
    `floorDb` dBFS on every channel for `quietSeconds`, or after `maxSeconds` of tail. */
struct TailRule
{
    double floorDb = -90.0;
    double quietSeconds = 0.5;
    double maxSeconds = 30.0;
};

/** `render` of the input, then of silence while the tail rule lets it go on. The result holds
    the input's length, the tail and the quiet stretch that ended it. */
juce::AudioBuffer<float> renderWithTail (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& input,
                                         int blockSize, double sampleRate, const TailRule& rule = {});

/** A few drum-like hits (a low thump with a noise burst each), then silence for the tail. */
juce::AudioBuffer<float> makeDrumHits (double sampleRate, int numChannels, double seconds);

/** Reads a WAV or AIFF file whole (JUCE's FLAC and Ogg readers are not built). False with the
    reason when the file is missing, is not audio JUCE reads, or holds less data than its
    header gives. */
bool readWav (const juce::File& file, juce::AudioBuffer<float>& buffer, double& sampleRate, juce::String& error);

/** Writes 32-bit float samples, so levels above 0 dBFS survive unclipped, into an opened
    replacing file and moves it over its target. False with the reason when a write fails;
    the target is then as it was. */
bool writeWav (ReplacingFile& file, const juce::AudioBuffer<float>& buffer, double sampleRate, juce::String& error);
/** The same for a file opened here. */
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, juce::String& error);

} // namespace halvane::host
