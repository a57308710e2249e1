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

    /** The user's language as "de" or "de-DE" (language, then territory when one is named),
        from the first non-empty of LC_ALL, LC_MESSAGES and LANG, as POSIX orders them:
        "de_DE.UTF-8@euro" gives "de-DE". "C", "POSIX", no setting or a value of another form
        give "en", the language those messages are in.

        JUCE's SystemStats::getDisplayLanguage sets the whole process's locale on Linux and
        leaves the host in it; this reads the environment only. Any thread, no locks. */
    static juce::String getDisplayLanguage();

    /** <bundle>/Contents/Resources/<shortName>_<language>.loc */
    static juce::String getTranslationFilePath (const juce::File& bundle, const juce::String& shortName,
                                                const juce::String& language);
};
