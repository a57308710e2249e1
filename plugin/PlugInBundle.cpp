#include "plugin/PlugInBundle.h"

juce::File PlugInBundle::bundleRootOfBinary (const juce::File& binary)
{
    const auto folder = binary.getParentDirectory();
    const auto contents = folder.getParentDirectory();

    if (contents.getFileName() == "Contents")
        return contents.getParentDirectory();

    return folder;
}

juce::File PlugInBundle::getCurrentBundleRoot()
{
    const auto application = juce::File::getSpecialLocation (juce::File::currentApplicationFile);

   #if JUCE_LINUX || JUCE_BSD
    // here the framework names the shared object, not the bundle around it
    return bundleRootOfBinary (application);
   #else
    return application;
   #endif
}

juce::String PlugInBundle::getTranslationFilePath (const juce::File& bundle, const juce::String& shortName,
                                                   const juce::String& language)
{
    return bundle.getFullPathName() + "/Contents/Resources" + juce::File::getSeparatorString() + shortName
           + "_" + language + ".loc";
}
