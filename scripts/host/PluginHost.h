#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** Loading and running a built plug-in the way a DAW does, through JUCE's own hosting: the
    render tool and the host tests share it. */
namespace halvane::host
{

/** Loads the first plug-in of a VST3 bundle (".vst3") or an LV2 bundle (".lv2" folder) and
    prepares it for the given rate and block size. Null with a reason in `error` on failure. */
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle, double sampleRate,
                                                       int blockSize, juce::String& error);

/** The index of the host parameter of that name, or -1. */
int findParameter (juce::AudioProcessor& processor, const juce::String& name);

/** Runs the message loop for a while so values posted from the message thread arrive. */
void pumpMessages (int milliseconds);

/** Processes `input` through the plug-in in blocks of `blockSize` and returns the output,
    with the plug-in's output channel count and the input's length. */
juce::AudioBuffer<float> render (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& input,
                                 int blockSize);

/** A few drum-like hits (a low thump with a noise burst each), then silence for the tail. */
juce::AudioBuffer<float> makeDrumHits (double sampleRate, int numChannels, double seconds);

bool readWav (const juce::File& file, juce::AudioBuffer<float>& buffer, double& sampleRate, juce::String& error);
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, juce::String& error);

} // namespace halvane::host
