#pragma once

#include <juce_core/juce_core.h>

/** Where the plug-in finds the resources that ship inside its bundle. */
class PlugInBundle
{
public:
    /** The bundle that holds a plug-in binary on Linux. A VST3 keeps its shared object in
        <bundle>/Contents/<architecture>/, so the bundle is two folders above that folder; an
        LV2 (or a bare executable) keeps it in the bundle folder itself. */
    static juce::File bundleRootOfBinary (const juce::File& binary);

    /** The bundle of the running plug-in. */
    static juce::File getCurrentBundleRoot();

    /** <bundle>/Contents/Resources/<shortName>_<language>.loc */
    static juce::String getTranslationFilePath (const juce::File& bundle, const juce::String& shortName,
                                                const juce::String& language);
};
