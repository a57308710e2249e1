/*
 * Finds the plug-in's bundle folder and the translation file inside it, and picks a language code
 * from the POSIX locale variables, so getCurrentBundleRoot and getDisplayLanguage can feed
 * getTranslationFilePath.
 */
#include "plugin/PlugInBundle.h"

#include <cstdlib>

juce::File PlugInBundle::bundleRootOfBinary (const juce::File& binary)
{
    const auto folder = binary.getParentDirectory();
    const auto contents = folder.getParentDirectory();

    // A binary at /p/A.vst3/Contents/arch/A.so gives folder arch and contents Contents, so
    // /p/A.vst3 comes back; any other layout keeps the binary's own folder.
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

juce::String PlugInBundle::getDisplayLanguage()
{
    juce::String name;
    // The first non-empty variable wins even when it holds C, so an LC_ALL of C gives en whatever
    // LANG says.
    for (const char* variable : { "LC_ALL", "LC_MESSAGES", "LANG" })
        if (const char* value = std::getenv (variable); value != nullptr && *value != 0)
        {
            name = juce::String::fromUTF8 (value);
            break;
        }

    // language[_territory][.codeset][@modifier]; the result names a file, so nothing else passes
    const auto base = name.upToFirstOccurrenceOf ("@", false, false).upToFirstOccurrenceOf (".", false, false);
    const auto language = base.upToFirstOccurrenceOf ("_", false, false);
    const auto territory = base.fromFirstOccurrenceOf ("_", false, false);
    const auto letters = juce::String ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");

    // C and POSIX fail the length test and give en; pt_BR gives pt-BR, es_419 gives es-419, and a
    // name with no underscore leaves the territory empty and gives the language alone.
    if (language.length() < 2 || language.length() > 3 || ! language.containsOnly (letters))
        return "en";
    if (territory.isEmpty() || territory.length() > 3 || ! territory.containsOnly (letters + "0123456789"))
        return language.toLowerCase();
    return language.toLowerCase() + "-" + territory.toUpperCase();
}
