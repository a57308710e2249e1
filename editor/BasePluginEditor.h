#pragma once

#include "editor/OrvelLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

class BasePlugInProcessor;

/** The editor the product's editor derives from: it keeps the processor that created it and
    owns the look, which it installs on the whole editor and uninstalls before the look goes.

    Message thread only. The processor outlives the editor. */
class BasePluginEditor : public juce::AudioProcessorEditor
{
public:
    explicit BasePluginEditor (BasePlugInProcessor* processor);
    ~BasePluginEditor() override;

protected:
    BasePlugInProcessor* processor;
    OrvelLookAndFeel lookAndFeel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BasePluginEditor)
};
